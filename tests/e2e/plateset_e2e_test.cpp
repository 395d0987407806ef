// The three plate-set programs as their user runs them: against the real host process, on the demo's files, on a
// private X display where a person answers the folder chooser and the confirmation with the keyboard.

#include "xperson.h"

#include <QDir>

namespace {

using namespace e2e;

class PlateSetE2eTest : public WindowE2eTest
{
protected:
    QString demoFolder(const QString& rel) const { return files(QStringLiteral("demo/C/Demo/") + rel); }

    // Starts the program with its current folder at startIn (where the folder chooser opens), lets the person
    // press the keys in the window with the title, and waits for the program to end.
    Result runWithPerson(const QString& binary, const QString& startIn, const QString& title, const QStringList& keys)
    {
        QProcess& p = startTool(binary, {}, startIn);
        const QString window = person.waitForWindow(title);
        EXPECT_FALSE(window.isEmpty()) << "no window \"" << title.toStdString() << "\" came up";
        if (!window.isEmpty())
            person.keys(window, keys);
        return finish(p);
    }

    QStringList entries(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    const QStringList poster = { QStringLiteral("Poster.C"), QStringLiteral("Poster.K"), QStringLiteral("Poster.M"),
        QStringLiteral("Poster.Y"), QStringLiteral("Poster.eps") };
};

#ifdef TRANSFERPLATESETS_BINARY
TEST_F(PlateSetE2eTest, TransferPlateSetsMovesThePosterAndItsPlates)
{
    QHash<QString, qint64> idOf;
    ASSERT_NO_FATAL_FAILURE(serveDemo(idOf));
    ASSERT_TRUE(QDir().mkpath(demoFolder(QStringLiteral("Moved"))));
    ok({ QStringLiteral("select-records"), QString::number(idOf.value(QStringLiteral("Poster.eps"))) });

    // The chooser opens on the program's current folder; Enter chooses it.
    const Result run = runWithPerson(QStringLiteral(TRANSFERPLATESETS_BINARY), demoFolder(QStringLiteral("Moved")),
        QStringLiteral("Please choose a folder to move the file(s) to:"), { QStringLiteral("Return") });
    EXPECT_EQ(run.exitCode, 0) << run;

    EXPECT_EQ(
        byName(list(QStringLiteral("records")), QStringLiteral("Poster.eps")).value(QLatin1String("asset")).toString(),
        QStringLiteral("C:\\Demo\\Moved\\Poster.eps"));
    EXPECT_EQ(entries(demoFolder(QStringLiteral("Moved"))), poster);
    EXPECT_TRUE(entries(demoFolder(QStringLiteral("Separations"))).isEmpty());
    stopHost();
}
#endif

#ifdef DUPLICATEPLATESETS_BINARY
TEST_F(PlateSetE2eTest, DuplicatePlateSetsCopiesThePosterAndLeavesTheCatalog)
{
    QHash<QString, qint64> idOf;
    ASSERT_NO_FATAL_FAILURE(serveDemo(idOf));
    ASSERT_TRUE(QDir().mkpath(demoFolder(QStringLiteral("Copies"))));
    ok({ QStringLiteral("select-records"), QString::number(idOf.value(QStringLiteral("Poster.eps"))),
        QString::number(idOf.value(QStringLiteral("Harbor.png"))) });
    const QJsonArray before = list(QStringLiteral("records"));

    const Result run = runWithPerson(QStringLiteral(DUPLICATEPLATESETS_BINARY), demoFolder(QStringLiteral("Copies")),
        QStringLiteral("Please choose a folder to copy the file(s) to:"), { QStringLiteral("Return") });
    EXPECT_EQ(run.exitCode, 0) << run;

    EXPECT_EQ(list(QStringLiteral("records")), before);
    EXPECT_EQ(entries(demoFolder(QStringLiteral("Copies"))), QStringList { QStringLiteral("Harbor.png") } + poster);
    EXPECT_EQ(entries(demoFolder(QStringLiteral("Separations"))), poster);
    stopHost();
}
#endif

#ifdef PURGEPLATESETS_BINARY
TEST_F(PlateSetE2eTest, PurgePlateSetsDeletesThePosterItsPlatesAndItsRecord)
{
    QHash<QString, qint64> idOf;
    ASSERT_NO_FATAL_FAILURE(serveDemo(idOf));
    ok({ QStringLiteral("select-records"), QString::number(idOf.value(QStringLiteral("Poster.eps"))) });

    // No is the default: the person picks Yes by its key.
    const Result run = runWithPerson(
        QStringLiteral(PURGEPLATESETS_BINARY), files(), QStringLiteral("Velmora"), { QStringLiteral("alt+y") });
    EXPECT_EQ(run.exitCode, 0) << run;

    EXPECT_FALSE(namesOf(list(QStringLiteral("records"))).contains(QStringLiteral("Poster.eps")));
    EXPECT_TRUE(namesOf(list(QStringLiteral("records"))).contains(QStringLiteral("Harbor.png")));
    EXPECT_TRUE(entries(demoFolder(QStringLiteral("Separations"))).isEmpty());
    stopHost();
}
#endif

} // namespace
