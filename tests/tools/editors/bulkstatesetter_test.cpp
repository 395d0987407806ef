#include "editors/BulkStateSetter/frmmain.h"

#include "support/controls.h"
#include "support/toolfixture.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace velmora;
using bulkstatesetter::frmMain;
using host::testing::CatalogBuilder;
using platform::Answer;
using platform::Icon;

namespace {

// Shown for no value at all as well as for a single one, since neither leaves anything to choose.
const QString kOnlyOneStatus = QStringLiteral("There is only one status, each item has this value assigned already");
const QString kSelectRecords = QStringLiteral("Please select one or more records and try again!");

class BulkStateSetterTest : public velmora::testing::ToolFixture
{
protected:
    // A catalog with the three demo values and five records, all selected.
    CatalogBuilder fiveRecordsThreeValues()
    {
        // The IDs are kept in the members for the tests to compare with. The records are selected
        // in the order they were added, so records[0] is also the first of the selection.
        CatalogBuilder cat = host.catalog();
        inProgress = cat.statusValue(QStringLiteral("In Progress"));
        approved = cat.statusValue(QStringLiteral("Approved"));
        archived = cat.statusValue(QStringLiteral("Archived"));
        for (int i = 1; i <= 5; ++i)
            records << cat.addRecord(QStringLiteral("C:\\Jobs\\r%1.tif").arg(i));
        cat.selectRecords(records);
        return cat;
    }

    std::unique_ptr<frmMain> open(bool expectLoaded = true)
    {
        auto window = std::make_unique<frmMain>(services());
        // A wrong result is noted but does not stop here, so the caller still gets its window.
        EXPECT_EQ(window->load(), expectLoaded);
        host.clearLog();
        return window;
    }

    // The open catalog of that name, outside the interceptor's log.
    common::Catalog catalogNamed(const QString& name)
    {
        const common::Catalogs open = common::Application(host.application()).catalogs();
        for (qint32 i = 0; i < open.count(); ++i)
            if (open.item(i).name() == name)
                return open.item(i);
        // An unknown name fails the test here and returns an empty catalog, so the cause is named
        // even if the code after it fails as well.
        ADD_FAILURE() << "no catalog named " << name.toStdString();
        return {};
    }

    // The ID of a record's status, 0 for none.
    qint32 statusOf(qint64 id, const QString& catalog = QStringLiteral("Test"))
    {
        // The property holds an object and not a number, and it is null for a record that has no
        // status. That case becomes 0, which the tests use to mean "untouched". The catalog is
        // found by name, because the one in front may have changed since the window opened.
        const automation::DispatchPtr status
            = catalogNamed(catalog).records().itemByID(qint32(id)).getByName(QStringLiteral("Status")).toObject();
        return status ? common::StatusValue(status).id() : 0;
    }

    // Rows count from 0 in catalog order: with the three demo values, 1 is Approved and 2 is
    // Archived.
    void choose(frmMain& window, int row) { window.lstStatus->setCurrentRow(row); }

    // These stay 0 until fiveRecordsThreeValues() has run, so a test that compares with them must
    // call it first.
    qint64 inProgress = 0;
    qint64 approved = 0;
    qint64 archived = 0;
    QList<qint64> records;
};

TEST_F(BulkStateSetterTest, WindowListsTheValuesByNameWithTheirIdsAndTheFirstSelected)
{
    CatalogBuilder cat = host.catalog();
    // Made out of order, so that no ID equals its place in the list.
    const qint64 spare = cat.statusValue(QStringLiteral("Spare"));
    const qint64 draft = cat.statusValue(QStringLiteral("Draft"));
    // Loading needs a selected record as well as two values; without it the window would close
    // with its message.
    cat.selectRecords({ cat.addRecord(QStringLiteral("C:\\a.tif")) });
    Q_UNUSED(spare);
    Q_UNUSED(draft);
    auto window = open();

    using velmora::testing::TabStop;
    velmora::testing::expectControls(window.get(),
        { .objectName = QStringLiteral("frmMain"),
            .title = QStringLiteral("Bulk State Setter"),
            .border = velmora::testing::Border::Any,
            .controls = { { QStringLiteral("lstStatus"), QString() },
                { QStringLiteral("cmdAssignStatus"), QStringLiteral("Assign Status") },
                { QStringLiteral("cmdCancel"), QStringLiteral("&Close") } } });
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint) << "the minimize box stays";
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    // Equal limits fix the size, so the window cannot be dragged larger or smaller.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());

    ASSERT_EQ(window->lstStatus->count(), 2);
    // Spare comes before Draft, the order in which they were made, so the list is not sorted by
    // name.
    EXPECT_EQ(window->lstStatus->item(0)->text(), QStringLiteral("Spare"));
    EXPECT_EQ(window->lstStatus->item(1)->text(), QStringLiteral("Draft"));
    // The ID travels with the row as user data. A click can therefore find its value without going
    // by the text or the position.
    EXPECT_EQ(window->lstStatus->item(0)->data(Qt::UserRole).toLongLong(), spare);
    EXPECT_EQ(window->lstStatus->item(1)->data(Qt::UserRole).toLongLong(), draft);
    EXPECT_EQ(window->lstStatus->currentRow(), 0);
    EXPECT_TRUE(window->lstStatus->item(0)->isSelected());
}

TEST_F(BulkStateSetterTest, ThreeValuesInCatalogOrder)
{
    fiveRecordsThreeValues();
    auto window = open();
    ASSERT_EQ(window->lstStatus->count(), 3);
    const QList<std::pair<QString, qint64>> expected = { { QStringLiteral("In Progress"), inProgress },
        { QStringLiteral("Approved"), approved }, { QStringLiteral("Archived"), archived } };
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(window->lstStatus->item(row)->text(), expected[row].first);
        EXPECT_EQ(window->lstStatus->item(row)->data(Qt::UserRole).toLongLong(), expected[row].second);
    }
}

TEST_F(BulkStateSetterTest, LoadStopsWithItsMessage)
{
    struct Case
    {
        const char* name;
        QStringList values;
        bool select;
        QString message;
    };
    const std::vector<Case> cases = {
        { "no status value", {}, true, kOnlyOneStatus },
        { "one status value", { QStringLiteral("Only") }, true, kOnlyOneStatus },
        { "no record selected", { QStringLiteral("A"), QStringLiteral("B") }, false, kSelectRecords },
    };
    for (const Case& c : cases) {
        // A host and a dialog script for each case, so that status values and answers of one case
        // cannot reach the next.
        velmora::host::testing::InProcessHost fresh;
        platform::ScriptedDialogs boxes;
        CatalogBuilder cat = fresh.catalog();
        for (const QString& v : c.values)
            cat.statusValue(v);
        // The record is added even when it is not selected: the last case shows that the selection
        // counts and not the mere presence of records.
        const qint64 id = cat.addRecord(QStringLiteral("C:\\a.tif"));
        if (c.select)
            cat.selectRecords({ id });
        boxes.expectMessageBox(Answer::OK, c.message);
        // The fixture's services point to its own host, so the set is put together here from the
        // fresh host and its dialogs; the cursor and clipboard are still shared.
        frmMain window({ fresh.connector(), boxes, cursor, fresh.files(), clipboard });
        EXPECT_FALSE(window.load()) << c.name;
        EXPECT_FALSE(window.isVisible()) << c.name << ": the window should have closed";
        ASSERT_EQ(boxes.messageBoxes().size(), 1) << c.name;
        EXPECT_EQ(boxes.messageBoxes()[0].icon, Icon::Information) << c.name;
        EXPECT_EQ(boxes.messageBoxes()[0].title, QStringLiteral("Velmora")) << c.name;
        velmora::testing::expectNoSurprises(boxes);
    }
}

TEST_F(BulkStateSetterTest, AssignsTheChosenStatusToEverySelectedRecordInOrder)
{
    fiveRecordsThreeValues();
    auto window = open();
    choose(*window, 1);
    window->cmdAssignStatus->click();

    const QStringList puts = host.callTexts(QStringLiteral("Record.Status"));
    ASSERT_EQ(puts.size(), 5) << puts.join(QLatin1Char('\n')).toStdString();
    // "putref" marks the assignment of an object reference. A plain put would pass a value and not
    // the status object itself.
    for (const QString& put : puts)
        EXPECT_TRUE(put.endsWith(QLatin1String("putref"))) << put.toStdString();
    // Records fetched by index, 0 to 4, each then given the one status object.
    const QStringList fetched = host.callTexts(QStringLiteral("SelectedRecords.Item"));
    ASSERT_EQ(fetched.size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(fetched[i].contains(QStringLiteral("(%1)").arg(i))) << fetched[i].toStdString();
    // The status is looked up once and the selection counted once, both ahead of the work on the
    // five records, so the number of these calls does not grow with the selection.
    EXPECT_EQ(host.callTexts(QStringLiteral("ItemByID")).size(), 1);
    EXPECT_EQ(host.callTexts(QStringLiteral("SelectedRecords.Count")).size(), 1);
    for (qint64 id : records)
        EXPECT_EQ(statusOf(id), approved);
    // One change to busy and one back for the whole click, not one pair for each record.
    EXPECT_EQ(cursor.transitions(), (QStringList { QStringLiteral("busy"), QStringLiteral("default") }));
    EXPECT_TRUE(window->cmdAssignStatus->isEnabled());
}

TEST_F(BulkStateSetterTest, TwoValuesOfTheSameNameArePickedByTheirId)
{
    CatalogBuilder cat = host.catalog();
    // Straight to the store: the builder would hand back the first value of that name.
    const qint64 first = cat.store().addStatusValue(QStringLiteral("Final"));
    const qint64 second = cat.store().addStatusValue(QStringLiteral("Final"));
    ASSERT_NE(first, second);
    const qint64 rec = cat.addRecord(QStringLiteral("C:\\a.tif"));
    cat.selectRecords({ rec });
    auto window = open();
    ASSERT_EQ(window->lstStatus->count(), 2);
    // The second row comes first on purpose: a lookup by name would find the first "Final" and
    // fail at once.
    choose(*window, 1);
    window->cmdAssignStatus->click();
    EXPECT_EQ(statusOf(rec), second);
    choose(*window, 0);
    window->cmdAssignStatus->click();
    EXPECT_EQ(statusOf(rec), first);
}

TEST_F(BulkStateSetterTest, WorksOnTheCatalogInFrontAtOpeningAndOnTheSelectionAtEachClick)
{
    fiveRecordsThreeValues();
    auto window = open();

    // Another catalog comes to the front, with a selection and status values of its own.
    CatalogBuilder other = host.catalog(QStringLiteral("Other"));
    const qint64 stranger = other.addRecord(QStringLiteral("C:\\x.tif"));
    other.statusValue(QStringLiteral("Elsewhere"));
    other.selectRecords({ stranger });
    choose(*window, 2);
    window->cmdAssignStatus->click();
    for (qint64 id : records)
        EXPECT_EQ(statusOf(id, QStringLiteral("Test")), archived);
    // The record in the other catalog was selected too, so a click that followed the front catalog
    // would have given it a status.
    EXPECT_EQ(statusOf(stranger, QStringLiteral("Other")), 0);

    // A new selection in the first catalog applies to the next click.
    common::Application app(host.application());
    // Narrows the selection to the first record. Afterwards only that one may change, and
    // records[1] must keep Archived from the click before.
    for (qint32 i = 0; i < app.catalogs().count(); ++i)
        if (app.catalogs().item(i).name() == QStringLiteral("Test"))
            app.catalogs().item(i).callByName(
                QStringLiteral("SelectRecordsByID"), { automation::Variant(QString::number(records[0])) });
    choose(*window, 0);
    window->cmdAssignStatus->click();
    EXPECT_EQ(statusOf(records[0], QStringLiteral("Test")), inProgress);
    EXPECT_EQ(statusOf(records[1], QStringLiteral("Test")), archived);
}

TEST_F(BulkStateSetterTest, AFailedLookupChangesNoRecordAndSaysSo)
{
    fiveRecordsThreeValues();
    auto window = open();
    // Every record starts with a status, which putting Nothing would clear.
    choose(*window, 0);
    window->cmdAssignStatus->click();
    host.clearLog();
    // The cursor's list goes on across clearLog(). The setup click has already added a busy and a
    // default, and mid() skips these below.
    const qsizetype changesBefore = cursor.transitions().size();

    // Makes the first lookup of a status by its ID fail with error 9. The lookup comes before any
    // record is touched, which is why the message can say that nothing was changed.
    host.failOn(QStringLiteral("StatusValues"), QStringLiteral("ItemByID"), 1, 9, QStringLiteral("No such status"));
    dialogs.expectMessageBox(Answer::OK,
        QStringLiteral("The status \"Archived\" could not be found in the catalog, so no record was changed:\r\n"
                       "No such status\r\nError #9"));
    choose(*window, 2);
    window->cmdAssignStatus->click();
    // No put at all, not even one with an empty object; the loop after it confirms that all five
    // records kept In Progress.
    EXPECT_TRUE(host.callTexts(QStringLiteral("Record.Status")).isEmpty());
    for (qint64 id : records)
        EXPECT_EQ(statusOf(id), inProgress);
    ASSERT_EQ(dialogs.messageBoxes().size(), 1);
    EXPECT_EQ(dialogs.messageBoxes()[0].icon, Icon::Stop);
    EXPECT_EQ(
        cursor.transitions().mid(changesBefore), (QStringList { QStringLiteral("busy"), QStringLiteral("default") }));
    EXPECT_TRUE(window->cmdAssignStatus->isEnabled());
}

TEST_F(BulkStateSetterTest, AFailedAssignmentEndsTheClickAndKeepsTheRecordsBefore)
{
    fiveRecordsThreeValues();
    auto window = open();
    // The third use of Record.Status fails, which is the third record of the selection. The
    // message counts from 1, so its "record 3" is records[2] here.
    host.failOn(QStringLiteral("Record"), QStringLiteral("Status"), 3, 70, QStringLiteral("Record locked"));
    dialogs.expectMessageBox(Answer::OK,
        QStringLiteral("The status could not be set on record 3 of the selection; the records before it have the "
                       "new status:\r\nRecord locked\r\nError #70"));
    choose(*window, 1);
    window->cmdAssignStatus->click();
    EXPECT_EQ(statusOf(records[0]), approved);
    EXPECT_EQ(statusOf(records[1]), approved);
    // The click ends at the first failure: the failed record and the two after it have no status,
    // and the two before keep the new one, as nothing is rolled back.
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(statusOf(records[i]), 0) << "record " << i + 1;
    EXPECT_EQ(cursor.transitions(), (QStringList { QStringLiteral("busy"), QStringLiteral("default") }));
    EXPECT_TRUE(window->cmdAssignStatus->isEnabled());
}

TEST_F(BulkStateSetterTest, WithNoItemSelectedTheClickDoesNothing)
{
    fiveRecordsThreeValues();
    auto window = open();
    // Clearing the selection leaves the current row where it was, so the click has to go by the
    // selection; going by the current row would assign the first value.
    window->lstStatus->clearSelection();
    window->cmdAssignStatus->click();
    // An empty log and an unchanged cursor show that the click ends before it asks the host for
    // anything.
    EXPECT_TRUE(host.callTexts().isEmpty()) << host.callTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(cursor.transitions().isEmpty());
}

// The pointer as the tool sets it, noting where the keyboard focus is when the run gives the pointer back (the
// button is still disabled then).
class FocusAtRunEnd : public platform::Cursor
{
public:
    explicit FocusAtRunEnd(QWidget*& window)
        : m_window(window)
    {
    }
    void setBusy(bool busy) override
    {
        m_busy = busy;
        if (!busy && m_window)
            focusWhileDisabled.append(m_window->focusWidget());
    }
    bool isBusy() const override { return m_busy; }
    QList<QWidget*> focusWhileDisabled;

private:
    QWidget*& m_window;
    bool m_busy = false;
};

// Space on Assign, and Space again: the focus stays on Assign while it is disabled for the run, so the second
// Space assigns again instead of landing on Close and closing the window.
TEST_F(BulkStateSetterTest, TheFocusStaysOnAssignThroughARun)
{
    fiveRecordsThreeValues();
    QWidget* shownWindow = nullptr;
    FocusAtRunEnd pointer(shownWindow);
    frmMain window({ host.connector(), dialogs, pointer, host.files(), clipboard });
    ASSERT_TRUE(window.load());
    shownWindow = &window;
    host.clearLog();
    choose(window, 1);
    window.cmdAssignStatus->setFocus();
    ASSERT_EQ(window.focusWidget(), window.cmdAssignStatus);

    for (int press = 1; press <= 2; ++press) {
        QTest::keyClick(window.focusWidget(), Qt::Key_Space);
        ASSERT_EQ(pointer.focusWhileDisabled.size(), press) << "press " << press << " started no run";
        EXPECT_NE(pointer.focusWhileDisabled.last(), window.cmdCancel) << "press " << press;
        EXPECT_EQ(window.focusWidget(), window.cmdAssignStatus) << "press " << press;
        EXPECT_TRUE(window.isVisible()) << "press " << press;
    }
    EXPECT_EQ(host.callTexts(QStringLiteral("Record.Status")).size(), 10);
    for (qint64 id : records)
        EXPECT_EQ(statusOf(id), approved);
}

// A click with the focus elsewhere leaves it there.
TEST_F(BulkStateSetterTest, ARunLeavesTheFocusWhereItWas)
{
    fiveRecordsThreeValues();
    auto window = open();
    window->lstStatus->setFocus();
    window->cmdAssignStatus->click();
    EXPECT_EQ(window->focusWidget(), window->lstStatus);
}

} // namespace
