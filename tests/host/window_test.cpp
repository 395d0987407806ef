// The catalog window over the real host in this process: what a person clicks becomes the front catalog's
// selection in the order clicked, what a client changes shows on the next look, the find bar runs the host's
// Find, the tabs follow the front catalog, and the Tools menu starts a real tool against this host.

#include "hosttest.h"

#include "host/catalogstore.h"
#include "host/findindex.h"
#include "host/host.h"
#include "host/hostmodel.h"
#include "host/settings.h"
#include "host/testing/inprocesshost.h"
#include "host/window/catalogwindow.h"
#include "host/window/findbar.h"
#include "host/window/recordmodel.h"
#include "host/window/settingsdialog.h"
#include "host/window/statusvaluedialog.h"
#include "host/window/toollauncher.h"
#include "host/window/userdialog.h"

#include "automation/endpoint.h"
#include "automation/runtimedir.h"
#include "platform/scripteddialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace velmora::host::test {
namespace {

using testing::CatalogBuilder;
using testing::InProcessHost;

// Shared fixture: one window over a host in this process, whose front catalog has five records and
// a few categories. As long as nothing sorts, adds or deletes, the row number of a record is also
// its index in ids, and many tests click by that number. Tests that need other constructor
// arguments put a new window in place of this one.
class WindowTest : public ::testing::Test
{
protected:
    // The catalog is filled before the window is made, so the first rows and the first tree are
    // complete and a test can start clicking without syncNow(). The wait for exposure comes last
    // because the click helpers aim at positions taken from the laid-out views.
    void SetUp() override
    {
        auto cat = host.catalog(QStringLiteral("Photos"));
        ids = cat.addRecords({ QStringLiteral(R"(C:\Jobs\Sunset.jpg)"), QStringLiteral(R"(C:\Jobs\Harbor.png)"),
            QStringLiteral(R"(C:\Jobs\Forest.bmp)"), QStringLiteral(R"(C:\Jobs\Poster.eps)"),
            QStringLiteral(R"(C:\Jobs\Cover.tif)") });
        // A path brings its parent along: "Places" can be clicked in the tree although no line
        // here names it alone.
        cat.store().ensureCategoryPath(QStringLiteral(R"(Places\Coast)"));
        cat.store().ensureCategoryPath(QStringLiteral(R"(Seasons\Autumn)"));
        cat.store().ensureCategoryPath(QStringLiteral("Print"));
        window = std::make_unique<CatalogWindow>(host.host(), QString());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Asks the host at each call, so it gives the catalog that is in front at that moment. Once a
    // test makes a second catalog with host.catalog(), this is the second one; a reference taken
    // earlier still means the first.
    CatalogStore& store() { return *host.store(); }

    // The host's selection, not the view's: record ids in the order they were selected. Compare
    // with selectedRows(), which reads the view and has lost that order.
    std::vector<qint64> selected() { return store().selectedRecords(); }

    // Turns the host's selected category ids into paths and keeps their order, so a test can check
    // the order of clicks and not just the set.
    QStringList selectedCategoryPaths()
    {
        QStringList paths;
        for (qint64 id : store().selectedCategories())
            paths << store().categoryPath(id);
        return paths;
    }

    // Sends a real mouse click to the middle of the row's Type cell, so the view's own handling of
    // ctrl and shift decides the selection. The row is the one shown now: after a sort, row 0 need
    // not be ids[0].
    void clickRecord(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTreeView* view = window->detailView();
        const QRect rect = view->visualRect(window->recordModel()->index(row, RecordModel::Type));
        // A row outside the model has no valid rectangle. The assertion leaves just this helper;
        // the test is marked failed but goes on with its next line.
        ASSERT_TRUE(rect.isValid()) << "row " << row << " is not shown";
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    // Finds the item by its tooltip, which holds the full path, because the text of an item alone
    // would not tell two "Coast" categories under different parents apart. The click needs the
    // item laid out, which means its parents are expanded.
    void clickCategory(const QString& path, Qt::KeyboardModifiers modifiers = {})
    {
        QTreeWidget* tree = window->categoryTree();
        QTreeWidgetItem* item = nullptr;
        // The loop does not stop at a match, so with two items of the same path the later one in
        // the tree is clicked.
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->toolTip(0) == path)
                item = *it;
        ASSERT_NE(item, nullptr) << "no category " << path.toStdString() << " in the tree";
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers, tree->visualItemRect(item).center());
    }

    // Reads the model in row order, so rows scrolled out of sight count too.
    QStringList shownNames()
    {
        QStringList names;
        RecordModel* model = window->recordModel();
        for (int row = 0; row < model->rowCount(); ++row)
            names << model->index(row, RecordModel::Name).data().toString();
        return names;
    }

    // The text of one cell, looked up by record id so that it holds wherever the row stands after
    // a sort, an insertion or a deletion.
    QString shown(qint64 id, RecordModel::Column column)
    {
        RecordModel* model = window->recordModel();
        const int row = model->rowOf(id);
        // rowOf() gives a negative number for a record without a row. The special text keeps that
        // case apart from a cell that is there but empty, such as Categories of a record without
        // any.
        return row < 0 ? QStringLiteral("(not shown)") : model->index(row, column).data().toString();
    }

    // The rows the view has highlighted. The selection model promises no order for them, so they
    // are sorted: this says which rows are selected, while selected() says in what order.
    std::vector<int> selectedRows()
    {
        std::vector<int> rows;
        for (const QModelIndex& i : window->detailView()->selectionModel()->selectedRows())
            rows.push_back(i.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // Declared before the window, so it is destroyed after it; the window is built on a reference
    // to this host.
    InProcessHost host;
    // The ids in the order added: 0 Sunset, 1 Harbor, 2 Forest, 3 Poster, 4 Cover. The digits and
    // indexes in the tests below refer to this order.
    QList<qint64> ids;
    // A pointer so that a test can replace the window. In such an assignment the new window is
    // built before the old one goes, so for a moment both look at the same host.
    std::unique_ptr<CatalogWindow> window;
};

// --- what a person selects --------------------------------------------------------------------------------

TEST_F(WindowTest, ClickedRecordsBecomeTheSelectionInTheOrderClicked)
{
    // A plain click drops what was selected. Row 3 is clicked before row 1 so that the order of
    // clicks differs from the order of rows and the check can tell the two apart.
    clickRecord(3);
    clickRecord(1, Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::vector<qint64> { ids[3], ids[1] }));

    // Another ctrl-click adds at the end; a ctrl-click on a selected record takes it out and keeps the order.
    clickRecord(0, Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::vector<qint64> { ids[3], ids[1], ids[0] }));
    clickRecord(1, Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::vector<qint64> { ids[3], ids[0] }));

    // A plain click starts again; shift extends from it over the rows between, in row order.
    clickRecord(1);
    EXPECT_EQ(selected(), (std::vector<qint64> { ids[1] }));
    clickRecord(3, Qt::ShiftModifier);
    EXPECT_EQ(selected(), (std::vector<qint64> { ids[1], ids[2], ids[3] }));

    // Ctrl+A is every record shown.
    window->detailView()->setFocus();
    // The count is enough here: with the three records of the range selected before, five can come
    // only from the key having reached the view.
    QTest::keyClick(window->detailView(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selected().size(), std::size_t(5));
}

TEST_F(WindowTest, ClickedCategoriesBecomeTheSelectedCategoriesInTheOrderClicked)
{
    // Print is clicked first although it was created last, so a list given in the order of
    // creation would fail the check.
    clickCategory(QStringLiteral("Print"));
    clickCategory(QStringLiteral(R"(Seasons\Autumn)"), Qt::ControlModifier);
    EXPECT_EQ(selectedCategoryPaths(), (QStringList { QStringLiteral("Print"), QStringLiteral(R"(Seasons\Autumn)") }));
    // Through the object model, as a tool reads them.
    const DispatchPtr catalog = object(host.application()->get(named("FrontCatalog")));
    const DispatchPtr categories = object(catalog->get(named("SelectedCategories")));
    // Asks the same question through the automation objects, so the click has to have reached the
    // host and not just the tree widget.
    EXPECT_EQ(categories->get(named("Count")).toInt(), 2);

    clickCategory(QStringLiteral("Places"));
    EXPECT_EQ(selectedCategoryPaths(), (QStringList { QStringLiteral("Places") }));
}

TEST_F(WindowTest, SelectionMadeByAClientShowsAndClicksContinueFromIt)
{
    // The client's order, 4 then 2, runs against the row order on purpose. If the window wrote its
    // highlighted rows back to the host while showing them, the order could turn into 2, 4 and the
    // check after syncNow() would catch it.
    store().setSelectedRecords({ ids[4], ids[2] });
    store().setSelectedCategories({ *store().findCategoryPath(QStringLiteral("Print")) });
    window->syncNow();
    EXPECT_EQ(selectedRows(), (std::vector<int> { 2, 4 }));
    EXPECT_EQ(window->categoryTree()->selectedItems().size(), 1);
    // Showing the host's selection wrote nothing back: the order is still the client's.
    EXPECT_EQ(selected(), (std::vector<qint64> { ids[4], ids[2] }));

    // The ctrl-click has to add to what the client chose. Row 0 goes to the end, after ids[4] and
    // ids[2], though it is the top row.
    clickRecord(0, Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::vector<qint64> { ids[4], ids[2], ids[0] }));
}

// --- what changes under the window ------------------------------------------------------------------------

TEST_F(WindowTest, ChangesMadeByClientsShowOnTheNextLook)
{
    const qint64 coast = *store().findCategoryPath(QStringLiteral(R"(Places\Coast)"));
    store().setText(ids[1], CatalogStore::Field::Name, QStringLiteral("Harbour.png"));
    // The notes hold a carriage return as their line break. A row has one line of text, so the
    // break is shown as " / " while the stored text stays as it is.
    store().setText(ids[1], CatalogStore::Field::Notes, QStringLiteral("first\rsecond"));
    store().addRecordCategory(ids[1], coast);
    store().setStatus(ids[1], store().addStatusValue(QStringLiteral("Approved")));
    store().ensureCategoryPath(QStringLiteral(R"(Seasons\Winter)"));
    // Selected first and deleted after, which sets up the case checked at the end: a record that
    // is still in the host's selection but has no row to highlight.
    store().setSelectedRecords({ ids[3] });
    store().deleteRecord(ids[3]);
    // No call of the window's: the timer looks at the change counters, and shows every change in one look.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return shown(ids[1], RecordModel::Name) == QStringLiteral("Harbour.png"); }, 10000));

    EXPECT_EQ(shown(ids[1], RecordModel::Name), QStringLiteral("Harbour.png"));
    EXPECT_EQ(shown(ids[1], RecordModel::Notes), QStringLiteral("first / second"));
    EXPECT_EQ(shown(ids[1], RecordModel::Categories), QStringLiteral(R"(Places\Coast)"));
    EXPECT_EQ(shown(ids[1], RecordModel::Status), QStringLiteral("Approved"));
    EXPECT_EQ(shown(ids[3], RecordModel::Name), QStringLiteral("(not shown)"));
    EXPECT_EQ(window->recordModel()->rowCount(), 4);
    bool winter = false;
    for (QTreeWidgetItemIterator it(window->categoryTree()); *it; ++it)
        winter |= (*it)->toolTip(0) == QLatin1String(R"(Seasons\Winter)");
    EXPECT_TRUE(winter);
    // The deleted record keeps its place in SelectedRecords (Purge walks it), though nothing shows it.
    EXPECT_EQ(selected(), (std::vector<qint64> { ids[3] }));
    EXPECT_TRUE(selectedRows().empty());
}

TEST_F(WindowTest, RecordsAddedOrDeletedByAClientMoveNoOtherRowAndKeepTheSelection)
{
    clickRecord(2);
    clickRecord(4, Qt::ControlModifier);
    // The spies start after the clicks and before the client's changes, so the counts belong to
    // those changes alone. A model reset would make the view forget its selection and scroll
    // position, which is why none is allowed.
    QSignalSpy resets(window->recordModel(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(window->recordModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(window->recordModel(), &QAbstractItemModel::rowsRemoved);

    CatalogBuilder cat = host.frontCatalog();
    // The new record is looked at on its own, before the deletions, so it accounts for the single
    // rowsInserted.
    const qint64 added = cat.addRecord(QStringLiteral(R"(C:\Jobs\Menu.pdf)"));
    window->syncNow();
    // Three deletions before one look. The rows are then 0 Sunset, 1 Harbor, 2 Forest, 3 Poster, 4
    // Cover, 5 Menu; taking out 0, 1 and 3 leaves Forest, Cover and Menu at rows 0, 1 and 2.
    store().deleteRecord(ids[0]);
    store().deleteRecord(ids[1]);
    store().deleteRecord(ids[3]);
    window->syncNow();

    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 2); // rows 0 and 1 as one run, row 3 as another
    EXPECT_EQ(shownNames(),
        (QStringList { QStringLiteral("Forest.bmp"), QStringLiteral("Cover.tif"), QStringLiteral("Menu.pdf") }));
    EXPECT_EQ(window->recordModel()->rowOf(added), 2);
    // The two selected records have moved up from rows 2 and 4 to rows 0 and 1. The highlight
    // follows the records, not the row numbers.
    EXPECT_EQ(selectedRows(), (std::vector<int> { 0, 1 }));
    EXPECT_EQ(selected(), (std::vector<qint64> { ids[2], ids[4] }));
}

TEST_F(WindowTest, ANewCurrentRecordSetFromAClientReplacesTheRows)
{
    const DispatchPtr catalog = object(host.application()->get(named("FrontCatalog")));
    // A line of the find grammar is connector, field, operator and value with tabs between them.
    // The first line has no connector, so the text starts with a tab.
    catalog->call(named("Find"), { Variant(QStringLiteral("\tName\tends with\t.png")) });
    window->syncNow();
    EXPECT_EQ(shownNames(), (QStringList { QStringLiteral("Harbor.png") }));
    catalog->call(named("ShowAllRecords"));
    window->syncNow();
    EXPECT_EQ(shownNames().size(), 5);
}

// --- the find bar ---------------------------------------------------------------------------------------

TEST(FindBarQuery, LinesAreTheFindGrammarsLines)
{
    using C = FindBar::Condition;
    // The connector of the first condition is dropped: "or" is passed in and does not appear in
    // the text. The value is the last part of the line, and its own leading space and tab go
    // through unchanged.
    EXPECT_EQ(FindBar::queryText({ C { QStringLiteral("or"), QStringLiteral("Name"), QStringLiteral("is"),
                  QStringLiteral(" Leading\tand tab") } }),
        QStringLiteral("\tName\tis\t Leading\tand tab"));
    // Lines are joined by a carriage return. The "and" of the first condition vanishes again,
    // while the "or" of the second stands at the start of its line.
    EXPECT_EQ(
        FindBar::queryText({ C { QStringLiteral("and"), QStringLiteral("Name"), QStringLiteral("contains"),
                                 QStringLiteral("Sun") },
            C { QStringLiteral("or"), QStringLiteral("File Type"), QStringLiteral("is"), QStringLiteral("EPSF") } }),
        QStringLiteral("\tName\tcontains\tSun\ror\tFile Type\tis\tEPSF"));
}

TEST_F(WindowTest, FindBarFindsAndShowAllComesBack)
{
    FindBar* bar = window->findBar();
    // The first line keeps the names with an "o": Harbor, Forest, Poster and Cover, but not
    // Sunset. The second line then takes Cover out, which leaves three.
    bar->setConditions({ { QString(), QStringLiteral("Name"), QStringLiteral("contains"), QStringLiteral("o") },
        { QStringLiteral("and"), QStringLiteral("File Name"), QStringLiteral("does not contain"),
            QStringLiteral("Cover") } });
    // No syncNow() follows: after a find of its own the window shows the result before the click
    // returns.
    QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("cmdFind")), Qt::LeftButton);
    EXPECT_EQ(shownNames(),
        (QStringList { QStringLiteral("Harbor.png"), QStringLiteral("Forest.bmp"), QStringLiteral("Poster.eps") }));
    // The names alone would not show that the host ran the find; this asks the catalog whether its
    // current records are a subset.
    EXPECT_FALSE(store().showsAllRecords());

    QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("cmdShowAll")), Qt::LeftButton);
    EXPECT_EQ(shownNames().size(), 5);
    EXPECT_TRUE(store().showsAllRecords());
}

TEST_F(WindowTest, AFindTheHostRefusesIsShownAndChangesNothing)
{
    FindBar* bar = window->findBar();
    // The value of a "similar to" condition has to name a record, so this text makes the host
    // refuse the find.
    bar->setConditions(
        { { QString(), QStringLiteral("Thumbnail"), QStringLiteral("similar to"), QStringLiteral("not a record") } });
    QString boxText;
    // Queued before the click because the message box runs its own event loop inside the click:
    // mouseClick() does not return until the box is closed, and the timer fires within that loop
    // to read and close it.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxText = box->text();
            box->accept();
        }
    });
    QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("cmdFind")), Qt::LeftButton);
    EXPECT_TRUE(boxText.contains(QLatin1String("The find could not run"))) << boxText.toStdString();
    // The rows of before are still there: a refused find does not leave an empty list.
    EXPECT_EQ(shownNames().size(), 5);
}

// --- catalogs -------------------------------------------------------------------------------------------

TEST_F(WindowTest, TabsFollowTheFrontCatalogAndChoosingOneBringsItToTheFront)
{
    // A catalog made here comes to the front of the host. The window learns of it from the
    // syncNow() below and then has to select the new tab and show the new rows.
    auto other = host.catalog(QStringLiteral("Prints"));
    other.addRecord(QStringLiteral(R"(D:\Prints\Menu.pdf)"), QStringLiteral("PDF "));
    window->syncNow();
    QTabBar* tabs = window->catalogTabs();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), QStringLiteral("Prints"));
    EXPECT_EQ(shownNames(), (QStringList { QStringLiteral("Menu.pdf") }));

    // The tabs keep their places; the one clicked goes to the front.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Photos"));
    // The click has changed the front catalog in the host itself, not just the current tab. Tab 0
    // is still Photos, so bringing a catalog to the front does not reorder the tabs.
    EXPECT_EQ(host.store()->name(), QStringLiteral("Photos"));
    EXPECT_EQ(shownNames().size(), 5);

    // Photos is in front when it closes, so the host has to bring Prints forward, and the window
    // has to drop a tab and change its rows in the same look.
    host.host().model().closeCatalog(QStringLiteral("Photos"));
    window->syncNow();
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(shownNames(), (QStringList { QStringLiteral("Menu.pdf") }));
}

TEST_F(WindowTest, SettingsDialogWritesWhatChanged)
{
    auto s = host.store();
    // The dialog knows no catalog: it is given a list of setting definitions, one function to read
    // a value and one to write it. The same class therefore serves the catalog's settings here and
    // the host's cataloging options further down.
    SettingsDialog dialog(
        QStringLiteral("Catalog Settings"), catalogSettingDefs(), [s](const QString& name) { return s->setting(name); },
        [s](const QString& name, const Variant& value) { s->setSetting(name, value); });
    // Each field's object name is the name of its setting, which is how the tests reach it.
    auto* keep = dialog.findChild<QCheckBox*>(QStringLiteral("KeepDeletedRecords"));
    auto* logName = dialog.findChild<QLineEdit*>(QStringLiteral("LogFileName"));
    ASSERT_TRUE(keep && logName);
    keep->setChecked(true);
    logName->setText(QStringLiteral(R"(C:\Logs\photos.log)"));
    // The dialog was never shown or run modal; accept() is called directly and does the writing.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(s->setting(QStringLiteral("KeepDeletedRecords")).toBool());
    EXPECT_EQ(s->setting(QStringLiteral("LogFileName")).toString(), QStringLiteral(R"(C:\Logs\photos.log)"));
    // A setting nobody touched still has the value it had.
    EXPECT_FALSE(s->setting(QStringLiteral("LoggingEnabled")).toBool());
}

// --- sorting --------------------------------------------------------------------------------------------

class SortedWindowTest : public WindowTest
{
protected:
    // Gives the five records values whose order differs from column to column, so a sort by the
    // wrong column cannot pass by chance.
    void SetUp() override
    {
        WindowTest::SetUp();
        // Values that sort apart from the names; statuses and notes differ in case, and tie.
        const struct
        {
            const char* type;
            // Null means the record gets no status at all, which sorts before any status.
            const char* status;
            QStringList categories;
            const char* notes;
        } values[] = {
            { "JPEG", "Final", { QStringLiteral(R"(Seasons\Autumn)") }, "b" },
            { "PNGf", nullptr, { QStringLiteral(R"(Places\Coast)") }, "" },
            { "BMPf", "draft", {}, "a" },
            { "EPSF", "Approved", { QStringLiteral("Print"), QStringLiteral(R"(Places\Coast)") }, "C" },
            { "TIFF", "Final", { QStringLiteral("Print") }, "b" },
        };
        // Status name to id. Two records use "Final", and the value must be added once and shared,
        // so that the two really tie when sorted by status.
        QHash<QString, qint64> statuses;
        for (int i = 0; i < 5; ++i) {
            const auto& v = values[i];
            store().setText(ids[i], CatalogStore::Field::MacFileType, QString::fromLatin1(v.type));
            store().setText(ids[i], CatalogStore::Field::Notes, QString::fromLatin1(v.notes));
            if (v.status) {
                const QString name = QString::fromLatin1(v.status);
                if (!statuses.contains(name))
                    statuses.insert(name, store().addStatusValue(name));
                store().setStatus(ids[i], statuses.value(name));
            }
            for (const QString& path : v.categories)
                store().addRecordCategory(ids[i], *store().findCategoryPath(path));
        }
        // Moves one path to another drive so that the paths sort differently from the names: by
        // name Forest comes second, by path it comes last.
        store().setText(ids[2], CatalogStore::Field::Asset, QStringLiteral(R"(D:\Archive\Forest.bmp)"));
        // The window catches up with all of this here, so that spies and counters set up in a test
        // do not count the fixture's own changes.
        window->syncNow();
    }

    // Clicks the middle of a column header as a person would. The column is first scrolled into
    // view sideways, which needs at least one row, because the position taken from the header is
    // relative to its visible part.
    void clickHeader(int column)
    {
        QTreeView* view = window->detailView();
        view->scrollTo(window->recordModel()->index(0, column));
        QHeaderView* header = view->header();
        // The left edge of the section in viewport coordinates plus half its width. A column
        // scrolled off to either side gives an x outside the viewport, which the two assertions
        // below catch before a click that would land on nothing.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        ASSERT_GT(x, 0);
        ASSERT_LT(x, header->viewport()->width()) << "column " << column << " is not shown";
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
};

TEST_F(SortedWindowTest, AHeaderClickSortsByItsColumnRegardlessOfCaseAndAgainTheOtherWayThenBack)
{
    // In this test the name host means this list of names and hides the fixture's host. Its order
    // is that of ids, so a digit in the strings below is an index into it.
    const QStringList host { QStringLiteral("Sunset.jpg"), QStringLiteral("Harbor.png"), QStringLiteral("Forest.bmp"),
        QStringLiteral("Poster.eps"), QStringLiteral("Cover.tif") };
    ASSERT_EQ(shownNames(), host);
    // Worked example for Notes: the values are "b", "", "a", "C", "b" for records 0 to 4. Without
    // regard to case that gives empty (1), a (2), b (0), b (4), C (3), hence "12043". With case
    // "C" would come before "a".
    const struct
    {
        RecordModel::Column column;
        QString ascending; // as record numbers in the fixture's order: "40123" is Cover, Sunset, Harbor...
        // Not simply the ascending string backwards, because of ties. Status ascending is "13204";
        // reversed it would read "40231", but 0 and 4 share a status and keep the host's order, so
        // "04231" is expected.
        QString descending;
    } cases[] = {
        { RecordModel::Name, QStringLiteral("42130"), QStringLiteral("03124") },
        { RecordModel::Type, QStringLiteral("23014"), QStringLiteral("41032") },
        // Ties (Sunset and Cover are both Final) keep the host's order in both directions.
        { RecordModel::Status, QStringLiteral("13204"), QStringLiteral("04231") },
        // As shown: each record's paths in the order assigned; none first.
        { RecordModel::Categories, QStringLiteral("21430"), QStringLiteral("03412") },
        { RecordModel::Asset, QStringLiteral("41302"), QStringLiteral("20314") },
        { RecordModel::Notes, QStringLiteral("12043"), QStringLiteral("30421") },
    };
    // Spells the digits out as names, "42130" becoming Cover, Forest, Harbor, Poster, Sunset, so
    // that a failure prints names.
    auto order = [&](const QString& digits) {
        QStringList names;
        for (QChar c : digits)
            names << host[c.digitValue()];
        return names;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            window->recordModel()->headerData(c.column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
        // Three clicks make one round: ascending, descending, then unsorted. Each case ends
        // unsorted with sort column -1, so the next column starts from the same state.
        clickHeader(c.column);
        EXPECT_EQ(shownNames(), order(c.ascending));
        EXPECT_EQ(window->detailView()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
        clickHeader(c.column);
        EXPECT_EQ(shownNames(), order(c.descending));
        clickHeader(c.column);
        EXPECT_EQ(shownNames(), host);
        EXPECT_EQ(window->recordModel()->sortColumn(), -1);
    }
    // The catalog's own order did not change: a tool walking Records sees what it saw before.
    EXPECT_EQ(store().currentRecords(), (std::vector<qint64>(ids.begin(), ids.end())));
}

// Sorting moves rows while the host's selection is a list of records. This checks that the
// rearranged highlight is not taken for a new selection made by the person, which would replace
// the order of clicks by the order of rows.
TEST_F(SortedWindowTest, SortingKeepsTheSelectionInTheOrderItWasMade)
{
    clickRecord(3); // Poster
    clickRecord(1, Qt::ControlModifier); // Harbor
    clickHeader(RecordModel::Name); // Cover, Forest, Harbor, Poster, Sunset
    EXPECT_EQ(selected(), (std::vector<qint64> { ids[3], ids[1] }));
    // By name, Harbor stands at row 2 and Poster at row 3.
    EXPECT_EQ(selectedRows(), (std::vector<int> { 2, 3 }));

    clickRecord(0, Qt::ControlModifier); // Cover
    EXPECT_EQ(selected(), (std::vector<qint64> { ids[3], ids[1], ids[4] }));
    // A range runs over the rows as they stand now.
    clickRecord(1); // Forest
    clickRecord(3, Qt::ShiftModifier);
    // Rows 1 to 3 are now Forest, Harbor and Poster, so the range gives ids 2, 1, 3. In the host's
    // order the same rows would have given 1, 2, 3.
    EXPECT_EQ(selected(), (std::vector<qint64> { ids[2], ids[1], ids[3] }));

    // Back in the host's order the same records are selected, in the same order.
    clickHeader(RecordModel::Name);
    // The column has been ascending since the click further up. The click before this one makes it
    // descending, and this one returns to the host's order.
    clickHeader(RecordModel::Name);
    EXPECT_EQ(selectedRows(), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(selected(), (std::vector<qint64> { ids[2], ids[1], ids[3] }));
}

// Checks not just the final rows but the way they come about, through the model's signals and the
// count of full reads of the catalog. A model that rebuilt everything on each change would show
// the right names and still fail here.
TEST_F(SortedWindowTest, SortedRowsFollowClientsChangesWithoutStartingOverOrReadingEveryRecord)
{
    clickHeader(RecordModel::Name); // Cover, Forest, Harbor, Poster, Sunset
    clickRecord(2); // Harbor
    clickRecord(4, Qt::ControlModifier); // Sunset
    RecordModel* model = window->recordModel();
    // Set up after the sort, since sorting rearranges the rows and would be counted as well.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy moved(model, &QAbstractItemModel::layoutChanged);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    // Taken once the rows are sorted, so that whatever the sort had to load is already in the
    // number. It must be the same at the end.
    const int fullReads = store().findIndex().fullLoads();

    // A change that moves nothing in the order moves no row.
    store().setText(ids[1], CatalogStore::Field::Notes, QStringLiteral("new notes"));
    window->syncNow();
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(shown(ids[1], RecordModel::Notes), QStringLiteral("new notes"));

    // A renamed record goes to its place; the others keep theirs, and the selection stays on its records.
    store().setText(ids[4], CatalogStore::Field::Name, QStringLiteral("Zoo.tif"));
    window->syncNow();
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(shownNames(),
        (QStringList { QStringLiteral("Forest.bmp"), QStringLiteral("Harbor.png"), QStringLiteral("Poster.eps"),
            QStringLiteral("Sunset.jpg"), QStringLiteral("Zoo.tif") }));
    EXPECT_EQ(selectedRows(), (std::vector<int> { 1, 3 }));

    // A record cataloged joins at its place in the order, a deleted one leaves its row.
    const qint64 garden = host.frontCatalog().addRecord(QStringLiteral(R"(C:\Jobs\Garden.png)"));
    window->syncNow();
    EXPECT_EQ(model->rowOf(garden), 1);
    store().deleteRecord(ids[3]);
    window->syncNow();
    EXPECT_EQ(shownNames(),
        (QStringList { QStringLiteral("Forest.bmp"), QStringLiteral("Garden.png"), QStringLiteral("Harbor.png"),
            QStringLiteral("Sunset.jpg"), QStringLiteral("Zoo.tif") }));
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(resets.count(), 0);
    // Garden above them pushed Harbor to row 2 and Sunset to row 4; deleting Poster brought Sunset
    // back to row 3.
    EXPECT_EQ(selectedRows(), (std::vector<int> { 2, 3 }));
    EXPECT_EQ(selected(), (std::vector<qint64> { ids[1], ids[0] }));
    // What changed was read again, not the whole catalog.
    EXPECT_EQ(store().findIndex().fullLoads(), fullReads);

    // The records a find leaves show in the same order.
    const DispatchPtr catalog = object(host.application()->get(named("FrontCatalog")));
    // In the host's order Harbor comes before Garden, which was added later. The result shows
    // Garden first, so the sort is applied to the found records as well.
    catalog->call(named("Find"), { Variant(QStringLiteral("\tName\tends with\t.png")) });
    window->syncNow();
    EXPECT_EQ(shownNames(), (QStringList { QStringLiteral("Garden.png"), QStringLiteral("Harbor.png") }));
}

TEST_F(SortedWindowTest, SortedByCategoriesRowsFollowAssignmentsAndRenamedCategories)
{
    // The order by paths as shown: none, Places\Coast, Print, "Print, Places\Coast",
    // Seasons\Autumn.
    clickHeader(RecordModel::Categories); // Forest, Harbor, Cover, Poster, Sunset
    const qint64 print = *store().findCategoryPath(QStringLiteral("Print"));
    // Forest gets Print: it ties with Cover and goes first, as it does in the host's order.
    store().addRecordCategory(ids[2], print);
    window->syncNow();
    EXPECT_EQ(shownNames(),
        (QStringList { QStringLiteral("Harbor.png"), QStringLiteral("Forest.bmp"), QStringLiteral("Cover.tif"),
            QStringLiteral("Poster.eps"), QStringLiteral("Sunset.jpg") }));
    // A renamed category moves every record that has it.
    store().setCategoryName(print, QStringLiteral("Artwork"));
    window->syncNow();
    EXPECT_EQ(shownNames(),
        (QStringList { QStringLiteral("Forest.bmp"), QStringLiteral("Cover.tif"), QStringLiteral("Poster.eps"),
            QStringLiteral("Harbor.png"), QStringLiteral("Sunset.jpg") }));
}

// --- status values and users ----------------------------------------------------------------------------

// Presses OK in a dialog that shows, answering the message it may show; the message's text, if any.
QString pressOk(QDialog& dialog)
{
    // Shown, not run modal, so this function keeps control and the caller can look at the dialog's
    // state after OK.
    dialog.show();
    QString message;
    QTimer answer; // local: an answer left over must not close a later test's box
    answer.setSingleShot(true);
    // Looks for a message box alone; a cast that fails means no message came up, and the text
    // stays empty.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            message = box->text();
            box->accept();
        }
    });
    // Started before the click, because a message box would hold the click until it is closed.
    // Without a box the click simply returns, and the timer ends with this function.
    answer.start(0);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
    return message;
}

// OK pressed on the dialog: saved and closed without a message when `refusal` is empty, else a message that
// holds `refusal`, with the dialog still open.
void expectOkOutcome(QDialog& dialog, const QString& refusal)
{
    // The message is already answered when this returns, so what remains to check is whether the
    // dialog closed or stayed.
    const QString message = pressOk(dialog);
    if (refusal.isEmpty()) {
        // Compared with an empty string rather than tested as a boolean, so that an unexpected
        // message is printed in the failure.
        EXPECT_EQ(message, QString());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    } else {
        EXPECT_TRUE(message.contains(refusal)) << message.toStdString();
        EXPECT_TRUE(dialog.isVisible()) << "a refusal closed the dialog";
    }
}

TEST_F(WindowTest, StatusValueDialogSavesThroughTheCatalogAndRefusesWhatCouldNotBeToldApart)
{
    const struct
    {
        const char* what;
        QStringList before;
        // An index into `before`, the values the catalog starts with.
        int renamed; // -1: a new one
        QString typed;
        QString refusal; // empty: saved
        // All status names of the catalog after OK, in order. A refused case lists the same names
        // as `before`, so a partial write would show.
        QStringList after;
    } cases[] = {
        { "new", {}, -1, QStringLiteral("Approved"), {}, { QStringLiteral("Approved") } },
        { "new, taken in another case", { QStringLiteral("Approved") }, -1, QStringLiteral("approved"),
            QStringLiteral(R"(already has a status value "approved")"), { QStringLiteral("Approved") } },
        { "new, blank", { QStringLiteral("Approved") }, -1, QStringLiteral("  "), QStringLiteral("needs a name"),
            { QStringLiteral("Approved") } },
        { "renamed", { QStringLiteral("Draft"), QStringLiteral("Approved") }, 0, QStringLiteral("Final"), {},
            { QStringLiteral("Final"), QStringLiteral("Approved") } },
        { "renamed to another's name", { QStringLiteral("Draft"), QStringLiteral("Approved") }, 0,
            QStringLiteral("APPROVED"), QStringLiteral(R"("APPROVED")"),
            { QStringLiteral("Draft"), QStringLiteral("Approved") } },
        { "renamed in another case of its own", { QStringLiteral("Draft") }, 0, QStringLiteral("DRAFT"), {},
            { QStringLiteral("DRAFT") } },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a catalog of its own, named by a counter, so nothing left by one case
        // affects the next. Making it also brings it to the front, and so FrontCatalog below is
        // the right one.
        auto cat = host.catalog(QStringLiteral("Statuses%1").arg(++n));
        QList<qint64> before;
        for (const QString& name : c.before)
            before << cat.store().addStatusValue(name);
        const DispatchPtr catalog = object(host.application()->get(named("FrontCatalog")));
        // No value object means the dialog adds a new status value; otherwise it renames the one
        // given. The id is narrowed to 32 bits because that is how the automation call takes it.
        const DispatchPtr value = c.renamed < 0
            ? nullptr
            : object(object(catalog->get(named("StatusValues")))
                         ->call(named("ItemByID"), { Variant(qint32(before[c.renamed])) }));

        StatusValueDialog dialog(catalog, value);
        dialog.findChild<QLineEdit*>(QStringLiteral("txtName"))->setText(c.typed);
        // Names are compared without regard to case, but a value is not compared with itself:
        // "APPROVED" is refused while another value is "Approved", and "Draft" may become "DRAFT".
        expectOkOutcome(dialog, c.refusal);
        QStringList after;
        for (qint64 id : cat.store().statusValues())
            after << cat.store().statusName(id);
        EXPECT_EQ(after, c.after);
    }
}

TEST_F(WindowTest, UserDialogAddsAndSetsRightsThroughTheCatalogAndShowsWhatTheHostRefuses)
{
    const struct
    {
        const char* what;
        bool locked;
        bool editAnn; // else a new user named `typed`
        QString typed;
        // One digit for each right, so "58" means rights 5 and 8 and not a number.
        QString ticks; // the rights ticked when OK is pressed
        QString refusal; // empty: saved
        QStringList after; // name:rights
    } cases[] = {
        { "new", false, false, QStringLiteral("bob"), QStringLiteral("58"), {},
            { QStringLiteral("ann:4"), QStringLiteral("bob:58") } },
        { "new, taken in another case", false, false, QStringLiteral("ANN"), QStringLiteral("5"),
            QStringLiteral("already has a user ANN"), { QStringLiteral("ann:4") } },
        { "new, while the list is locked", true, false, QStringLiteral("bob"), {}, QStringLiteral(R"("bob")"),
            { QStringLiteral("ann:4") } },
        { "new, blank", false, false, QString(), {}, QStringLiteral("needs a name"), { QStringLiteral("ann:4") } },
        { "rights changed", false, true, {}, QStringLiteral("67"), {}, { QStringLiteral("ann:67") } },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto cat = host.catalog(QStringLiteral("Users%1").arg(++n));
        const qint64 ann = cat.store().addUser(QStringLiteral("ann"));
        // Ann starts with right 4. In the case that edits her, the ticks are "67", so the expected
        // "ann:67" also proves that clearing a box takes a right away.
        cat.store().setUserRight(ann, 4, true);
        // Logging has to be on before the dialog saves, or the log lines read at the end of the
        // case would have nothing to show.
        cat.store().setSetting(QStringLiteral("LoggingEnabled"), Variant(true));
        cat.store().setSetting(QStringLiteral("UserListLocked"), Variant(c.locked));
        const DispatchPtr catalog = object(host.application()->get(named("FrontCatalog")));
        // Items count from zero and Ann is the one user so far, so item 0 is she.
        const DispatchPtr user = c.editAnn
            ? object(object(catalog->get(named("Users")))->get(named("Item"), { Variant(qint32(0)) }))
            : nullptr;

        UserDialog dialog(catalog, user);
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("txtName"));
        EXPECT_EQ(name->isReadOnly(), c.editAnn) << "a user keeps its name";
        if (!c.editAnn)
            name->setText(c.typed);
        // Sets all five boxes, those to clear as well as those to tick, so the result does not
        // depend on what the dialog filled in.
        for (int right = 4; right <= 8; ++right)
            dialog.findChild<QCheckBox*>(QStringLiteral("chkRight%1").arg(right))
                ->setChecked(c.ticks.contains(QString::number(right)));
        expectOkOutcome(dialog, c.refusal);
        QStringList after;
        for (qint64 id : cat.store().users()) {
            QString rights;
            for (int right = 4; right <= 8; ++right)
                if (cat.store().userRight(id, right))
                    rights += QString::number(right);
            // Rights come out in ascending order after the name, as in "bob:58", which matches the
            // way the cases are written.
            after << cat.store().userName(id) + QLatin1Char(':') + rights;
        }
        EXPECT_EQ(after, c.after);
        // Through the catalog's members, so the catalog logs it as it logs a tool's call.
        if (!c.editAnn && c.refusal.isEmpty()) {
            EXPECT_TRUE(cat.store().logLines().join(QLatin1Char('\n')).contains(QLatin1String("User added: bob")));
        }
    }
}

TEST_F(WindowTest, TheSidePanelsButtonsOpenTheDialogsAndTheListsShowWhatWasSaved)
{
    auto* side = window->findChild<QTabWidget*>(QStringLiteral("tabSide"));
    ASSERT_NE(side, nullptr);
    const qint64 ann = store().addUser(QStringLiteral("ann"));
    window->syncNow();

    // Answers the dialog the button opens, which runs modal over the window.
    bool seen = false;
    // Must be called before the click that opens the dialog, since that click returns only when
    // the dialog has closed. The function to fill it in is copied into the timer's callback,
    // because answer() has returned by the time it runs.
    auto answer = [&](std::function<void(QDialog*)> fill) {
        seen = false;
        QTimer::singleShot(0, [&seen, fill] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            // With no dialog open, `seen` stays false and the check after the click reports it.
            if (!dialog)
                return;
            seen = true;
            fill(dialog);
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
        });
    };

    // The buttons lie on pages of this tab widget, and a click needs the page shown: 1 holds the
    // status values, 2 the users.
    side->setCurrentIndex(1);
    answer(
        [](QDialog* d) { d->findChild<QLineEdit*>(QStringLiteral("txtName"))->setText(QStringLiteral("Approved")); });
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cmdAddStatusValue")), Qt::LeftButton);
    EXPECT_TRUE(seen);
    ASSERT_EQ(store().statusValues().size(), 1);
    // No syncNow() in between: the list is refilled before the click returns, and the new value is
    // the current item.
    QTreeWidgetItem* current = window->statusValueList()->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(0), QStringLiteral("Approved"));

    side->setCurrentIndex(2);
    // Editing works on the current user, so one has to be chosen first.
    window->userList()->setCurrentItem(window->userList()->topLevelItem(0));
    answer([](QDialog* d) { d->findChild<QCheckBox*>(QStringLiteral("chkRight6"))->setChecked(true); });
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("cmdEditUser")), Qt::LeftButton);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(store().userRight(ann, 6));
    // Saving refills the list, and the user just edited has to be current again afterwards.
    ASSERT_NE(window->userList()->currentItem(), nullptr);
    EXPECT_EQ(window->userList()->currentItem()->text(3), QStringLiteral("\u2713")); // the column of Right6
}

// --- tools ----------------------------------------------------------------------------------------------

TEST(ToolPrograms, FoundNextToTheHostThenWhereBuiltThenOnPathElseMissing)
{
    // One folder for each place searched, so a path in the result tells which place it was found
    // in.
    QTemporaryDir hostDir, builtDir, pathDir;
    // Writes a small script and makes it executable for its owner. The permission is what makes
    // the file count as a program.
    auto program = [](const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    // This tool lies both next to the host and in the PATH folder, and the path kept here is the
    // one expected to win.
    const QString nextTo = program(QDir(hostDir.path()).filePath(QStringLiteral("RelinkMovedAssets")));
    program(QDir(pathDir.path()).filePath(QStringLiteral("RelinkMovedAssets")));
    const QString built = program(QDir(builtDir.path()).filePath(QStringLiteral("BatchClassifier")));
    const QString onPath = program(QDir(pathDir.path()).filePath(QStringLiteral("TodayTagger")));
    // Not executable: not a program.
    QFile(QDir(pathDir.path()).filePath(QStringLiteral("LinkLauncher"))).open(QIODevice::WriteOnly);

    // The second list gives the build path for the tool at the same position in the first. The
    // last argument has the form of PATH, with a folder that does not exist in front to show that
    // it is passed over.
    const QList<ToolProgram> tools
        = findToolPrograms({ QStringLiteral("RelinkMovedAssets"), QStringLiteral("BatchClassifier"),
                               QStringLiteral("TodayTagger"), QStringLiteral("LinkLauncher") },
            { QStringLiteral("/nonexistent/RelinkMovedAssets"), built, QStringLiteral("/nonexistent/TodayTagger"),
                QStringLiteral("/nonexistent/LinkLauncher") },
            hostDir.path(), QStringLiteral("/nonexistent:") + pathDir.path());
    ASSERT_EQ(tools.size(), 4);
    // By title, as a person looks for them.
    EXPECT_EQ(tools[0].title, QStringLiteral("Batch Classifier"));
    EXPECT_EQ(tools[0].path, built);
    EXPECT_EQ(tools[1].title, QStringLiteral("Link Launcher"));
    // A tool found nowhere still has its entry, with an empty path, so that it can be listed and
    // explained.
    EXPECT_TRUE(tools[1].path.isEmpty());
    EXPECT_EQ(tools[2].title, QStringLiteral("Relink Moved Assets"));
    EXPECT_EQ(tools[2].path, nextTo);
    EXPECT_EQ(tools[3].path, onPath);

    QString error;
    // Starting such an entry gives no process; the reason comes back through the last parameter.
    EXPECT_EQ(startTool(tools[1], QString(), error), nullptr);
    EXPECT_TRUE(error.contains(QLatin1String("Link Launcher is not built"))) << error.toStdString();

    // The runtime directory travels to the tool in its environment. It tells the tool where to
    // find the host that started it.
    const QProcessEnvironment env = toolEnvironment(QStringLiteral("/tmp/some-runtime"));
    EXPECT_EQ(env.value(QStringLiteral("VELMORA_RUNTIME_DIR")), QStringLiteral("/tmp/some-runtime"));
}

TEST_F(WindowTest, EveryToolOfTheSuiteIsInTheToolsMenu)
{
    // Without this check an empty list would pass the loop below unnoticed.
    ASSERT_FALSE(window->tools().isEmpty());
    for (const ToolProgram& tool : window->tools()) {
        QAction* action = window->toolAction(tool.program);
        ASSERT_NE(action, nullptr) << tool.program.toStdString();
        // The ampersand marks the access key in the text and is not part of the title.
        EXPECT_EQ(action->text().remove(u'&'), tool.title);
        // Everything is built in the test's build tree.
        EXPECT_TRUE(action->isEnabled()) << tool.program.toStdString();
    }
}

#ifdef BATCHCLASSIFIER_BINARY
TEST_F(WindowTest, BatchClassifierFromTheToolsMenuClassifiesWhatWasClickedAndTheWindowShowsIt)
{
    // A directory of this test's own, so the tool finds the endpoint opened here and not that of a
    // host running for somebody on the same machine.
    QTemporaryDir runtime;
    // The endpoint has to be listening before the tool starts. The window is then built anew with
    // the same runtime path, since the fixture's window was given none to pass on.
    automation::Endpoint endpoint([this] { return host.application(); });
    endpoint.listen(automation::runtimeDirectory(runtime.path()), automation::kApplicationProgId);
    window = std::make_unique<CatalogWindow>(host.host(), runtime.path());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    clickRecord(1);
    clickRecord(3, Qt::ControlModifier);
    // Autumn first and Print second: the tool assigns them in that order, and it is the order of
    // the text expected below.
    clickCategory(QStringLiteral(R"(Seasons\Autumn)"));
    clickCategory(QStringLiteral("Print"), Qt::ControlModifier);
    QAction* classifier = window->toolAction(QStringLiteral("BatchClassifier"));
    ASSERT_NE(classifier, nullptr);
    ASSERT_TRUE(classifier->isEnabled());
    // Starts a separate process and returns at once. The work happens during the waits below,
    // whose event loop also runs the window's timer, so no syncNow() is needed.
    classifier->trigger();

    // The tool's calls are answered by this thread's loop while the test waits, as the host's are.
    const QString both = QStringLiteral(R"(Seasons\Autumn, Print)");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return shown(ids[1], RecordModel::Categories) == both && shown(ids[3], RecordModel::Categories) == both;
        },
        60000))
        << shown(ids[1], RecordModel::Categories).toStdString();
    // A record that was not clicked has to stay without categories.
    EXPECT_EQ(shown(ids[0], RecordModel::Categories), QString());
    // The tool is gone again once it is done: its connection closes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return endpoint.connectionCount() == 0; }, 30000));
}
#endif

#ifdef LOOKALIKESEARCH_BINARY
TEST_F(WindowTest, LookalikeSearchFromTheToolsMenuMakesTheWindowShowTheRecordsFound)
{
    // Two copies of one picture and a different picture beside the five plain records.
    CatalogBuilder cat = host.frontCatalog();
    const QImage bay = InProcessHost::testPicture(1, QSize(128, 96));
    const qint64 original = cat.addRecord({ .asset = QStringLiteral(R"(C:\Jobs\Bay.png)"), .thumbnail = bay });
    // The same picture at half the width and height, so the search has to match by looks and not
    // by equal size or bytes.
    const qint64 copy
        = cat.addRecord({ .asset = QStringLiteral(R"(C:\Jobs\Bay small.png)"), .thumbnail = bay.scaled(64, 48) });
    cat.addRecord({ .asset = QStringLiteral(R"(C:\Jobs\Field.png)"),
        .thumbnail = InProcessHost::testPicture(2, QSize(128, 96)) });
    QTemporaryDir runtime;
    automation::Endpoint endpoint([this] { return host.application(); });
    endpoint.listen(automation::runtimeDirectory(runtime.path()), automation::kApplicationProgId);
    window = std::make_unique<CatalogWindow>(host.host(), runtime.path());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The five records of the fixture and the three added here.
    ASSERT_EQ(window->recordModel()->rowCount(), 8);

    clickRecord(window->recordModel()->rowOf(original));
    QAction* search = window->toolAction(QStringLiteral("LookalikeSearch"));
    ASSERT_TRUE(search && search->isEnabled());
    search->trigger();

    // Two rows are the original and its copy; the different picture and the records without one
    // are gone. On a timeout the names still shown are printed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->recordModel()->rowCount() == 2; }, 60000))
        << shownNames().join(QLatin1String(", ")).toStdString();
    EXPECT_EQ(shownNames(), (QStringList { QStringLiteral("Bay.png"), QStringLiteral("Bay small.png") }));
    EXPECT_NE(window->recordModel()->rowOf(copy), -1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return endpoint.connectionCount() == 0; }, 30000));
}
#endif

// --- what a find leaves selected, and who made it ----------------------------------------------------------

TEST_F(WindowTest, AFindKeepsSelectedOnlyTheRecordsItShowsInTheOrderTheyWereSelected)
{
    // Whoever runs the find, the window or a client: a record that is not shown is not selected.
    const DispatchPtr catalog = host.application()->get(named("FrontCatalog")).toObject();
    struct Case
    {
        const char* who;
        std::function<void()> find;
    };
    const Case cases[] = {
        { "a client",
            [&] { catalog->call(named("Find"), { Variant(QStringLiteral("\tName\tdoes not contain\tForest")) }); } },
        { "the find bar",
            [&] {
                window->findBar()->setConditions({ { QString(), QStringLiteral("Name"),
                    QStringLiteral("does not contain"), QStringLiteral("Forest") } });
                QTest::mouseClick(
                    window->findBar()->findChild<QPushButton*>(QStringLiteral("cmdFind")), Qt::LeftButton);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        // Undoes the find of the case before, so each case starts from all five rows.
        catalog->call(named("ShowAllRecords"));
        // Poster, Forest, Sunset: in the order a person clicked them, not in the rows' order.
        store().setSelectedRecords({ ids[3], ids[2], ids[0] });
        window->syncNow();
        c.find();
        window->syncNow();
        // Forest drops out and Poster still comes before Sunset. Row order would have put Sunset
        // first.
        EXPECT_EQ(selected(), (std::vector<qint64> { ids[3], ids[0] }));
        const DispatchPtr chosen = catalog->get(named("SelectedRecords")).toObject();
        ASSERT_EQ(chosen->get(named("Count")).toInt(), 2);
        // Items count from zero. The first is the first record clicked, which is where a tool
        // walking the selection would begin.
        EXPECT_EQ(chosen->call(named("Item"), { Variant(0) }).toObject()->get(named("RecordID")).toInt(), ids[3]);
        // The window shows just that, and its status bar counts just that.
        std::vector<int> rows { window->recordModel()->rowOf(ids[0]), window->recordModel()->rowOf(ids[3]) };
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(selectedRows(), rows);
        EXPECT_EQ(window->recordModel()->rowOf(ids[2]), -1);
    }
}

// Between a client's change and the window's next look the rows are those of before: what the person selects there
// in that moment (ctrl+A pressed as a tool's Find lands) is taken only where it is still shown, so no tool can act
// on a record the window no longer lists, and the next look shows the rows and the selection as the host has them.
TEST_F(WindowTest, WhatThePersonSelectsInRowsAClientHasJustReplacedCountsOnlyWhereItIsStillShown)
{
    const DispatchPtr catalog = host.application()->get(named("FrontCatalog")).toObject();
    struct Case
    {
        const char* what;
        std::function<void()> change;
        // Written by ascending id, because the selection is sorted before it is compared.
        std::vector<qint64> stillShown;
    };
    const Case cases[] = {
        { "a client's Find",
            [&] { catalog->call(named("Find"), { Variant(QStringLiteral("\tName\tends with\t.png")) }); }, { ids[1] } },
        { "a client deleting records",
            [&] {
                store().deleteRecord(ids[0]);
                store().deleteRecord(ids[4]);
            },
            { ids[1], ids[2], ids[3] } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->syncNow();
        // Checks the starting point: window and host agree before the change, so any difference
        // later comes from the change itself.
        ASSERT_EQ(window->recordModel()->rowCount(), int(store().currentRecords().size()));
        const int rowsBefore = window->recordModel()->rowCount();
        // Deliberately no syncNow() afterwards: the rows have to be out of date when the key
        // arrives.
        c.change();
        // The person's ctrl+A, on the rows the window still lists.
        window->detailView()->setFocus();
        QTest::keyClick(window->detailView(), Qt::Key_A, Qt::ControlModifier);
        // Guards the test itself. If the window had already caught up, the key would have met the
        // new rows and the case would prove nothing.
        ASSERT_EQ(int(selectedRows().size()), rowsBefore) << "the rows followed before the key; nothing was tried";
        std::vector<qint64> chosen = selected();
        // Which records were taken matters here, not their order.
        std::sort(chosen.begin(), chosen.end());
        EXPECT_EQ(chosen, c.stillShown);

        window->syncNow();
        std::vector<int> rows;
        for (qint64 id : c.stillShown)
            rows.push_back(window->recordModel()->rowOf(id));
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(selectedRows(), rows);
        EXPECT_EQ(window->recordModel()->rowCount(), int(c.stillShown.size()));
        // Brings all records back after the Find. Deletions cannot be undone this way, so the
        // deleting case has to stay the last.
        catalog->call(named("ShowAllRecords"));
    }
}

TEST_F(WindowTest, AClientsFindIsSaidInTheFindBarUntilThePersonSearchesAgain)
{
    FindBar* bar = window->findBar();
    auto* notice = bar->findChild<QLabel*>(QStringLiteral("lblClientFind"));
    auto* value = bar->findChild<QLineEdit*>(QStringLiteral("txtValue"));
    ASSERT_TRUE(notice && value);
    // This text also serves the end of the test: it must still be in the field after several finds
    // made by clients.
    bar->setConditions({ { QString(), QStringLiteral("Name"), QStringLiteral("contains"), QStringLiteral("sunset") } });
    QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("cmdFind")), Qt::LeftButton);
    window->syncNow();
    // The window's own find: the bar's lines say what is shown.
    EXPECT_FALSE(bar->showsClientFind());
    EXPECT_TRUE(value->isVisible());

    const DispatchPtr catalog = host.application()->get(named("FrontCatalog")).toObject();
    // Two lines joined by "or": Harbor ends with .png and Poster with .eps, hence the "2 records"
    // below.
    catalog->call(named("Find"), { Variant(QStringLiteral("\tName\tends with\t.png\ror\tName\tends with\t.eps")) });
    window->syncNow();
    EXPECT_TRUE(bar->showsClientFind());
    // The notice is rich text with a link in it, so it is turned into plain text before comparing
    // the words.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(notice->text()).toPlainText(),
        QStringLiteral("2 records found by a tool \u2014 Show All"));
    EXPECT_FALSE(value->isVisible()) << "the lines still show a query the rows do not match";

    // Show All from the notice's link.
    emit notice->linkActivated(QStringLiteral("showall"));
    window->syncNow();
    EXPECT_TRUE(store().showsAllRecords());
    EXPECT_FALSE(bar->showsClientFind());

    // One record found by a client, then the person searching again (Ctrl+F) gets the lines back.
    catalog->call(named("Find"), { Variant(QStringLiteral("\tName\tis\tHarbor.png")) });
    window->syncNow();
    EXPECT_EQ(QTextDocumentFragment::fromHtml(notice->text()).toPlainText(),
        QStringLiteral("1 record found by a tool \u2014 Show All"));
    window->activateWindow();
    // The shortcut and the focus checks need an active window; without the wait they could run
    // before the window system has made it so.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(bar->showsClientFind());
    EXPECT_TRUE(value->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), value);
    // The person's own text has survived the clients' finds and is selected, so typing replaces
    // it.
    EXPECT_EQ(value->selectedText(), QStringLiteral("sunset"));
    // A client's Show All leaves nothing to explain either.
    catalog->call(named("Find"), { Variant(QStringLiteral("\tName\tis\tHarbor.png")) });
    window->syncNow();
    ASSERT_TRUE(bar->showsClientFind());
    catalog->call(named("ShowAllRecords"));
    window->syncNow();
    EXPECT_FALSE(bar->showsClientFind());
}

// --- the keyboard and the words -----------------------------------------------------------------------------

TEST_F(WindowTest, TabGoesThroughTheFindBarAsItReads)
{
    FindBar* bar = window->findBar();
    bar->addLine();
    QCoreApplication::processEvents(); // a widget added to a shown window shows from the event loop
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The fields come in the order the lines were added, so values[0] belongs to the first line.
    const QList<QLineEdit*> values = bar->findChildren<QLineEdit*>(QStringLiteral("txtValue"));
    ASSERT_EQ(values.size(), 2);
    // Ctrl+F puts the cursor in the first value.
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), values[0]);

    // From there: the second line left to right, then the buttons under the lines, left to right.
    QList<QWidget*> expected;
    // Collects the line's own widgets in the order they were created and keeps those that are
    // visible and take focus by Tab. The expected order therefore rests on the line creating its
    // widgets from left to right.
    for (QWidget* w : values[1]->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus))
            expected << w;
    ASSERT_EQ(expected.size(), 5); // connector, field, operator, value, remove
    for (const char* name : { "cmdAddLine", "chkNarrow", "cmdFind", "cmdShowAll" })
        expected << bar->findChild<QWidget*>(QString::fromLatin1(name));
    QList<QWidget*> visited;
    QStringList names;
    // One Tab for each expected widget, nine in all, starting from the first line's value. Each
    // key goes to the widget that has the focus at that moment, so a wrong step shows in all that
    // follow.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
        // Class and object name for the failure text, as pointers would say nothing.
        names << (visited.last()
                ? QString::fromLatin1(visited.last()->metaObject()->className()) + u':' + visited.last()->objectName()
                : QStringLiteral("(none)"));
    }
    EXPECT_EQ(visited, expected) << names.join(QLatin1String(", ")).toStdString();
}

TEST_F(WindowTest, EveryMenuEntryHasAnAccessKeyOfItsOwn)
{
    for (QAction* top : window->menuBar()->actions()) {
        QMenu* menu = top->menu();
        ASSERT_NE(menu, nullptr);
        SCOPED_TRACE(top->text().toStdString());
        // The menu titles are checked for having an access key, not for having different ones.
        EXPECT_TRUE(top->text().contains(u'&'));
        // Starts empty for each menu: the same key may serve in two menus, since just one is open
        // at a time.
        QString keys;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            const QString text = action->text();
            const qsizetype amp = text.indexOf(u'&');
            ASSERT_GE(amp, 0) << text.toStdString() << " has no access key";
            // An ampersand at the very end would mark no letter.
            ASSERT_LT(amp + 1, text.size());
            const QChar key = text.at(amp + 1).toLower();
            // A key is shared only when every letter of the entry is taken already.
            if (keys.contains(key)) {
                // Example: if S is taken, "Save" may use S again only when A, V and E are taken
                // too. Characters that are not letters are left out of account.
                const QString letters = QString(text).remove(u'&');
                for (const QChar c : letters) {
                    EXPECT_TRUE(!c.isLetter() || keys.contains(c.toLower()))
                        << text.toStdString() << " shares its key though " << QString(c).toStdString() << " is free";
                }
            }
            keys += key;
        }
    }
}

TEST_F(WindowTest, ToolsSayWhatTheyDoAndTheStatusBarSaysHowAStartedToolEnded)
{
    for (const ToolProgram& tool : window->tools()) {
        QAction* action = window->toolAction(tool.program);
        ASSERT_NE(action, nullptr);
        EXPECT_FALSE(tool.comment.isEmpty()) << tool.program.toStdString();
        EXPECT_TRUE(action->statusTip().startsWith(tool.comment)) << action->statusTip().toStdString();
        // A slash would mean that a file path had got into the hint.
        EXPECT_FALSE(action->statusTip().contains(u'/')) << action->statusTip().toStdString();
    }

    QTemporaryDir dir;
    // Writes an executable shell script with the given body and gives its path. The cases use the
    // same file name, so each one overwrites the script of the case before.
    auto script = [&](const char* name, const QByteArray& body) {
        const QString path = QDir(dir.path()).filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body + "\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    };
    struct Case
    {
        const char* title;
        QByteArray body;
        QString said;
    };
    // The three ways a process can end: normally, with an exit code other than zero, and by a
    // signal. In the last one the shell sends SIGTERM, number 15, to itself.
    const Case cases[] = {
        { "Batch Classifier", "exit 0", QStringLiteral("Batch Classifier finished") },
        { "Purge Plate Sets", "exit 3", QStringLiteral("Purge Plate Sets ended with an error (exit code 3)") },
        { "Satellite", "kill -TERM $$", QStringLiteral("Satellite was ended by signal 15") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const ToolProgram tool { QStringLiteral("Tool"), QString::fromLatin1(c.title), script("tool", c.body), {} };
        window->launchTool(tool);
        // Each message begins with the tool's title, so the message left by the case before cannot
        // satisfy this wait. It also means the script has ended before the next case overwrites
        // it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->statusBar()->currentMessage() == c.said; }, 30000))
            << window->statusBar()->currentMessage().toStdString();
    }
}

TEST_F(WindowTest, SettingsShowLabelsPeopleReadAndChoicesWhereValuesHaveNames)
{
    HostModel& model = host.host().model();
    SettingsDialog options(
        QStringLiteral("Cataloging Options"), catalogingOptionDefs(),
        [&model](const QString& name) { return model.option(name); },
        [&model](const QString& name, const Variant& value) { model.setOption(name, value); });
    auto* action = options.findChild<QComboBox*>(QStringLiteral("CatalogingAction"));
    auto* color = options.findChild<QComboBox*>(QStringLiteral("ColorThumbnailQuality"));
    ASSERT_TRUE(action && color);
    EXPECT_EQ(action->count(), 2);
    EXPECT_EQ(color->currentText(), QStringLiteral("Normal (128 pixels)"));
    action->setCurrentIndex(1);
    // Chosen by the value stored with the entry, so the test does not depend on its position in
    // the list.
    color->setCurrentIndex(color->findData(2));
    // Every field has a label a person reads, and the automation name in its tooltip.
    for (QLabel* label : options.findChildren<QLabel*>()) {
        // A field's label has its input widget as buddy; a label without one belongs to no field.
        if (!label->buddy())
            continue;
        EXPECT_EQ(label->toolTip(), label->buddy()->objectName());
        // Catches a setting for which nobody wrote a label, where the automation name would be
        // shown instead. A label also needs a space, so one run-together word does not pass.
        EXPECT_NE(label->text(), label->buddy()->objectName()) << label->text().toStdString();
        EXPECT_TRUE(label->text().contains(u' ')) << label->text().toStdString();
    }
    options.accept();
    EXPECT_EQ(model.option(QStringLiteral("CatalogingAction")).toInt(), 1);
    EXPECT_EQ(model.option(QStringLiteral("ColorThumbnailQuality")).toInt(), 2);

    // A value no name covers, written by a client, stays as it is.
    model.setOption(QStringLiteral("GrayscaleThumbnailQuality"), Variant(qint16(7)));
    SettingsDialog again(
        QStringLiteral("Cataloging Options"), catalogingOptionDefs(),
        [&model](const QString& name) { return model.option(name); },
        [&model](const QString& name, const Variant& value) { model.setOption(name, value); });
    auto* gray = again.findChild<QComboBox*>(QStringLiteral("GrayscaleThumbnailQuality"));
    ASSERT_NE(gray, nullptr);
    EXPECT_EQ(gray->currentData().toInt(), 7);
    // Nothing was changed in this dialog, so pressing OK must not replace 7 by one of the named
    // choices.
    again.accept();
    EXPECT_EQ(model.option(QStringLiteral("GrayscaleThumbnailQuality")).toInt(), 7);
    EXPECT_EQ(SettingsDialog::labelOf(QStringLiteral("SaveChangesImmediately")),
        QStringLiteral("Save each change immediately"));
}

TEST_F(WindowTest, TheFindValueKeepsRoomAt1024By768WithATwelvePointFont)
{
    const QFont before = QApplication::font();
    QFont large = before;
    large.setPointSize(12);
    QApplication::setFont(large);
    // The font belongs to the whole application. The guard puts it back even when an assertion
    // leaves the test early, or later tests would be laid out with the large font.
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    // Made after the font is set, so the whole layout is worked out with the large letters.
    window = std::make_unique<CatalogWindow>(host.host(), QString());
    window->resize(1024, 768);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto* value = window->findBar()->findChild<QLineEdit*>(QStringLiteral("txtValue"));
    ASSERT_NE(value, nullptr);
    // To look at it: VELMORA_WINDOW_SHOT=/path/shot.png (the window as it draws itself).
    if (const QString shot = qEnvironmentVariable("VELMORA_WINDOW_SHOT"); !shot.isEmpty()) {
        EXPECT_TRUE(window->grab().save(shot));
    }
    // The width needed is counted in average letters of the field's own font, so the check means
    // the same on any system: room for at least twenty.
    const int letters = value->fontMetrics().averageCharWidth();
    EXPECT_GE(value->width(), letters * 20) << value->width() << " px";
    // The side panel's tabs all show, none cut or scrolled away.
    auto* side = window->findChild<QTabWidget*>(QStringLiteral("tabSide"));
    ASSERT_NE(side, nullptr);
    for (int i = 0; i < side->count(); ++i)
        EXPECT_LE(side->tabBar()->tabRect(i).right(), side->tabBar()->width()) << side->tabText(i).toStdString();
    // Nothing of the bar lies past the window's right edge.
    for (QWidget* w : window->findBar()->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        // Positions inside the bar are relative to the parent widget; mapping them to the window
        // makes them comparable with its width.
        const QRect inWindow(w->mapTo(window.get(), QPoint(0, 0)), w->size());
        EXPECT_LE(inWindow.right(), window->width()) << w->objectName().toStdString();
    }
}

TEST_F(WindowTest, TwoTreesOfTheSameNamesTellApartByTheirRecordCounts)
{
    CatalogBuilder cat = host.frontCatalog();
    // The same outline imported twice: two "Trips\Coast", the first one with records.
    const qint64 trips1 = cat.addCategory(QStringLiteral("Trips"));
    // addCategory() makes a new category even where the name is taken, which gives the two equal
    // paths this test needs.
    const qint64 coast1 = cat.addCategory(QStringLiteral("Coast"), trips1);
    const qint64 trips2 = cat.addCategory(QStringLiteral("Trips"));
    const qint64 coast2 = cat.addCategory(QStringLiteral("Coast"), trips2);
    store().addRecordCategory(ids[0], coast1);
    store().addRecordCategory(ids[1], coast1);
    store().addRecordCategory(ids[1], trips1);
    window->syncNow();
    // Looks for the id stored with the item, because path and tooltip are the same for both trees.
    // The second column holds the count.
    auto countOf = [&](qint64 id) {
        for (QTreeWidgetItemIterator it(window->categoryTree()); *it; ++it)
            if ((*it)->data(0, Qt::UserRole + 1).toLongLong() == id)
                return (*it)->text(1);
        return QStringLiteral("(not in the tree)");
    };
    EXPECT_EQ(countOf(coast1), QStringLiteral("2"));
    // A count covers the records assigned to the category itself. Trips has one of its own; the
    // two in Coast below it are not added.
    EXPECT_EQ(countOf(trips1), QStringLiteral("1"));
    EXPECT_EQ(countOf(coast2), QStringLiteral("0"));
    EXPECT_EQ(countOf(trips2), QStringLiteral("0"));
    // A client's assignment and a deletion show on the next look.
    store().addRecordCategory(ids[2], coast2);
    window->syncNow();
    EXPECT_EQ(countOf(coast2), QStringLiteral("1"));
    // Deleted by way of the automation objects, as a tool would do it. The record was one of the
    // two in the first Coast, so its count goes from 2 to 1.
    host.application()
        ->get(named("FrontCatalog"))
        .toObject()
        ->get(named("Records"))
        .toObject()
        ->call(named("ItemByID"), { Variant(qint32(ids[0])) })
        .toObject()
        ->call(named("Delete"));
    window->syncNow();
    EXPECT_EQ(countOf(coast1), QStringLiteral("1"));
}

// --- the File menu through the dialogs service ----------------------------------------------------------

class ScriptedWindowTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Replaces the window of the base fixture with one that asks through `dialogs`. A test
        // queues its answers first, then triggers the entry, and can afterwards read what was
        // asked.
        window = std::make_unique<CatalogWindow>(host.host(), QString(), dialogs);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Every box had its answer and every answer its box.
    void TearDown() override
    {
        window.reset(); // before the dialogs it asks through
        for (const QString& line : dialogs.unexpected())
            ADD_FAILURE() << line.toStdString();
        for (const QString& line : dialogs.leftover())
            ADD_FAILURE() << "queued but never shown: " << line.toStdString();
    }

    // Finds an entry by the start of its text, without the access key mark, so that what follows
    // the words does not matter. When nothing fits it records a failure and gives null.
    QAction* fileEntry(const QString& startsWith)
    {
        for (QAction* top : window->menuBar()->actions())
            if (top->menu() && top->menu()->objectName() == QLatin1String("mnuFile"))
                for (QAction* a : top->menu()->actions())
                    if (a->text().remove(u'&').startsWith(startsWith))
                        return a;
        ADD_FAILURE() << "no File entry " << startsWith.toStdString();
        return nullptr;
    }

    QStringList catalogNames()
    {
        QStringList names;
        for (int i = 0; i < window->catalogTabs()->count(); ++i)
            names << window->catalogTabs()->tabText(i);
        return names;
    }

    // This member belongs to the derived fixture and would be destroyed before the base's window,
    // which is why TearDown() lets go of the window itself.
    platform::ScriptedDialogs dialogs;
};

TEST_F(ScriptedWindowTest, EachFileEntryWorksThroughTheDialogs)
{
    QTemporaryDir place;
    // Here `named` is a path and hides the helper function of that name used in the other tests.
    const QString named = QDir(place.path()).filePath(QStringLiteral("Archive"));

    // New Catalog: a name without an extension gets the catalogs' own.
    dialogs.expectFileDialog(named);
    // The answer was queued before this because the entry asks during the trigger; when it
    // returns, the dialog is answered and the catalog made.
    fileEntry(QStringLiteral("New Catalog"))->trigger();
    EXPECT_TRUE(QFileInfo::exists(named + QStringLiteral(".vcat")));
    EXPECT_EQ(host.store()->path(), named + QStringLiteral(".vcat"));
    EXPECT_EQ(catalogNames(), (QStringList { QStringLiteral("Photos"), QStringLiteral("Archive") }));
    ASSERT_FALSE(dialogs.shown().isEmpty());
    const platform::FileDialog asked = dialogs.shown().last().fileDialog;
    EXPECT_EQ(asked.mode, platform::FileDialog::Mode::Save);
    EXPECT_EQ(asked.title, QStringLiteral("New Catalog"));
    // The person picks a file on this machine's disk, so the dialog has to work with native paths
    // and not with the drive letters the catalogs use.
    EXPECT_TRUE(asked.nativePaths);
    EXPECT_EQ(asked.owner, window.get());

    // Close Catalog closes the front one; Open Catalog brings it back.
    fileEntry(QStringLiteral("Close Catalog"))->trigger();
    EXPECT_EQ(catalogNames(), (QStringList { QStringLiteral("Photos") }));
    dialogs.expectFileDialog(named + QStringLiteral(".vcat"));
    fileEntry(QStringLiteral("Open Catalog"))->trigger();
    EXPECT_EQ(catalogNames(), (QStringList { QStringLiteral("Photos"), QStringLiteral("Archive") }));
    EXPECT_EQ(dialogs.shown().last().fileDialog.mode, platform::FileDialog::Mode::Open);

    // A file that is not a catalog: a warning that names it, and nothing opens.
    const QString notCatalog = QDir(place.path()).filePath(QStringLiteral("notes.txt"));
    QFile text(notCatalog);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a catalog\n");
    text.close();
    // Two answers for one action, used up in this order: the file chosen, then the warning about
    // it.
    dialogs.expectFileDialog(notCatalog).expectMessageBox(platform::Answer::OK);
    fileEntry(QStringLiteral("Open Catalog"))->trigger();
    const platform::MessageBox refused = dialogs.shown().last().messageBox;
    EXPECT_EQ(refused.icon, platform::Icon::Exclamation);
    EXPECT_TRUE(refused.text.contains(notCatalog)) << refused.text.toStdString();
    EXPECT_EQ(catalogNames().size(), 2);

    // Cancelling changes nothing.
    dialogs.expectFileDialogCancel();
    fileEntry(QStringLiteral("New Catalog"))->trigger();
    EXPECT_EQ(catalogNames().size(), 2);

    // Catalog Files (two files, as the dialog gives several) and Catalog a Folder, into the front catalog.
    host.writePicture(QStringLiteral(R"(C:\In\One.png)"), InProcessHost::testPicture(1, QSize(32, 32)));
    host.writePicture(QStringLiteral(R"(C:\In\Two.png)"), InProcessHost::testPicture(2, QSize(32, 32)));
    host.writePicture(QStringLiteral(R"(C:\Folder\Three.png)"), InProcessHost::testPicture(3, QSize(32, 32)));
    const QString in = host.nativePath(QStringLiteral(R"(C:\In)"));
    // Several chosen files come back as one string: the folder, then each name, with a null
    // character between them. The nulls are added one by one because a literal would end at the
    // first.
    dialogs.expectFileDialog(in + QChar(u'\0') + QStringLiteral("One.png") + QChar(u'\0') + QStringLiteral("Two.png"));
    fileEntry(QStringLiteral("Catalog Files"))->trigger();
    // Cataloging goes on after the trigger returns, and cataloging() is set while it runs. The
    // wait has to end before the next entry is used.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->cataloging(); }, 30000));
    EXPECT_EQ(dialogs.shown().last().fileDialog.flags & platform::FileDialog::AllowMultiSelect,
        platform::FileDialog::AllowMultiSelect);
    dialogs.expectFileDialog(host.nativePath(QStringLiteral(R"(C:\Folder)")));
    fileEntry(QStringLiteral("Catalog a Folder"))->trigger();
    EXPECT_EQ(dialogs.shown().last().fileDialog.mode, platform::FileDialog::Mode::Folder);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->cataloging(); }, 30000));
    window->syncNow();
    // Archive was opened last and is in front. It was empty, so it now has just the two files and
    // the one from the folder.
    EXPECT_EQ(shownNames(),
        (QStringList { QStringLiteral("One.png"), QStringLiteral("Two.png"), QStringLiteral("Three.png") }));
}

TEST_F(ScriptedWindowTest, AValueTheHostRefusesInTheSettingsIsAWarningNamingItAndTheFormStaysOpen)
{
    QAction* settings = fileEntry(QStringLiteral("Catalog Settings"));
    ASSERT_NE(settings, nullptr);
    dialogs.expectMessageBox(platform::Answer::OK);
    bool stayedOpen = false;
    // Queued before the trigger, since the settings form runs modal inside it. An assertion
    // failing in here leaves the callback, not the test.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<SettingsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        // Text that is not valid UTF-16 (a lone surrogate) is refused by the host.
        form->findChild<QLineEdit*>(QStringLiteral("LogFileName"))->setText(QString(QChar(0xD800)));
        form->accept();
        // Noted before the form is rejected, since rejecting hides it. The rejection is also what
        // ends the modal run and lets the trigger return.
        stayedOpen = form->isVisible();
        form->reject();
    });
    settings->trigger();
    EXPECT_TRUE(stayedOpen);
    ASSERT_FALSE(dialogs.shown().isEmpty());
    const platform::MessageBox said = dialogs.shown().last().messageBox;
    EXPECT_EQ(said.icon, platform::Icon::Exclamation);
    EXPECT_TRUE(said.text.contains(QLatin1String("Log file (LogFileName)"))) << said.text.toStdString();
}

TEST_F(ScriptedWindowTest, AFolderOutsideTheDriveMapIsSaidToBeOutsideIt)
{
    QTemporaryDir elsewhere;
    QFile picture(QDir(elsewhere.path()).filePath(QStringLiteral("Stray.png")));
    // A real picture in the folder, so the refusal comes from where the folder lies and not from
    // its being empty.
    ASSERT_TRUE(InProcessHost::testPicture(4, QSize(16, 16)).save(picture.fileName(), "PNG"));
    dialogs.expectFileDialog(elsewhere.path()).expectMessageBox(platform::Answer::OK);
    fileEntry(QStringLiteral("Catalog a Folder"))->trigger();
    // Null means that no cataloging was started, so there is nothing to wait for.
    EXPECT_EQ(window->cataloging(), nullptr);
    const platform::MessageBox said = dialogs.shown().last().messageBox;
    EXPECT_EQ(said.icon, platform::Icon::Exclamation);
    EXPECT_TRUE(said.text.contains(QLatin1String("lies outside the drive map"))) << said.text.toStdString();
    EXPECT_TRUE(said.text.contains(QDir(elsewhere.path()).absolutePath())) << said.text.toStdString();
    // The message also lists the places that would work, so the person can see where to put the
    // folder.
    for (const char* root : { "C:", "D:", "E:", R"(\\server\share)" })
        EXPECT_TRUE(said.text.contains(QString::fromLatin1(root), Qt::CaseInsensitive)) << root;
    EXPECT_EQ(shownNames().size(), 5);
}

} // namespace
} // namespace velmora::host::test
