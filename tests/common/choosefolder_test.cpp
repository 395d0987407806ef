/*
 * Drives the ChooseFolder dialog with simulated mouse and key events and checks the drive, folder
 * and rows it ends on. The fixture builds a temporary directory tree, maps parts of it to drive
 * letters, and makes T:\Alpha the current folder, which is where a new dialog starts. Modal runs
 * go through use(), which queues the person's steps before exec() and hands back its result.
 * Message and input boxes are answered by ScriptedDialogs, so the answers have to be queued before
 * the step that opens a box, and the record of what was shown is inspected afterwards.
 */
#include "common/choosefolder.h"

#include "automation/error.h"
#include "platform/files.h"
#include "platform/temptree.h"
#include "support/modalperson.h"
#include "support/scripted.h"

#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>

using velmora::automation::Error;
using velmora::common::ChooseFolder;
using velmora::common::FolderList;
using velmora::platform::Answer;
using velmora::platform::DriveMap;
using velmora::platform::Files;
using velmora::platform::Icon;
using velmora::platform::ScriptedDialogs;
using velmora::platform::ShownDialog;
using velmora::testing::CurrentFolder;
using velmora::testing::ModalPerson;
using velmora::testing::NoSurprises;
using velmora::testing::TempTree;

namespace {

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Full paths in row order, so one comparison covers both the content and the order of the list.
QStringList entries(const FolderList& list)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out.append(list.entryPath(i));
    return out;
}

// Captions differ from the paths: a root appears in lower case, as "t:\", and a folder by its last
// component alone.
QStringList shownTexts(const FolderList& list)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out.append(list.item(i)->text());
    return out;
}

// A row without a stored depth would read as 0 here, the same as a drive root.
QList<int> depths(const FolderList& list)
{
    QList<int> out;
    for (int i = 0; i < list.count(); ++i)
        out.append(list.item(i)->data(FolderList::DepthRole).toInt());
    return out;
}

// Joins caption and stored data, as in "t:=T:", so a wrong pairing fails as clearly as a wrong
// order.
QStringList driveTexts(const QComboBox& combo)
{
    QStringList out;
    for (int i = 0; i < combo.count(); ++i)
        out.append(combo.itemText(i) + u'=' + combo.itemData(i).toString());
    return out;
}

// The point is in viewport coordinates, which is why the click helpers send their events to
// list->viewport() and not to the list itself.
QPoint entryPoint(FolderList* list, const QString& path)
{
    // indexOf() compares exactly, letter case included, and gives -1 for an unknown path. The
    // expectation records that failure but does not return, so the null item that follows is
    // caught separately.
    const int row = static_cast<int>(entries(*list).indexOf(path));
    EXPECT_GE(row, 0) << path.toStdString() << " is not in the list";
    QListWidgetItem* item = list->item(row);
    if (!item)
        return {};
    // Scrolling has to come first, because visualItemRect() depends on the scroll position and a
    // row outside the view has no point that can be clicked.
    list->scrollToItem(item);
    return list->visualItemRect(item).center();
}

// A single click is expected to move the highlight only; opening takes btnOpen or a double click.
void clickEntry(FolderList* list, const QString& path)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entryPoint(list, path));
}

// A double click as the system delivers one: the first click, then the second press as a double-click.
void doubleClickEntry(FolderList* list, const QString& path)
{
    // Computed once, before the first click, so that both events land on the same spot.
    const QPoint at = entryPoint(list, path);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// A failed assertion leaves this helper only, not the calling test: the button stays unclicked and
// the caller carries on. Without the check, a click on a disabled button would just have no
// effect.
void click(QPushButton* button)
{
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

// Looks the drive up by its stored data, such as "T:", and not by its lower-case caption. Changing
// the index is enough to make the dialog switch drives, so this also works on a dialog that has
// not been shown.
void pickDrive(ChooseFolder* dialog, const char* drive)
{
    const int index = dialog->Drive1->findData(text(drive));
    ASSERT_GE(index, 0) << drive;
    dialog->Drive1->setCurrentIndex(index);
}

// One use of the dialog: exec() while act plays the person. act is to leave with Choose or Cancel; when it does
// not (a failed assertion returned early), the test fails and the window is closed so that the test ends.
int use(ChooseFolder& dialog, const std::function<void(ChooseFolder*)>& act)
{
    // The steps must be queued before exec(), which does not return until the dialog is closed.
    ModalPerson person;
    person.then<ChooseFolder>([&act](ChooseFolder* shown) {
        act(shown);
        if (shown->isVisible()) {
            ADD_FAILURE() << "the folder chooser is still open after the person's steps";
            shown->reject();
        }
    });
    return dialog.exec();
}

// Three folders on T: (Alpha, Alpha\Beta, Gamma) beside a file and a hidden folder, one on U: (Docs), and V:
// mapped to a directory that does not exist: a drive that is not ready.
class ChooseFolderTest : public ::testing::Test
{
protected:
    // The folders come first because here can enter t/Alpha only once it exists. t/.cache and
    // note.txt are there to be absent from the listings of T:\.
    ChooseFolderTest()
    {
        tree.folder(QStringLiteral("t/Alpha/Beta"));
        tree.folder(QStringLiteral("t/Gamma"));
        tree.folder(QStringLiteral("t/.cache"));
        tree.file(QStringLiteral("t/note.txt"));
        tree.folder(QStringLiteral("u/Docs"));
        DriveMap map;
        map.addDrive(u'T', tree.native(QStringLiteral("t")));
        map.addDrive(u'U', tree.native(QStringLiteral("u")));
        map.addDrive(u'V', tree.native(QStringLiteral("missing")));
        files.emplace(map);
        here.emplace(tree.native(QStringLiteral("t/Alpha")));
    }

    // Asks the disk directly instead of going through Files, so the result does not depend on the
    // drive mapping.
    bool existsNatively(const char* relative) const { return QDir(tree.native(text(relative))).exists(); }

    // The order of these members matters, as they are destroyed in reverse: check goes before the
    // dialogs it refers to, and here goes before the tree that contains its folder.
    TempTree tree;
    // Empty until the constructor body has created the folders and filled the map.
    std::optional<Files> files;
    std::optional<CurrentFolder> here;
    ScriptedDialogs dialogs;
    const NoSurprises check { dialogs };
};

struct StartCase
{
    const char* cwd; // native, under the tree
    const char* drive;
    const char* folder;
};

TEST_F(ChooseFolderTest, LoadsOnTheProcessCurrentFolderOrTheFirstDrive)
{
    const std::array cases {
        StartCase { "t/Alpha/Beta", "T:", "T:\\Alpha\\Beta" },
        StartCase { "u", "U:", "U:\\" },
        // The tree's own folder lies outside every mapping.
        StartCase { "", "T:", "T:\\" },
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.cwd);
        // Must be in place before the dialog is constructed, since the starting drive and folder
        // are settled at that moment. With t mapped to T:, t/Alpha/Beta is then reported as
        // T:\Alpha\Beta.
        const CurrentFolder cwd(tree.native(text(c.cwd)));
        ChooseFolder dialog(*files, dialogs);
        EXPECT_FALSE(dialog.m_Cancel);
        EXPECT_EQ(dialog.currentDrive(), text(c.drive));
        EXPECT_EQ(dialog.Drive1->currentData().toString(), text(c.drive));
        EXPECT_EQ(dialog.currentFolder(), text(c.folder));
        EXPECT_TRUE(dialog.btnChoose->isEnabled());
    }
}

TEST_F(ChooseFolderTest, ShowsItsControlsWithTheirCaptions)
{
    ChooseFolder dialog(*files, dialogs);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("ChooseFolder"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Choose Folder"));
    EXPECT_EQ(dialog.Drive1->objectName(), QStringLiteral("Drive1"));
    EXPECT_EQ(dialog.Dir1->objectName(), QStringLiteral("Dir1"));
    EXPECT_EQ(driveTexts(*dialog.Drive1), (QStringList { text("t:=T:"), text("u:=U:"), text("v:=V:") }));

    const std::array<std::pair<QPushButton*, const char*>, 4> buttons { {
        { dialog.btnChoose, "btnChoose=C&hoose" },
        { dialog.btnOpen, "btnOpen=&Open" },
        { dialog.btnNewFolder, "btnNewFolder=&New Folder" },
        { dialog.btnCancel, "btnCancel=Cancel" },
    } };
    int lastTop = -1;
    for (const auto& [button, expected] : buttons) {
        EXPECT_EQ(button->objectName() + u'=' + button->text(), text(expected));
        // Comparing the two truth values catches both a btnChoose that is not the default and
        // another button that is.
        EXPECT_EQ(button->isDefault(), button == dialog.btnChoose) << expected;
    }
    // One column right of the lists, top to bottom in this order.
    dialog.show();
    // Positions are read only after show(), when the layout has been applied. lastTop starts at
    // -1, so the first button passes even at the very top, and each later one must lie strictly
    // lower.
    for (const auto& [button, expected] : buttons) {
        EXPECT_GT(button->y(), lastTop) << expected;
        EXPECT_GT(button->x(), dialog.Dir1->geometry().right()) << expected;
        EXPECT_EQ(button->x(), dialog.btnChoose->x()) << expected;
        lastTop = button->y();
    }
    EXPECT_LT(dialog.Drive1->y(), dialog.Dir1->y());
    dialog.hide();
}

struct ListCase
{
    const char* set; // as a caller might write it
    const char* path; // what the list then holds
    // Unused slots are filled with null pointers by the initialization, and the first null ends
    // the loop that reads both arrays.
    std::array<const char*, 4> entries;
    std::array<const char*, 4> shown;
    // Row of the open folder. Its ancestors fill the rows before it, so this equals its depth: 0
    // for a root, 2 for T:\Alpha\Beta.
    int openIndex;
};

TEST_F(ChooseFolderTest, ListsAncestorsTheOpenFolderAndItsSubfolders)
{
    // setPath() normalises what it is given. Letter case follows the folder on disk, a trailing
    // separator is dropped, a bare "U:" means the root, and T:\Gamma\..\Alpha\Beta\.. resolves to
    // T:\Alpha.
    const std::array cases {
        ListCase { "T:\\", "T:\\", { "T:\\", "T:\\Alpha", "T:\\Gamma" }, { "t:\\", "Alpha", "Gamma" }, 0 },
        ListCase {
            "t:\\alpha\\", "T:\\Alpha", { "T:\\", "T:\\Alpha", "T:\\Alpha\\Beta" }, { "t:\\", "Alpha", "Beta" }, 1 },
        ListCase { "T:\\Alpha\\Beta", "T:\\Alpha\\Beta", { "T:\\", "T:\\Alpha", "T:\\Alpha\\Beta" },
            { "t:\\", "Alpha", "Beta" }, 2 },
        ListCase { "T:\\Gamma\\..\\Alpha\\Beta\\..", "T:\\Alpha", { "T:\\", "T:\\Alpha", "T:\\Alpha\\Beta" },
            { "t:\\", "Alpha", "Beta" }, 1 },
        ListCase { "U:", "U:\\", { "U:\\", "U:\\Docs" }, { "u:\\", "Docs" }, 0 },
    };
    // One dialog serves all the cases, so rows left over from the former path would show up in the
    // next comparison.
    ChooseFolder dialog(*files, dialogs);
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.set);
        dialog.Dir1->setPath(text(c.set));
        EXPECT_EQ(dialog.Dir1->path(), text(c.path));
        QStringList wantEntries;
        QStringList wantShown;
        for (std::size_t i = 0; i < c.entries.size() && c.entries[i]; ++i) {
            wantEntries.append(text(c.entries[i]));
            wantShown.append(text(c.shown[i]));
        }
        EXPECT_EQ(entries(*dialog.Dir1), wantEntries);
        EXPECT_EQ(shownTexts(*dialog.Dir1), wantShown);
        EXPECT_EQ(dialog.Dir1->openIndex(), c.openIndex);
        EXPECT_EQ(dialog.Dir1->highlightedIndex(), c.openIndex);
        // Ancestors one level deeper each; subfolders one below the open folder.
        const QList<int> levels = depths(*dialog.Dir1);
        for (int i = 0; i < levels.size(); ++i)
            EXPECT_EQ(levels.at(i), i <= c.openIndex ? i : c.openIndex + 1) << i;
    }
}

TEST_F(ChooseFolderTest, AFileOrAMissingFolderCannotBeOpenedAndLeavesTheListAsItWas)
{
    ChooseFolder dialog(*files, dialogs);
    const QStringList before = entries(*dialog.Dir1);
    // A file, a missing folder, a drive that is not ready and an unmapped letter all raise the
    // same number, 76. Path and rows must be unchanged after each, so setPath() may not alter the
    // list before it knows that the folder can be opened.
    for (const char* path : { "T:\\note.txt", "T:\\Nowhere", "V:\\", "Q:\\" }) {
        SCOPED_TRACE(path);
        try {
            dialog.Dir1->setPath(text(path));
            ADD_FAILURE() << "opened";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), 76);
        }
        EXPECT_EQ(dialog.Dir1->path(), QStringLiteral("T:\\Alpha"));
        EXPECT_EQ(entries(*dialog.Dir1), before);
    }
}

TEST_F(ChooseFolderTest, OpenClimbsAndDescendsAndDoubleClickOpens)
{
    ChooseFolder dialog(*files, dialogs);
    const int result = use(dialog, [](ChooseFolder* d) {
        FolderList* list = d->Dir1;
        const std::array<std::pair<const char*, const char*>, 6> steps { {
            { "T:\\Alpha\\Beta", "T:\\Alpha\\Beta" }, // down
            { "T:\\", "T:\\" }, // up two levels at once
            { "T:\\", "T:\\" }, // the open folder itself: nothing changes
            { "T:\\Gamma", "T:\\Gamma" },
            { "T:\\", "T:\\" },
            { "T:\\Alpha", "T:\\Alpha" },
        } };
        for (const auto& [highlight, opened] : steps) {
            const QString before = list->path();
            clickEntry(list, text(highlight));
            EXPECT_EQ(list->entryPath(list->highlightedIndex()), text(highlight));
            EXPECT_EQ(list->path(), before) << "a click opened " << highlight;
            click(d->btnOpen);
            EXPECT_EQ(list->path(), text(opened)) << highlight;
        }
        doubleClickEntry(list, QStringLiteral("T:\\Alpha\\Beta"));
        EXPECT_EQ(list->path(), QStringLiteral("T:\\Alpha\\Beta"));
        // A double click climbs as well as descends, here two levels in one go.
        doubleClickEntry(list, QStringLiteral("T:\\"));
        EXPECT_EQ(list->path(), QStringLiteral("T:\\"));
        click(d->btnChoose);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_FALSE(dialog.m_Cancel);
    EXPECT_EQ(dialog.currentFolder(), QStringLiteral("T:\\"));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(ChooseFolderTest, AHighlightedSubfolderIsNotChosenUntilOpened)
{
    ChooseFolder dialog(*files, dialogs);
    // T:\Alpha is open and Beta merely highlighted when Choose is clicked, so the result has to be
    // T:\Alpha.
    use(dialog, [](ChooseFolder* d) {
        clickEntry(d->Dir1, QStringLiteral("T:\\Alpha\\Beta"));
        EXPECT_EQ(d->Dir1->entryPath(d->Dir1->highlightedIndex()), QStringLiteral("T:\\Alpha\\Beta"));
        click(d->btnChoose);
    });
    EXPECT_FALSE(dialog.m_Cancel);
    EXPECT_EQ(dialog.currentFolder(), QStringLiteral("T:\\Alpha"));
}

struct NewFolderCase
{
    const char* start;
    std::optional<const char*> typed; // nothing: the input box is cancelled
    const char* madeNatively; // the folder that must exist afterwards, or null
    // Whether the error box must appear. This is separate from whether the folder exists
    // afterwards: for Gamma both hold.
    bool message;
    const char* openAfter;
};

TEST_F(ChooseFolderTest, NewFolderCreatesAndOpensOrSaysWhyNot)
{
    const std::array cases {
        // A root ends in the separator: the name follows it directly.
        NewFolderCase { "T:\\", "New", "t/New", false, "T:\\New" },
        NewFolderCase {
            "T:\\Alpha\\Beta", "Fresh Start", "t/Alpha/Beta/Fresh Start", false, "T:\\Alpha\\Beta\\Fresh Start" },
        // A folder of that name is there already: the message, then the list opens it.
        NewFolderCase { "T:\\", "Gamma", "t/Gamma", true, "T:\\Gamma" },
        NewFolderCase { "T:\\", "gamma", "t/Gamma", true, "T:\\Gamma" },
        // A name the file system refuses: the message, and the list stays.
        NewFolderCase { "T:\\Alpha", "bad|name", nullptr, true, "T:\\Alpha" },
        // Nothing typed, or the box cancelled: nothing at all.
        NewFolderCase { "T:\\Alpha", "", nullptr, false, "T:\\Alpha" },
        NewFolderCase { "T:\\Alpha", std::nullopt, nullptr, false, "T:\\Alpha" },
    };
    for (const NewFolderCase& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " + " + c.typed.value_or("<cancel>"));
        // A fresh script for each case, so that boxes shown in one are not counted in the next.
        // checkPerson refers to person and is therefore declared after it, which also makes it go
        // first.
        ScriptedDialogs person;
        const NoSurprises checkPerson(person);
        if (c.typed)
            person.expectInputBox(text(*c.typed));
        else
            person.expectInputBoxCancel();
        // Queued after the input box, because the dialog asks for the name first and reports a
        // failure second.
        if (c.message)
            person.expectMessageBox(Answer::OK);

        ChooseFolder dialog(*files, person);
        dialog.Dir1->setPath(text(c.start));
        const QStringList before = QDir(tree.native(QStringLiteral("t"))).entryList(QDir::AllEntries | QDir::Hidden);
        use(dialog, [](ChooseFolder* d) {
            click(d->btnNewFolder);
            // Neither a cancelled input box nor a failed creation may close the chooser; Choose
            // has to remain usable afterwards.
            EXPECT_TRUE(d->isVisible());
            click(d->btnChoose);
        });

        // Typing gamma ends on T:\Gamma: an existing folder is matched without regard to case, and
        // the path takes the spelling on disk.
        EXPECT_EQ(dialog.currentFolder(), text(c.openAfter));
        if (c.madeNatively)
            EXPECT_TRUE(existsNatively(c.madeNatively));
        else
            EXPECT_EQ(QDir(tree.native(QStringLiteral("t"))).entryList(QDir::AllEntries | QDir::Hidden), before);

        // Ends the test here if no box was shown, since first() needs at least one element.
        ASSERT_FALSE(person.shown().isEmpty());
        const ShownDialog& ask = person.shown().first();
        EXPECT_EQ(ask.kind, ShownDialog::Kind::InputBox);
        EXPECT_EQ(ask.inputBox.prompt, QStringLiteral("Please specify folder name :"));
        EXPECT_EQ(ask.inputBox.title, QStringLiteral("Velmora"));
        EXPECT_EQ(ask.inputBox.defaultText, QString());
        EXPECT_EQ(ask.inputBox.owner, &dialog);
        // Guards the first() below and also catches an error box in the cases that should pass
        // without one.
        ASSERT_EQ(person.messageBoxes().size(), c.message ? 1 : 0);
        if (c.message) {
            const auto box = person.messageBoxes().first();
            EXPECT_EQ(box.text, QStringLiteral("An error occures while creating the new folder !"));
            EXPECT_EQ(box.title, QStringLiteral("Velmora"));
            EXPECT_EQ(box.icon, Icon::Stop);
            EXPECT_EQ(box.buttons, velmora::platform::Buttons::OK);
        }
    }
}

TEST_F(ChooseFolderTest, EscRunsNewFolderEnterChoosesAndACloseCountsAsCancel)
{
    // One cancelled input box for each Esc below, the first pressed in the list and the second in
    // the drive box. The count of shown dialogs going from 1 to 2 ties each box to its key press.
    dialogs.expectInputBoxCancel().expectInputBoxCancel();
    ChooseFolder dialog(*files, dialogs);
    int result = use(dialog, [this](ChooseFolder* d) {
        clickEntry(d->Dir1, QStringLiteral("T:\\Alpha\\Beta"));
        d->Dir1->setFocus();
        QTest::keyClick(d->Dir1, Qt::Key_Escape);
        EXPECT_EQ(dialogs.shown().size(), 1);
        EXPECT_TRUE(d->isVisible()) << "Esc closed the window";
        QTest::keyClick(d->Drive1, Qt::Key_Escape);
        EXPECT_EQ(dialogs.shown().size(), 2);
        EXPECT_TRUE(d->isVisible());
        d->Dir1->setFocus();
        // Beta is still highlighted at this point, so Enter has to choose the open folder T:\Alpha
        // and not open the highlighted row.
        QTest::keyClick(d->Dir1, Qt::Key_Return);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_FALSE(dialog.m_Cancel);
    EXPECT_EQ(dialog.currentFolder(), QStringLiteral("T:\\Alpha"));

    // The window manager's close (there is no close box, but Alt+F4 still reaches a window).
    result = use(dialog, [](ChooseFolder* d) {
        // Moves away from the folder chosen in the first use, so the final check can tell that
        // closing does not roll the path back.
        d->Dir1->setPath(QStringLiteral("T:\\Gamma"));
        d->close();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(dialog.m_Cancel);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.currentFolder(), QStringLiteral("T:\\Gamma"));
}

TEST_F(ChooseFolderTest, CancelKeepsDriveAndFolderForTheNextUse)
{
    ChooseFolder dialog(*files, dialogs);
    // The same dialog object is run twice, as its drive, folders and m_Cancel have to survive
    // being hidden.
    int result = use(dialog, [](ChooseFolder* d) {
        clickEntry(d->Dir1, QStringLiteral("T:\\Alpha\\Beta"));
        click(d->btnOpen);
        pickDrive(d, "U:");
        // U: has not been visited in this dialog yet, so it opens at its root.
        EXPECT_EQ(d->Dir1->path(), QStringLiteral("U:\\"));
        clickEntry(d->Dir1, QStringLiteral("U:\\Docs"));
        click(d->btnOpen);
        click(d->btnCancel);
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(dialog.m_Cancel);
    EXPECT_FALSE(dialog.isVisible());

    result = use(dialog, [](ChooseFolder* d) {
        EXPECT_TRUE(d->m_Cancel) << "the flag keeps its value until the next Choose";
        EXPECT_EQ(d->Drive1->currentText(), QStringLiteral("u:"));
        EXPECT_EQ(d->Dir1->path(), QStringLiteral("U:\\Docs"));
        // Back on T: the list returns to where it was on that drive.
        pickDrive(d, "T:");
        // The folder is remembered separately for each drive: this is where T: was left in the
        // first use, not the T:\Alpha the dialog started on.
        EXPECT_EQ(d->Dir1->path(), QStringLiteral("T:\\Alpha\\Beta"));
        click(d->btnChoose);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    // Choose clears the flag that the earlier Cancel had set.
    EXPECT_FALSE(dialog.m_Cancel);
    EXPECT_EQ(dialog.currentFolder(), QStringLiteral("T:\\Alpha\\Beta"));
    EXPECT_EQ(dialog.currentDrive(), QStringLiteral("T:"));
}

TEST_F(ChooseFolderTest, ADriveThatIsNotReadyIsReportedAndTheFormerDriveStays)
{
    dialogs.expectMessageBox(Answer::OK, QStringLiteral("Drive V: is not ready."));
    ChooseFolder dialog(*files, dialogs);
    use(dialog, [](ChooseFolder* d) {
        pickDrive(d, "V:");
        // The selection has to be back on T: by the time setCurrentIndex() returns, because these
        // lines read the state straight after it.
        EXPECT_EQ(d->Drive1->currentData().toString(), QStringLiteral("T:"));
        EXPECT_EQ(d->currentDrive(), QStringLiteral("T:"));
        EXPECT_EQ(d->Dir1->path(), QStringLiteral("T:\\Alpha"));
        click(d->btnChoose);
    });
    EXPECT_EQ(dialog.currentFolder(), QStringLiteral("T:\\Alpha"));
    // Exactly one box: putting the drive selection back to T: must not set off a second report.
    ASSERT_EQ(dialogs.messageBoxes().size(), 1);
    EXPECT_EQ(dialogs.messageBoxes().first().icon, Icon::Exclamation);
    EXPECT_EQ(dialogs.messageBoxes().first().title, QStringLiteral("Velmora"));
    EXPECT_EQ(dialogs.messageBoxes().first().owner, &dialog);
}

TEST_F(ChooseFolderTest, ADriveWhoseLastFolderWentAwayOpensAtItsRoot)
{
    ChooseFolder dialog(*files, dialogs);
    // Makes Alpha\Beta the remembered folder of T: before the switch to U:.
    dialog.Dir1->setPath(QStringLiteral("T:\\Alpha\\Beta"));
    pickDrive(&dialog, "U:");
    // Removed while U: is shown, so the remembered path is stale when T: is picked again. The
    // dialog then goes to the root, not to the surviving parent T:\Alpha, and no message box is
    // scripted for it.
    ASSERT_TRUE(QDir(tree.native(QStringLiteral("t/Alpha/Beta"))).removeRecursively());
    pickDrive(&dialog, "T:");
    EXPECT_EQ(dialog.currentFolder(), QStringLiteral("T:\\"));
    EXPECT_EQ(dialog.currentDrive(), QStringLiteral("T:"));
}

TEST_F(ChooseFolderTest, AFolderThatWentAwayCannotBeOpenedAndTheListStays)
{
    dialogs.expectMessageBox(Answer::OK);
    ChooseFolder dialog(*files, dialogs);
    dialog.Dir1->setPath(QStringLiteral("T:\\"));
    use(dialog, [this](ChooseFolder* d) {
        clickEntry(d->Dir1, QStringLiteral("T:\\Gamma"));
        // Deleted only after the row was listed and highlighted, so the failure arises in opening
        // it. If the removal fails, the assertion leaves just this lambda and use() closes the
        // dialog.
        ASSERT_TRUE(QDir(tree.native(QStringLiteral("t/Gamma"))).removeRecursively());
        click(d->btnOpen);
        EXPECT_EQ(d->Dir1->path(), QStringLiteral("T:\\"));
        click(d->btnCancel);
    });
    ASSERT_EQ(dialogs.messageBoxes().size(), 1);
    const auto box = dialogs.messageBoxes().first();
    // Only the fixed beginning is compared; the reason after the colon is left open.
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("The folder T:\\Gamma cannot be opened: ")))
        << box.text.toStdString();
    EXPECT_EQ(box.icon, Icon::Stop);
    EXPECT_EQ(box.title, QStringLiteral("Velmora"));
}

TEST_F(ChooseFolderTest, WithNoReadableDriveOnlyCancelIsOffered)
{
    DriveMap map;
    map.addDrive(u'V', tree.native(QStringLiteral("missing")));
    // Replaces the fixture's files with a map whose single drive, V:, points to a missing
    // directory, so the dialog has nothing to open at the start.
    const Files nothing(map);
    ChooseFolder dialog(nothing, dialogs);
    EXPECT_EQ(dialog.currentFolder(), QString());
    EXPECT_EQ(dialog.currentDrive(), QString());
    const int result = use(dialog, [](ChooseFolder* d) {
        EXPECT_FALSE(d->btnChoose->isEnabled());
        EXPECT_FALSE(d->btnOpen->isEnabled());
        EXPECT_FALSE(d->btnNewFolder->isEnabled());
        // Return and Esc act as Choose and New Folder elsewhere. With those buttons disabled both
        // keys must do nothing, and Esc must not fall back to closing the window as it does in a
        // plain QDialog.
        QTest::keyClick(d->Dir1, Qt::Key_Return);
        QTest::keyClick(d->Dir1, Qt::Key_Escape);
        EXPECT_TRUE(d->isVisible());
        click(d->btnCancel);
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_TRUE(dialog.m_Cancel);
}

TEST_F(ChooseFolderTest, AFixedTitledWindowWithoutCloseBoxCentredOnItsOwner)
{
    QWidget owner;
    // Without a window frame the centre of this rectangle is (389, 309), the point the owned
    // dialog is measured against.
    owner.setGeometry(40, 60, 700, 500);
    owner.show();
    // The cast gives both elements the type QWidget*; a bare nullptr would keep the braced list
    // from deducing one element type.
    for (QWidget* parent : { &owner, static_cast<QWidget*>(nullptr) }) {
        SCOPED_TRACE(parent ? "owned" : "no owner");
        ChooseFolder dialog(*files, dialogs, parent);
        // Set after construction, so showing the dialog must not bring its own caption back.
        dialog.setWindowTitle(QStringLiteral("Please choose a folder to move the file(s) to:"));
        use(dialog, [parent](ChooseFolder* d) {
            const Qt::WindowFlags flags = d->windowFlags();
            EXPECT_EQ(d->windowType(), Qt::Dialog);
            // Without CustomizeWindowHint, Qt fills in default title bar hints, and the absent
            // ones below could come back.
            EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
            EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
            for (const Qt::WindowType absent : { Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
                     Qt::WindowMaximizeButtonHint, Qt::WindowSystemMenuHint, Qt::WindowContextHelpButtonHint })
                EXPECT_FALSE(flags.testFlag(absent)) << Qt::WindowFlags(absent).toInt();
            // Equal minimum and maximum sizes are what makes the window fixed, as setFixedSize()
            // would.
            EXPECT_EQ(d->minimumSize(), d->maximumSize());
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Please choose a folder to move the file(s) to:"));
            const QPoint centre = parent ? parent->frameGeometry().center() : d->screen()->availableGeometry().center();
            // The tolerance counts the horizontal and vertical offsets together: 2 and 2 pixels
            // pass, 3 and 2 do not. Some slack is needed because the centres are whole pixels.
            EXPECT_LE((d->frameGeometry().center() - centre).manhattanLength(), 4)
                << d->frameGeometry().center().x() << "," << d->frameGeometry().center().y();
            click(d->btnCancel);
        });
    }
}

} // namespace
