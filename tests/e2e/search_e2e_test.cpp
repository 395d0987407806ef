/*
 * Runs the search tool as a separate process on the served demo catalog and reads its result from
 * the host's record listing. Each round selects the query records first, then runs the tool, then
 * lists what it found.
 */
#include "e2ehost.h"

namespace {

using e2e::E2eTest;
using e2e::namesOf;

#ifdef LOOKALIKESEARCH_BINARY
TEST_F(E2eTest, LookalikeSearchFindsTheSmallCopyOfSunsetAndNotForest)
{
    QHash<QString, qint64> idOf;
    ASSERT_NO_FATAL_FAILURE(serveDemo(idOf));
    ok({ QStringLiteral("select-records"), QString::number(idOf.value(QStringLiteral("Sunset.jpg"))) });

    const e2e::Result run = tool(QStringLiteral(LOOKALIKESEARCH_BINARY));
    EXPECT_EQ(run.exitCode, 0) << run;
    QStringList found = namesOf(list(QStringLiteral("records")));
    found.sort();
    EXPECT_EQ(found, (QStringList { QStringLiteral("Sunset small.jpg"), QStringLiteral("Sunset.jpg") }));

    // Two selected: the records like either of them.
    ok({ QStringLiteral("select-records"), QString::number(idOf.value(QStringLiteral("Sunset small.jpg"))),
        QString::number(idOf.value(QStringLiteral("Forest.bmp"))) });
    // Forest.bmp was not in the first round's result, yet it is found now, so the search is not
    // confined to the previous found set.
    EXPECT_EQ(tool(QStringLiteral(LOOKALIKESEARCH_BINARY)).exitCode, 0);
    found = namesOf(list(QStringLiteral("records")));
    found.sort();
    EXPECT_EQ(found,
        (QStringList {
            QStringLiteral("Forest.bmp"), QStringLiteral("Sunset small.jpg"), QStringLiteral("Sunset.jpg") }));
    stopHost();
}
#endif

} // namespace
