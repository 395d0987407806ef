/*
 * Runs the Lookalike Search routine against an in-process host and checks the query text handed to
 * Find, the records shown afterwards and the pointer's changes. The tests add records through
 * pictures(), select some of them, run lookalike::Main and compare the logged query with one built
 * by line(). The host, its call log, its failure rules and the cursor carry over from one run to
 * the next within a test, so the loops clear what they are about to check.
 */
#include "search/LookalikeSearch/modmain.h"

#include "support/toolfixture.h"

#include "findqueries.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace velmora;
using namespace Qt::StringLiterals;
using host::testing::InProcessHost;
using platform::Answer;
using searchtest::findQueries;

// With an empty connector the line starts with its tab, as the first line of a query must; with
// "or" and id 7 it reads or, Thumbnail, similar to, 7, parted by tabs.
QString line(const QString& connector, qint64 id)
{
    return connector + QStringLiteral("\tThumbnail\tsimilar to\t") + QString::number(id);
}

class LookalikeSearchTest : public velmora::testing::ToolFixture
{
protected:
    // Two pictures, each also as a small copy, and a record without a thumbnail.
    void pictures()
    {
        auto cat = host.catalog();
        const QImage one = InProcessHost::testPicture(1);
        const QImage two = InProcessHost::testPicture(2);
        // All four sizes are 4:3, so a copy differs from its big picture in scale alone.
        big1 = cat.addRecord({ .asset = QStringLiteral("C:\\one.jpg"), .thumbnail = one.scaled(128, 96) });
        big2 = cat.addRecord({ .asset = QStringLiteral("C:\\two.jpg"), .thumbnail = two.scaled(128, 96) });
        small1 = cat.addRecord({ .asset = QStringLiteral("C:\\one small.jpg"), .thumbnail = one.scaled(64, 48) });
        small2 = cat.addRecord({ .asset = QStringLiteral("C:\\two small.jpg"), .thumbnail = two.scaled(48, 36) });
        bare = cat.addRecord(QStringLiteral("C:\\bare.tif"));
    }

    // Zero until pictures() has run, so a test may select by these only after that call.
    qint64 big1 = 0, big2 = 0, small1 = 0, small2 = 0, bare = 0;
};

TEST_F(LookalikeSearchTest, OneLinePerSelectedRecordJoinedByOr)
{
    pictures();
    struct Case
    {
        const char* name;
        std::vector<qint64> selected;
        std::vector<qint64> found;
    };
    // The found ids stand in the order the records were added, whatever the order of selection:
    // small2 is selected first in the second case but comes last in the result.
    const std::vector<Case> cases {
        { "one record: one line, no carriage return", { big1 }, { big1, small1 } },
        { "three records, in the order of the selection", { small2, bare, big1 }, { big1, big2, small1, small2 } },
        { "a record without a thumbnail finds nothing", { bare }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.frontCatalog().selectRecords(QList<qint64>(c.selected.begin(), c.selected.end()));
        host.clearLog();
        // A fresh recorder, so that the transitions compared below are those of this run alone.
        cursor = platform::RecordingCursor();
        EXPECT_EQ(runRoutine(lookalike::Main, "LookalikeSearch"), 0);
        QString expected;
        for (qint64 id : c.selected)
            expected += expected.isEmpty() ? line({}, id) : QStringLiteral("\r") + line(QStringLiteral("or"), id);
        EXPECT_EQ(findQueries(host), QStringList { expected });
        EXPECT_EQ(host.store()->currentRecords(), c.found);
        EXPECT_EQ(cursor.transitions(), (QStringList { u"busy"_s, u"default"_s }));
    }
}

TEST_F(LookalikeSearchTest, ARecordThatCannotBeReadLeavesNoLine)
{
    pictures();
    for (int failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE(failing);
        // Each run from the same selection: a find keeps selected only what it shows.
        host.frontCatalog().selectRecords({ big1, big2, small1 });
        host.clearLog();
        host.interceptor().clearRules();
        // The record's text is its default member, which the host names Value.
        host.failOn(QStringLiteral("Record"), QStringLiteral("Value"), failing, 462);
        EXPECT_EQ(runRoutine(lookalike::Main, "LookalikeSearch"), 0);
        QStringList lines;
        // Failing 1 leaves big2 and small1, so big2 must open the query without "or": the
        // connector depends on the lines already made, not on the place in the selection.
        for (qint64 id : { big1, big2, small1 })
            if (id != std::vector<qint64> { big1, big2, small1 }[std::size_t(failing - 1)])
                lines << QString::number(id);
        const QString expected = line({}, lines[0].toLongLong()) + QStringLiteral("\r")
            + line(QStringLiteral("or"), lines[1].toLongLong());
        EXPECT_EQ(findQueries(host), QStringList { expected });
    }

    // Nothing could be read: no Find at all.
    host.clearLog();
    host.interceptor().clearRules();
    // Three failures in a row, one for each record still selected from the loop's last pass.
    host.failOn(QStringLiteral("Record"), QStringLiteral("Value"), 1, 462, QStringLiteral("gone"), 3);
    EXPECT_EQ(runRoutine(lookalike::Main, "LookalikeSearch"), 0);
    EXPECT_TRUE(findQueries(host).isEmpty());
    EXPECT_FALSE(cursor.isBusy());
}

TEST_F(LookalikeSearchTest, PrologueMessagesAndAFailingFind)
{
    dialogs.expectMessageBox(Answer::OK, QStringLiteral("Please open a catalog and try again!"));
    EXPECT_EQ(runRoutine(lookalike::Main), 0);
    // Adds a catalog but selects nothing, which moves the next run on to the second message.
    pictures();
    dialogs.expectMessageBox(Answer::OK, QStringLiteral("Please select one or more records and try again!"));
    EXPECT_EQ(runRoutine(lookalike::Main), 0);
    EXPECT_TRUE(findQueries(host).isEmpty());

    // A Find that fails is passed over: no box, the pointer back to the default.
    host.frontCatalog().selectRecords({ big1 });
    host.failOn(QStringLiteral("Catalog"), QStringLiteral("Find"), 1, 5, QStringLiteral("refused"));
    EXPECT_EQ(runRoutine(lookalike::Main), 0);
    // The refused call is logged too, so this one query shows that Find was really tried.
    EXPECT_EQ(findQueries(host).size(), 1);
    EXPECT_FALSE(cursor.isBusy());
}

} // namespace
