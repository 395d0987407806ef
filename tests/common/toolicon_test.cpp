// Each program of the suite shows an icon of its own in a menu or a task bar: no two have the same letters.

#include "common/toolicon.h"

#include <QMap>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

TEST(ToolIcon, EveryProgramOfTheSuiteHasLettersOfItsOwn)
{
    const QStringList programs = QString::fromUtf8(VELMORA_TOOL_NAMES).split(QLatin1Char('|'), Qt::SkipEmptyParts)
        << QStringLiteral("velmora");
    ASSERT_GE(programs.size(), 19);
    QMap<QString, QString> byLetters;
    for (const QString& program : programs) {
        const QString letters = velmora::common::toolInitials(program);
        EXPECT_FALSE(byLetters.contains(letters))
            << program.toStdString() << " and " << byLetters.value(letters).toStdString() << " both read "
            << letters.toStdString();
        byLetters.insert(letters, program);
    }
}

TEST(ToolIcon, LettersAreTheInitialsOfTheWords)
{
    EXPECT_EQ(velmora::common::toolInitials(QStringLiteral("TransferPlateSets")), QStringLiteral("TPS"));
    EXPECT_EQ(velmora::common::toolInitials(QStringLiteral("ThroughputPreset")), QStringLiteral("TP"));
    EXPECT_EQ(velmora::common::toolInitials(QStringLiteral("Satellite")), QStringLiteral("S"));
    EXPECT_EQ(velmora::common::toolInitials(QStringLiteral("velmora")), QStringLiteral("V"));
}

} // namespace
