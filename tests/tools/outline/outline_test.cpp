/*
 * Drives the Outline Loader window by calling its start handler and checks how leading tabs in a
 * text file become nested categories in an in-process host. A test opens a catalog, queues the
 * file dialog's answer and any message box, and then starts the import, which returns when it has
 * finished, stopped or been refused. Results are read from two sides: tree() walks the host's
 * store for what exists, and categoryCalls() filters the recorded calls for how it was made. The
 * label, the list, the cursor and the start button show the state in which the window is left.
 */
#include "outline/OutlineLoader/frmmain.h"

#include "support/controls.h"
#include "support/nonregularfiles.h"
#include "support/toolfixture.h"

#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

using namespace velmora;
using outline::frmMain;
using platform::Answer;
using platform::Icon;
using velmora::testing::NonRegularFilesIn;

namespace {

// The same path is spelled out in the expected failure texts below, so a change here must be made
// there too.
const QString kOutline = QStringLiteral("C:\\Outlines\\outline.txt");
const QString kDone = QStringLiteral("Import is done!");

// Reads the literals as UTF-8, so a name such as "Caf\xC3\xA9" compares as four characters, not
// five.
QStringList strings(const std::vector<const char*>& texts)
{
    QStringList out;
    for (const char* t : texts)
        out << QString::fromUtf8(t);
    return out;
}

class OutlineTest : public velmora::testing::ToolFixture
{
protected:
    // Each call gives a new window whose label is still empty. The failure tests rely on that when
    // they check that no text was set.
    std::unique_ptr<frmMain> window() { return std::make_unique<frmMain>(services()); }

    // Writes the outline and queues it as the file dialog's answer.
    void chooseOutline(const QByteArray& bytes)
    {
        host.writeFile(kOutline, bytes);
        dialogs.expectFileDialog(kOutline);
    }

    // Every category of the front catalog as its path, in tree order (parents before children, in order made).
    QStringList tree()
    {
        QStringList out;
        const auto store = host.store();
        // A stack in place of recursion. Siblings are pushed last to first so that the first is
        // popped next: with A (children A1, A2) and B, the stack holds B, A; popping A pushes A2,
        // A1, and the result is A, A1, A2, B.
        std::vector<qint64> pending;
        const QList<qint64> top = store->childCategories(std::nullopt);
        for (auto it = top.rbegin(); it != top.rend(); ++it)
            pending.push_back(*it);
        while (!pending.empty()) {
            const qint64 id = pending.back();
            pending.pop_back();
            out << store->categoryPath(id);
            const QList<qint64> children = store->childCategories(id);
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                pending.push_back(*it);
        }
        return out;
    }

    // The calls the import made on categories, prologue left out.
    QStringList categoryCalls()
    {
        QStringList out;
        // The prefix catches Categories.Add and Category.Name; the second test catches names with
        // the word further in, such as Catalog.Categories, SubCategories.Add and
        // SelectedCategories.Count.
        for (const QString& call : host.callTexts())
            if (call.startsWith(QLatin1String("Categor")) || call.contains(QLatin1String("Categories")))
                out << call;
        return out;
    }
};

TEST_F(OutlineTest, WindowHasItsControlsCaptionsAndStates)
{
    auto w = window();
    w->show();
    velmora::testing::expectControls(w.get(),
        { .objectName = QStringLiteral("frmMain"),
            .title = QStringLiteral("Outline Loader"),
            .controls = {
                { QStringLiteral("lblCategories"), QString(), velmora::testing::TabStop::No },
                { QStringLiteral("opImportRoot"), QStringLiteral("Import at &top level") },
                { QStringLiteral("opImportCategory"), QStringLiteral("Import under &selected category") },
                { QStringLiteral("cmdStartImport"), QStringLiteral("Start &Import") },
                { QStringLiteral("cmdCancel"), QStringLiteral("&Close") },
                { QStringLiteral("list"), QString() },
            } });
    EXPECT_TRUE(w->opImportRoot->isChecked());
    EXPECT_FALSE(w->opImportCategory->isChecked());
    w->opImportCategory->click();
    EXPECT_FALSE(w->opImportRoot->isChecked()) << "the two options exclude each other";
    EXPECT_EQ(w->list->count(), 0);
    // Sorting would break the file order in which the lines are listed.
    EXPECT_FALSE(w->list->isSortingEnabled());
    // The list stands on the right-hand part of the window, whole on the screen.
    EXPECT_GT(w->list->geometry().left(), w->cmdStartImport->geometry().right());
    EXPECT_TRUE(w->screen()->availableGeometry().contains(w->frameGeometry()));
}

TEST_F(OutlineTest, ImportsTheSampleAtTheTopLevelInFileOrder)
{
    host.catalog();
    // A and B have no tab and go to the top, A1 and A2 have one and go under A, and A3 has two and
    // goes under A2, the last line before it with fewer tabs.
    chooseOutline("A\r\n\tA1\r\n\tA2\r\n\t\tA3\r\nB\r\n");
    auto w = window();
    w->cmdStartImport_Click();

    EXPECT_EQ(tree(), strings({ "A", "A\\A1", "A\\A2", "A\\A2\\A3", "B" }));
    // Each category is added first and named afterwards. A level's collection is fetched once and
    // kept: A2 goes into the SubCategories already fetched for A1, and B into the Categories
    // fetched at the start.
    EXPECT_EQ(categoryCalls(),
        strings({
            "Catalog.Categories() get",
            "Categories.Add() call",
            "Category.Name(\"A\") put",
            "Category.SubCategories() get",
            "SubCategories.Add() call",
            "Category.Name(\"A1\") put",
            "SubCategories.Add() call",
            "Category.Name(\"A2\") put",
            "Category.SubCategories() get",
            "SubCategories.Add() call",
            "Category.Name(\"A3\") put",
            "Categories.Add() call",
            "Category.Name(\"B\") put",
        }));
    EXPECT_EQ(w->lblCategories->text(), kDone);
    // The list shows the lines as read, tabs included.
    ASSERT_EQ(w->list->count(), 5);
    EXPECT_EQ(w->list->item(3)->text(), QStringLiteral("\t\tA3"));

    // The file dialog is the only one: a successful import reports through the label, not through
    // a message box.
    ASSERT_EQ(dialogs.shown().size(), 1);
    const platform::FileDialog& fd = dialogs.shown().first().fileDialog;
    EXPECT_EQ(fd.mode, platform::FileDialog::Mode::Open);
    EXPECT_EQ(fd.defaultExt, QStringLiteral("*.txt"));
    EXPECT_EQ(fd.filter, QStringLiteral("Text File (*.txt)|*.txt"));
    EXPECT_TRUE(fd.flags & platform::FileDialog::FileMustExist);
    EXPECT_EQ(cursor.transitions(), strings({ "busy", "default" }));
    EXPECT_TRUE(w->cmdStartImport->isEnabled());
    EXPECT_FALSE(w->importRunning());
}

TEST_F(OutlineTest, ImportsUnderTheSelectedCategory)
{
    // Selecting a path also creates its categories, which is why Places and Coast stand in the
    // tree ahead of the imported ones.
    host.catalog().selectCategories({ QStringLiteral("Places\\Coast") });
    chooseOutline("Harbor\r\n\tPier\r\nCliffs\r\n");
    auto w = window();
    w->opImportCategory->setChecked(true);
    w->cmdStartImport_Click();

    EXPECT_EQ(tree(),
        strings({ "Places", "Places\\Coast", "Places\\Coast\\Harbor", "Places\\Coast\\Harbor\\Pier",
            "Places\\Coast\\Cliffs" }));
    // The selection is counted before its first item is taken. Lines without a tab then go into
    // the SubCategories of the selected category, and the catalog's own Categories are never asked
    // for.
    EXPECT_EQ(categoryCalls(),
        strings({
            "Catalog.SelectedCategories() get",
            "SelectedCategories.Count() get",
            "Catalog.SelectedCategories() get",
            "SelectedCategories.Item(0) get",
            "Category.SubCategories() get",
            "SubCategories.Add() call",
            "Category.Name(\"Harbor\") put",
            "Category.SubCategories() get",
            "SubCategories.Add() call",
            "Category.Name(\"Pier\") put",
            "SubCategories.Add() call",
            "Category.Name(\"Cliffs\") put",
        }));
    EXPECT_EQ(w->lblCategories->text(), kDone);
}

// What the depth rule makes of a file, and what it refuses.
TEST_F(OutlineTest, TheDepthRuleBuildsTheTree)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        std::vector<const char*> tree;
        // Set only for the outline that is refused as a whole.
        bool invalid = false;
    };
    // A line goes under the nearest earlier line with fewer leading tabs. In the first case B has
    // three tabs and goes under A; C has one, which closes B's level, so it goes under A as well.
    // That case also ends its lines with a bare carriage return. In the last one nothing precedes
    // the indented line, so the file is refused, and B is not imported either.
    const std::vector<Case> cases = {
        { "depths need not grow by one", "A\r\t\t\tB\r\tC\rD\r", { "A", "A\\B", "A\\C", "D" } },
        { "spaces are no indent", "  two\r\n", { "  two" } },
        { "a trailing tab stays in the name", "A\t\r\n\tB\tC\r\n", { "A\t", "A\t\\B\tC" } },
        { "an empty line closes every level", "A\r\n\tB\r\n\r\n\tC\r\n", { "A", "A\\B", "", "\\C" } },
        { "an empty file", "", {} },
        { "the first line indented", "\tA\r\nB\r\n", {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one host, so each opens a catalog of its own, named after the case.
        // tree() reads the front catalog and sees nothing of the earlier cases.
        host.catalog(QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('_')));
        chooseOutline(c.bytes);
        if (c.invalid)
            dialogs.expectMessageBox(Answer::OK, QStringLiteral("Invalid file format!"));
        auto w = window();
        w->cmdStartImport_Click();
        EXPECT_EQ(tree(), strings(c.tree));
        if (c.invalid) {
            const platform::MessageBox box = dialogs.messageBoxes().last();
            // A malformed outline gets a plain box under the tool's title, unlike a failed read or
            // a failed host call, which get the stop icon.
            EXPECT_EQ(box.icon, Icon::None);
            EXPECT_EQ(box.title, QStringLiteral("Outline Loader"));
            EXPECT_TRUE(w->lblCategories->text().isEmpty()) << "the label is left as it was";
        } else {
            EXPECT_EQ(w->lblCategories->text(), kDone);
        }
        EXPECT_TRUE(w->cmdStartImport->isEnabled());
        velmora::testing::expectNoSurprises(dialogs);
    }
}

// A file written on Linux: UTF-8, line feeds only.
TEST_F(OutlineTest, ReadsUtf8WithLineFeedsOnly)
{
    host.catalog();
    // The two bytes C3 A9 are one character in UTF-8; read in a single-byte encoding they would
    // become two.
    chooseOutline("Caf\xC3\xA9\n\tTerrasse\nBar\n");
    auto w = window();
    w->cmdStartImport_Click();
    EXPECT_EQ(tree(), strings({ "Caf\xC3\xA9", "Caf\xC3\xA9\\Terrasse", "Bar" }));
    EXPECT_EQ(w->lblCategories->text(), kDone);
}

TEST_F(OutlineTest, AFailingHostCallStopsTheImportAndSaysSo)
{
    host.catalog();
    chooseOutline("A\r\nB\r\nC\r\nD\r\n");
    host.failOn(QStringLiteral("Categories"), QStringLiteral("Add"), 3, 5, QStringLiteral("The catalog refused it"));
    dialogs.expectMessageBox(Answer::OK,
        QStringLiteral("The import of C:\\Outlines\\outline.txt stopped at line 3 of 4:\r\n"
                       "The catalog refused it (Error #5)\r\n\r\n2 of 4 lines were imported."));
    auto w = window();
    w->cmdStartImport_Click();
    EXPECT_EQ(tree(), strings({ "A", "B" })) << "what was made stays";
    EXPECT_EQ(dialogs.messageBoxes().last().icon, Icon::Stop);
    EXPECT_EQ(dialogs.messageBoxes().last().title, QStringLiteral("Velmora"));
    EXPECT_TRUE(w->lblCategories->text().isEmpty()) << "no \"Import is done!\" after a failure";
    // A, B and the refused C; D is never tried.
    EXPECT_EQ(host.callTexts(QStringLiteral("Add")).size(), 3) << "nothing after the failed call";
    EXPECT_TRUE(w->cmdStartImport->isEnabled());
}

TEST_F(OutlineTest, AFileThatCannotBeReadImportsNothingAndSaysSo)
{
    host.catalog();
    // No file is written at this path, so the dialog's answer names one that does not exist.
    dialogs.expectFileDialog(QStringLiteral("C:\\Outlines\\gone.txt"));
    // No text is given here: the reason in the middle of the message is left open, and its start,
    // error number and end are checked below.
    dialogs.expectMessageBox(Answer::OK);
    auto w = window();
    w->cmdStartImport_Click();
    const platform::MessageBox box = dialogs.messageBoxes().last();
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("The outline C:\\Outlines\\gone.txt could not be read:\r\n")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("(Error #53)"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.endsWith(QStringLiteral("No line was imported."))) << box.text.toStdString();
    EXPECT_EQ(box.icon, Icon::Stop);
    EXPECT_TRUE(tree().isEmpty());
    EXPECT_TRUE(w->lblCategories->text().isEmpty());
    // The cursor must be put back on the failure path as well.
    EXPECT_EQ(cursor.transitions(), strings({ "busy", "default" }));
}

TEST_F(OutlineTest, StopsBeforeTheDialogWhenTheSelectionOrTheHostIsMissing)
{
    // One window goes through all the refusals, so each of them must leave it ready for the next
    // start.
    auto w = window();
    // No catalog open.
    dialogs.expectMessageBox(Answer::OK, QStringLiteral("Please open a catalog and try again!"));
    w->cmdStartImport_Click();
    EXPECT_EQ(dialogs.messageBoxes().last().icon, Icon::Information);

    // Under the selected category with none, then two selected.
    auto cat = host.catalog();
    w->opImportCategory->setChecked(true);
    // Exactly one selected category is accepted. None and two get the same message, and selecting
    // Red and Blue creates them, which explains the tree at the end.
    for (const QStringList& selected : { QStringList(), strings({ "Red", "Blue" }) }) {
        cat.selectCategories(selected);
        dialogs.expectMessageBox(
            Answer::OK, QStringLiteral("Please select the category under which you want to import!"));
        w->cmdStartImport_Click();
        EXPECT_EQ(dialogs.messageBoxes().last().icon, Icon::Information);
        EXPECT_EQ(dialogs.messageBoxes().last().title, QStringLiteral("Velmora"));
    }

    // The host not running: its description, no icon, the tool's title.
    host.inProcessConnector().setRunning(false);
    dialogs.expectMessageBox(Answer::OK);
    w->cmdStartImport_Click();
    EXPECT_EQ(dialogs.messageBoxes().last().icon, Icon::None);
    EXPECT_EQ(dialogs.messageBoxes().last().title, QStringLiteral("Outline Loader"));

    for (const platform::ShownDialog& shown : dialogs.shown())
        EXPECT_NE(shown.kind, platform::ShownDialog::Kind::FileDialog) << "no file dialog after a refusal";
    EXPECT_EQ(tree(), strings({ "Red", "Blue" }));
    EXPECT_TRUE(w->cmdStartImport->isEnabled());
}

TEST_F(OutlineTest, ACancelledDialogImportsNothing)
{
    host.catalog();
    dialogs.expectFileDialogCancel();
    auto w = window();
    w->cmdStartImport_Click();
    EXPECT_TRUE(tree().isEmpty());
    EXPECT_TRUE(w->lblCategories->text().isEmpty());
    // The cursor turns busy even when the dialog is cancelled, so this early exit has to restore
    // it too.
    EXPECT_EQ(cursor.transitions(), strings({ "busy", "default" }));
    EXPECT_TRUE(w->cmdStartImport->isEnabled());
    EXPECT_FALSE(w->importRunning());
}

// Close while the import runs asks for a stop: the import ends before its next line and the window stays.
TEST_F(OutlineTest, CloseDuringAnImportStopsIt)
{
    host.catalog();
    QByteArray bytes;
    // Enough lines that the import is still under way when the timer gets its turn.
    constexpr int kLines = 20000;
    for (int i = 0; i < kLines; ++i)
        bytes += "Line " + QByteArray::number(i) + "\n";
    chooseOutline(bytes);
    auto w = window();
    w->show();
    // Stays at -1 until the timer has found the import running; afterwards it holds the number of
    // categories at the moment of the stop request.
    qint64 madeAtClose = -1;
    bool disabledWhileRunning = false;
    // With an interval of 0 it fires whenever events are processed. The start handler blocks this
    // thread, so the timer can fire in the middle of an import only if the import itself lets
    // events through.
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
        // Acts once, and only while an import runs; a Close at any other time would close the
        // window instead.
        if (madeAtClose >= 0 || !w->importRunning())
            return;
        madeAtClose = host.store()->childCategories(std::nullopt).size();
        disabledWhileRunning = !w->cmdStartImport->isEnabled();
        w->cmdCancel->click();
        // Again, before the import has looked at the request: it is still running, and the window stays.
        w->close();
    });
    person.start(0);
    // Returns only after the import has ended, so the locals captured by reference are still alive
    // whenever the timer fires.
    w->cmdStartImport_Click();
    person.stop();

    ASSERT_GE(madeAtClose, 0) << "the window never handled its messages during the import";
    EXPECT_TRUE(disabledWhileRunning);
    const qint64 made = host.store()->childCategories(std::nullopt).size();
    // Equal, not merely close: the request is looked at before each line, so not even one more
    // category may appear.
    EXPECT_EQ(made, madeAtClose) << "no line after the stop request";
    EXPECT_LT(made, kLines);
    EXPECT_TRUE(w->isVisible()) << "a stop request leaves the window open";
    EXPECT_FALSE(w->importRunning());
    EXPECT_TRUE(w->cmdStartImport->isEnabled());
    EXPECT_EQ(cursor.transitions(), strings({ "busy", "default" }));

    // Close with no import running closes the window.
    w->cmdCancel->click();
    EXPECT_FALSE(w->isVisible());
}

// An outline that is one long staircase nests as deep as it has lines, and more lines than a 16-bit count holds
// are all imported. The staircase's tabs grow with the square of its depth (half a gigabyte at 32,767 levels):
// under the sanitizers, which make that walk a minute long, the staircase is 8,192 levels deep (a sixteenth of the
// tabs, still thousands of levels that a builder calling itself once per level would stack up), and flat lines
// after it keep the count past 32,767.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kStaircase = 8192;
#else
// The largest value of a signed 16-bit integer.
constexpr int kStaircase = 32767;
#endif
constexpr int kLines = 32767;

TEST_F(OutlineTest, ADeepStaircaseAndMoreThan32767Lines)
{
    host.catalog();
    constexpr int kDepth = kStaircase;
    QByteArray bytes;
    // Line i carries i tabs, about depth squared over two in all, and 8 bytes cover a name and its
    // line feed ("S32766" takes 7). Reserving this at once avoids copying hundreds of megabytes
    // while the text grows.
    bytes.reserve(qsizetype(kDepth) * (kDepth / 2 + 8) + qsizetype(kLines) * 8);
    for (int i = 0; i < kDepth; ++i)
        bytes += QByteArray(i, '\t') + "S" + QByteArray::number(i) + "\n";
    // Flat lines after the staircase, at the top, until the outline has more than kLines lines.
    int flat = 0;
    // With 32,767 steps the loop adds nothing, and the two lines after it make 32,769. With 8,192
    // steps it adds 24,574 flat lines, for 32,768 in all. Both are more than kLines.
    for (; kDepth + flat + 2 <= kLines; ++flat)
        bytes += "F" + QByteArray::number(flat) + "\n";
    bytes += "After1\nAfter2\n";
    chooseOutline(bytes);
    // Releases the test's own reference before the import builds its copies of the text.
    bytes = QByteArray(); // half a gigabyte of tabs
    auto w = window();
    w->cmdStartImport_Click();
    EXPECT_EQ(w->lblCategories->text(), kDone);
    ASSERT_EQ(w->list->count(), kDepth + flat + 2);
    ASSERT_GT(w->list->count(), kLines);

    const auto store = host.store();
    const QList<qint64> top = store->childCategories(std::nullopt);
    // The foot of the staircase, the flat lines, After1 and After2, in that order; the indexes
    // below depend on it.
    ASSERT_EQ(top.size(), 3 + flat);
    for (int i = 0; i < flat; ++i)
        ASSERT_EQ(store->categoryName(top[1 + i]), QStringLiteral("F%1").arg(i));
    EXPECT_EQ(store->categoryName(top[1 + flat]), QStringLiteral("After1"));
    EXPECT_EQ(store->categoryName(top[2 + flat]), QStringLiteral("After2"));
    qint64 id = top[0];
    int depth = 0;
    // Follows the single child of each step down to the one without children. The names count from
    // S0, so the last step is at kDepth - 1.
    for (;; ++depth) {
        ASSERT_EQ(store->categoryName(id), QStringLiteral("S%1").arg(depth));
        const QList<qint64> children = store->childCategories(id);
        if (children.isEmpty())
            break;
        ASSERT_EQ(children.size(), 1);
        id = children.first();
    }
    EXPECT_EQ(depth, kDepth - 1);
}

// A line longer than one call can carry as a name (a call travels in one frame of 32 MiB, two bytes a character):
// refused before its category is added, in the stop box, with no unnamed category left behind. The list shows the
// line shortened, so that the window does not lay out millions of characters.
TEST_F(OutlineTest, ALineTooLongForANameIsRefusedBeforeItsCategoryIsAdded)
{
    host.catalog();
    // At two bytes a character this is 34,000,000 bytes, just over the 33,554,432 of one frame.
    constexpr qsizetype kLong = 17'000'000;
    QByteArray bytes = "A\r\n\t";
    bytes += QByteArray(kLong, 'x');
    bytes += "\r\nC\r\n";
    chooseOutline(bytes);
    bytes = QByteArray();
    dialogs.expectMessageBox(Answer::OK);
    auto w = window();
    w->show();
    w->cmdStartImport_Click();

    ASSERT_EQ(w->list->count(), 3);
    const QString shown = w->list->item(1)->text();
    // Leaves room for a shortened beginning and the count appended to it.
    EXPECT_LT(shown.size(), 1100);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("\txxxx"))) << shown.left(20).toStdString();
    // One more than the name's length, because the list counts the line as read, with its tab. The
    // message below counts the name alone.
    EXPECT_TRUE(shown.endsWith(QStringLiteral(" (%1 characters)").arg(QLocale().toString(kLong + 1))))
        << shown.right(40).toStdString();
    // The list holds every line of the file, even those after the one at which the import stops.
    EXPECT_EQ(w->list->item(2)->text(), QStringLiteral("C"));

    const platform::MessageBox box = dialogs.messageBoxes().last();
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("The import of C:\\Outlines\\outline.txt stopped at line 2 of 3:\r\n"
                                                   "line 2 is %1 characters long, longer than a category name can be")
                                        .arg(QLocale().toString(kLong))))
        << box.text.left(300).toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("(Error #5)"))) << box.text.left(300).toStdString();
    EXPECT_TRUE(box.text.endsWith(QStringLiteral("1 of 3 lines was imported."))) << box.text.right(80).toStdString();
    EXPECT_EQ(box.icon, Icon::Stop);
    EXPECT_EQ(tree(), strings({ "A" })) << "no category without a name";
    // Only A's. An Add for the long line would have left a category that could not be named.
    EXPECT_EQ(host.callTexts(QStringLiteral("Add")).size(), 1);
    EXPECT_TRUE(w->lblCategories->text().isEmpty());
}

// A named pipe, a socket or a device chosen as the outline: refused at once by name, nothing imported.
TEST_F(OutlineTest, APipeASocketOrADeviceIsRefusedWithoutWaiting)
{
    host.catalog();
    // The special files are made in the folder behind this path, so the import can reach them
    // under the names the dialog returns.
    const QString folder = host.makeFolder(QStringLiteral("C:\\Outlines"));
    const NonRegularFilesIn special(folder, QStringLiteral(".txt"));
    // Stops here when the special files could not be made, since the refusals below would then be
    // about missing files.
    ASSERT_EQ(special.failure(), "");
    const QStringList kinds
        = { QStringLiteral("a named pipe (FIFO)"), QStringLiteral("a socket"), QStringLiteral("a device") };
    // Runs parallel to kinds: the same index gives a file and the words the message uses for it.
    const QStringList names = { QStringLiteral("pipe.txt"), QStringLiteral("socket.txt"), QStringLiteral("zero.txt") };
    auto w = window();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const QString path = QStringLiteral("C:\\Outlines\\") + names[i];
        dialogs.expectFileDialog(path);
        // The path fills both places marked %1. Passing both strings to one arg call replaces them
        // in a single pass, so nothing inside the path is taken for a marker.
        dialogs.expectMessageBox(Answer::OK,
            QStringLiteral("The outline %1 could not be read:\r\nPath/File access error: %1 is %2, not a text file "
                           "(Error #75)\r\n\r\nNo line was imported.")
                .arg(path, kinds[i]));
        w->cmdStartImport_Click();
        EXPECT_TRUE(tree().isEmpty());
        // The refusal comes before any line is listed, and the same window then takes the next
        // file.
        EXPECT_EQ(w->list->count(), 0);
    }
}

} // namespace
