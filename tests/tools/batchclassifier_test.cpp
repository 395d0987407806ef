/*
 * Runs the batch tool against an in-process host and checks what a user and the host would see:
 * message boxes, pointer changes, recorded host calls and the categories that end up on each
 * record. A case first builds the catalog and its selections, queues the answers to the boxes it
 * expects and, where needed, plants a failure at a chosen call; only then does it run the tool.
 * Table-driven tests build a new host, dialogs and pointer for each row, while the others share
 * those of the fixture. Categories are read back outside the call recording, so checking a result
 * does not alter the log being checked.
 */
#include "editors/BatchClassifier/module1.h"

#include "common/toolentry.h"

#include "common/errorstyle.h"
#include "common/hostobjects.h"
#include "host/testing/inprocesshost.h"
#include "platform/qtclipboard.h"
#include "platform/scripteddialogs.h"
#include "support/scripted.h"

#include <gtest/gtest.h>

using namespace velmora;
using host::testing::CatalogBuilder;
using host::testing::InProcessHost;
using platform::Answer;
using platform::Icon;

namespace {

// The three messages are written out here instead of being taken from the tool, so a change of
// wording there has to be made here as well.
const QString kNoCatalog = QStringLiteral("Please open a catalog and try again!");
const QString kNoRecords = QStringLiteral("Please select one or more records to assign categories to and try again!");
const QString kNoCategories
    = QStringLiteral("Please select one or more categories to assign to records and try again!");

// Builds the expected report by hand, without calling the formatter that the last test checks. The
// number follows the text directly: an error 440 ends in "Error #440".
QString reportText(const QString& description, int number)
{
    // The spelling "occured" and the line breaks, each a line feed followed by a carriage return,
    // are part of the compared text. Tidying either one makes the comparisons fail.
    return QStringLiteral("The following error occured: ") + description + QStringLiteral("\n\r\n\rError #")
        + QString::number(number);
}

// The program as its entry runs it: Abort ends it, and nothing escapes.
int runBatchClassifier(InProcessHost& host, platform::ScriptedDialogs& dialogs, platform::RecordingCursor& cursor)
{
    // Must outlive the guarded run below. None of the tests looks at it afterwards.
    platform::QtClipboard clipboard;
    return common::runGuarded(
        "BatchClassifier", batchclassifier::Main, { host.connector(), dialogs, cursor, host.files(), clipboard });
}

// The framework builds a new fixture for each TEST_F, so recorded calls, queued answers and
// selections never carry over from one test to the next.
class BatchClassifierTest : public ::testing::Test
{
protected:
    // Three records R1..R3 and two categories Red, Blue, all selected.
    CatalogBuilder threeByTwo()
    {
        CatalogBuilder cat = host.catalog();
        // The ids are kept in the order of the paths, so records[0] is R1 and records[2] is R3.
        records = cat.addRecords({ QStringLiteral("C:\\Jobs\\r1.tif"), QStringLiteral("C:\\Jobs\\r2.tif"),
            QStringLiteral("C:\\Jobs\\r3.tif") });
        cat.selectRecords(records).selectCategories({ QStringLiteral("Red"), QStringLiteral("Blue") });
        return cat;
    }

    int run() { return runBatchClassifier(host, dialogs, cursor); }

    // Category names of one record, read without going through the interceptor.
    QStringList categoriesOf(qint64 id)
    {
        common::Catalog catalog(common::Application(host.application()).frontCatalog());
        // The ids are held as 64-bit values but the lookup takes 32 bits, so an id has to fit in
        // that range to find its record.
        const common::RecordCategories cats = catalog.records().itemByID(qint32(id)).categories();
        QStringList names;
        for (qint32 i = 0; i < cats.count(); ++i)
            names << cats.item(i).name();
        return names;
    }

    // Counts attempts, not successes: an Add that was made to fail is in the list too, which is
    // why a retried one raises the total.
    QStringList addCalls() { return host.callTexts(QStringLiteral("Add")); }

    InProcessHost host;
    platform::ScriptedDialogs dialogs;
    platform::RecordingCursor cursor;
    QList<qint64> records;
};

TEST_F(BatchClassifierTest, IncompleteSelectionsShowTheirMessageAndTouchNothing)
{
    struct Case
    {
        const char* name;
        bool catalog;
        bool selectRecords;
        bool selectCategories;
        QString message;
    };
    // The rows fix the order of the tool's checks: catalog, then records, then categories. The
    // second row lacks both selections and still expects only the record message.
    const std::vector<Case> cases = {
        { "no catalog open", false, false, false, kNoCatalog },
        { "neither records nor categories: the record test comes first", true, false, false, kNoRecords },
        { "records but no categories", true, true, false, kNoCategories },
        { "categories but no records", true, false, true, kNoRecords },
    };
    for (const Case& c : cases) {
        // New objects for each row, because the size checks below count the boxes and calls of a
        // single run.
        InProcessHost fresh;
        platform::ScriptedDialogs boxes;
        platform::RecordingCursor pointer;
        if (c.catalog) {
            CatalogBuilder cat = fresh.catalog();
            const qint64 id = cat.addRecord(QStringLiteral("C:\\a.tif"));
            // The category exists in every row that has a catalog, so the category message there
            // comes from the empty selection and not from an empty catalog.
            cat.category(QStringLiteral("Red"));
            if (c.selectRecords)
                cat.selectRecords({ id });
            if (c.selectCategories)
                cat.selectCategories({ QStringLiteral("Red") });
        }
        boxes.expectMessageBox(Answer::OK, c.message);
        EXPECT_EQ(runBatchClassifier(fresh, boxes, pointer), 0) << c.name;
        velmora::testing::expectNoSurprises(boxes);
        // A fatal check, since first() below needs a non-empty list. When it fails, the remaining
        // rows are not run either.
        ASSERT_EQ(boxes.messageBoxes().size(), 1) << c.name;
        const platform::MessageBox box = boxes.messageBoxes().first();
        EXPECT_EQ(box.title, QStringLiteral("Velmora")) << c.name;
        EXPECT_EQ(box.icon, Icon::Exclamation) << c.name;
        EXPECT_EQ(box.buttons, platform::Buttons::OK) << c.name;
        EXPECT_TRUE(fresh.callTexts(QStringLiteral("Add")).isEmpty()) << c.name;
        // The pointer may turn busy only once all the checks have passed, so a refused run records
        // no change at all.
        EXPECT_TRUE(pointer.calls().isEmpty()) << c.name << ": the pointer changed";
    }
}

TEST_F(BatchClassifierTest, AssignsEveryCategoryToEveryRecordRecordByRecord)
{
    threeByTwo();
    // Has to be a named local: it then lives until the end of the test, whereas a temporary would
    // be gone before the run.
    const velmora::testing::NoSurprises check(dialogs);
    EXPECT_EQ(run(), 0);

    // Records outer, categories inner, in the order of the category selection.
    const QStringList adds = addCalls();
    ASSERT_EQ(adds.size(), 6);
    // A reference to the host's log, used again at the end of the test. The readings in between
    // must therefore stay out of that log.
    const QList<automation::CallRecord>& calls = host.interceptor().calls();
    QStringList order;
    // Stays 0 until a record is fetched, so a category fetched too early would show up as R0 in
    // the order.
    int currentRecord = 0;
    for (const automation::CallRecord& call : calls) {
        // The host's indexes start at 0 and the labels at 1. Item(1) on the records sets 2, and
        // Item(0) on the categories after it then gives R2C1.
        if (call.object == QStringLiteral("SelectedRecords") && call.member == QStringLiteral("Item"))
            currentRecord = call.args.at(0).toInt() + 1;
        if (call.object == QStringLiteral("SelectedCategories") && call.member == QStringLiteral("Item"))
            order << QStringLiteral("R%1C%2").arg(currentRecord).arg(call.args.at(0).toInt() + 1);
    }
    EXPECT_EQ(order,
        (QStringList { QStringLiteral("R1C1"), QStringLiteral("R1C2"), QStringLiteral("R2C1"), QStringLiteral("R2C2"),
            QStringLiteral("R3C1"), QStringLiteral("R3C2") }));
    for (qint64 id : records)
        EXPECT_EQ(categoriesOf(id), (QStringList { QStringLiteral("Red"), QStringLiteral("Blue") }));

    // The record count is read for the test and once before the loop; the category count for the
    // test and again for every record.
    EXPECT_EQ(host.interceptor().count(QStringLiteral("SelectedRecords"), QStringLiteral("Count")), 2);
    // One reading for the test plus one for each of the three records gives 4.
    EXPECT_EQ(host.interceptor().count(QStringLiteral("SelectedCategories"), QStringLiteral("Count")), 4);
    // One pair for the whole run: the pointer does not change between records.
    EXPECT_EQ(cursor.calls(), (QStringList { QStringLiteral("busy"), QStringLiteral("default") }));
    // Every call went by name.
    for (const automation::CallRecord& call : calls)
        EXPECT_FALSE(call.member.startsWith(QLatin1Char('['))) << call.text().toStdString();
}

TEST_F(BatchClassifierTest, OneRecordOneCategoryIsOneAdd)
{
    CatalogBuilder cat = host.catalog();
    const qint64 id = cat.addRecord(QStringLiteral("C:\\a.tif"));
    // The backslash separates the levels of the category path. The assigned category reads back
    // under its last part alone, as checked below.
    cat.selectRecords({ id }).selectCategories({ QStringLiteral("Places\\Coast") });
    const velmora::testing::NoSurprises check(dialogs);
    run();
    EXPECT_EQ(addCalls().size(), 1);
    EXPECT_EQ(categoriesOf(id), QStringList { QStringLiteral("Coast") });
}

// The second of the six Adds is Blue on R1, so each answer shows in R1's categories and in what
// happens to R2 and R3.
TEST_F(BatchClassifierTest, ErrorReportAtAFailingAdd)
{
    struct Case
    {
        const char* name;
        Answer answer;
        int failures; // how many times in a row the second Add fails
        // Attempts including the failed one: Ignore makes the usual 6, Retry makes 6 + 1 = 7, and
        // Abort stops after 2.
        int expectedAdds;
        // One list per record, in record order. The loop below indexes it from 0 to 2, so every
        // row needs three entries.
        QList<QStringList> expectedCategories;
        // Abort ends the run before the pointer is set back, so that row expects "busy" alone.
        QStringList cursorCalls;
    };
    const QStringList both { QStringLiteral("Red"), QStringLiteral("Blue") };
    const std::vector<Case> cases = {
        { "Ignore skips that one category and goes on with the next", Answer::Ignore, 1, 6,
            { { QStringLiteral("Red") }, both, both }, { QStringLiteral("busy"), QStringLiteral("default") } },
        { "Retry runs the Add again", Answer::Retry, 1, 7, { both, both, both },
            { QStringLiteral("busy"), QStringLiteral("default") } },
        { "Abort ends at once; later records stay untouched", Answer::Abort, 1, 2,
            { { QStringLiteral("Red") }, {}, {} }, { QStringLiteral("busy") } },
    };
    for (const Case& c : cases) {
        InProcessHost fresh;
        CatalogBuilder cat = fresh.catalog();
        const QList<qint64> ids = cat.addRecords(
            { QStringLiteral("C:\\r1.tif"), QStringLiteral("C:\\r2.tif"), QStringLiteral("C:\\r3.tif") });
        cat.selectRecords(ids).selectCategories({ QStringLiteral("Red"), QStringLiteral("Blue") });
        // The arguments after the names are the call that fails first, counted from 1, then the
        // error number, its description and the number of failures in a row.
        fresh.failOn(QStringLiteral("Categories"), QStringLiteral("Add"), 2, 5,
            QStringLiteral("Invalid procedure call"), c.failures);
        platform::ScriptedDialogs boxes;
        platform::RecordingCursor pointer;
        // One answer is enough because each row fails once. A row with more failures would need an
        // answer queued for each report.
        boxes.expectMessageBox(c.answer, reportText(QStringLiteral("Invalid procedure call"), 5));
        runBatchClassifier(fresh, boxes, pointer);
        velmora::testing::expectNoSurprises(boxes);

        ASSERT_EQ(boxes.messageBoxes().size(), 1) << c.name;
        const platform::MessageBox report = boxes.messageBoxes().first();
        EXPECT_EQ(report.icon, Icon::Stop) << c.name;
        EXPECT_EQ(report.buttons, platform::Buttons::AbortRetryIgnore) << c.name;
        EXPECT_EQ(report.defaultButton, 1) << c.name << ": Retry is the default";
        // The number combines the three choices checked above: 0x02 for the Abort, Retry and
        // Ignore buttons, 0x10 for the Stop icon and 0x100 for the second button as default.
        EXPECT_EQ(report.flags(), 0x112) << c.name;
        EXPECT_EQ(report.title, QStringLiteral("Velmora")) << c.name;
        EXPECT_EQ(fresh.callTexts(QStringLiteral("Add")).size(), c.expectedAdds) << c.name;

        common::Catalog catalog(common::Application(fresh.application()).frontCatalog());
        for (int i = 0; i < 3; ++i) {
            const common::RecordCategories assigned = catalog.records().itemByID(qint32(ids[i])).categories();
            QStringList names;
            for (qint32 k = 0; k < assigned.count(); ++k)
                names << assigned.item(k).name();
            QStringList expected = c.expectedCategories[i];
            // Both lists are sorted, so the order of assignment does not matter here, but a
            // missing or doubled category still makes them differ.
            names.sort();
            expected.sort();
            EXPECT_EQ(names, expected) << c.name << ", record " << i + 1;
        }
        EXPECT_EQ(pointer.calls(), c.cursorCalls) << c.name;
    }
}

// A count that fails and is ignored must lead to the same end as an empty selection or no open
// catalog, never on to the assignments.
TEST_F(BatchClassifierTest, IgnoredCountTestsShowTheirMessageAndEnd)
{
    struct Case
    {
        const char* name;
        QString object;
        QString member;
        QString message;
    };
    const std::vector<Case> cases = {
        { "catalog count", QStringLiteral("Catalogs"), QStringLiteral("Count"), kNoCatalog },
        { "record count", QStringLiteral("SelectedRecords"), QStringLiteral("Count"), kNoRecords },
        { "category count", QStringLiteral("SelectedCategories"), QStringLiteral("Count"), kNoCategories },
    };
    for (const Case& c : cases) {
        InProcessHost fresh;
        CatalogBuilder cat = fresh.catalog();
        const qint64 id = cat.addRecord(QStringLiteral("C:\\a.tif"));
        // Everything the tool needs is present and selected, so the message can only come from the
        // planted failure.
        cat.selectRecords({ id }).selectCategories({ QStringLiteral("Red") });
        fresh.failOn(c.object, c.member, 1, 440, QStringLiteral("Count failed"));
        platform::ScriptedDialogs boxes;
        platform::RecordingCursor pointer;
        // The order matters: first the report of the failed count, then the message of the check
        // that relied on it.
        boxes.expectMessageBox(Answer::Ignore, reportText(QStringLiteral("Count failed"), 440));
        boxes.expectMessageBox(Answer::OK, c.message);
        runBatchClassifier(fresh, boxes, pointer);
        velmora::testing::expectNoSurprises(boxes);
        // Index 1 is the second box. If it never appeared, value() yields a default box instead of
        // reading past the end.
        EXPECT_EQ(boxes.messageBoxes().value(1).icon, Icon::Exclamation) << c.name;
        EXPECT_TRUE(fresh.callTexts(QStringLiteral("Add")).isEmpty()) << c.name;
    }
}

TEST_F(BatchClassifierTest, IgnoredRecordFetchKeepsThePreviousRecordCurrent)
{
    threeByTwo();
    // The fetch of the second record fails; its categories go to the first record again.
    host.failOn(
        QStringLiteral("SelectedRecords"), QStringLiteral("Item"), 2, 9, QStringLiteral("Subscript out of range"));
    const velmora::testing::NoSurprises check(dialogs);
    dialogs.expectMessageBox(Answer::Ignore, reportText(QStringLiteral("Subscript out of range"), 9));
    run();
    // The total stays at 3 x 2, but four of the Adds go to R1, none to R2 and two to R3.
    EXPECT_EQ(addCalls().size(), 6);
    EXPECT_EQ(categoriesOf(records[1]), QStringList());
    EXPECT_EQ(categoriesOf(records[2]), (QStringList { QStringLiteral("Red"), QStringLiteral("Blue") }));
}

// Unlike a later failed fetch, there is no earlier record to fall back on. With a single category
// selected, one further report follows; each additional category would bring another.
TEST_F(BatchClassifierTest, IgnoredFirstRecordFetchLeavesNoRecordAndEachAddReports)
{
    CatalogBuilder cat = host.catalog();
    const qint64 id = cat.addRecord(QStringLiteral("C:\\a.tif"));
    cat.selectRecords({ id }).selectCategories({ QStringLiteral("Red") });
    host.failOn(QStringLiteral("SelectedRecords"), QStringLiteral("Item"), 1, 9, QStringLiteral("gone"));
    const velmora::testing::NoSurprises check(dialogs);
    dialogs.expectMessageBox(Answer::Ignore, reportText(QStringLiteral("gone"), 9));
    // No record is current, so the Add on it fails as an unset object does.
    dialogs.expectMessageBox(
        Answer::Ignore, reportText(QStringLiteral("Object variable or With block variable not set"), 91));
    run();
    // The Add fails before it reaches the host, so the log holds none, although the user saw a
    // report for it.
    EXPECT_TRUE(addCalls().isEmpty());
    EXPECT_EQ(cursor.calls(), (QStringList { QStringLiteral("busy"), QStringLiteral("default") }));
}

TEST_F(BatchClassifierTest, HostNotRunningShowsTheReport)
{
    host.inProcessConnector().setRunning(false);
    const velmora::testing::NoSurprises check(dialogs);
    // Queued without a text, because only the start, the object name and the end of the report are
    // checked below. Abort keeps the tool from going on without a host.
    dialogs.expectMessageBox(Answer::Abort);
    run();
    ASSERT_EQ(dialogs.messageBoxes().size(), 1);
    const platform::MessageBox report = dialogs.messageBoxes().first();
    EXPECT_TRUE(report.text.startsWith(QStringLiteral("The following error occured: ")));
    EXPECT_TRUE(report.text.contains(QStringLiteral("Velmora.Application")));
    EXPECT_TRUE(report.text.endsWith(QStringLiteral("\n\r\n\rError #429")));
    EXPECT_EQ(report.flags(), 0x112);
}

TEST_F(BatchClassifierTest, RetryAfterTheHostStartedCreatesTheObjectAgain)
{
    CatalogBuilder cat = threeByTwo();
    host.inProcessConnector().failNextCreations(1);
    const velmora::testing::NoSurprises check(dialogs);
    dialogs.expectMessageBox(Answer::Retry);
    run();
    // Failed attempts count too: one that fails and one after Retry make 2.
    EXPECT_EQ(host.inProcessConnector().creations(), 2);
    // All six Adds show that the run carried on in full after the retry and did not merely get its
    // object.
    EXPECT_EQ(addCalls().size(), 6);
}

// Calls the formatter directly, without a host or dialogs, and compares it with a literal, so it
// does not depend on the helper at the top.
TEST(ErrorReport, TextIsExactByteForByte)
{
    const automation::Error error(50035, QStringLiteral("The user list is locked"));
    const QString text = common::HandlerStyle::reportText(error);
    // Compared as bytes, so the order of line feed and carriage return counts, and the five-digit
    // number must appear without a group separator.
    EXPECT_EQ(text.toUtf8(), QByteArray("The following error occured: The user list is locked\n\r\n\rError #50035"));
}

} // namespace
