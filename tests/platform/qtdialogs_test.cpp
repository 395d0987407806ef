/*
 * Drives real message boxes, input boxes, file dialogs and the busy pointer through QtDialogs and
 * QtCursor, and checks both what a person would see and what the caller gets back. A modal call
 * blocks until its window closes, so a test first queues the person's steps on a ModalPerson and
 * then makes the call; the steps copy what they need into locals, press a button, and the checks
 * follow once the call has returned. Tests that look at a file dialog's setup alone call prepare()
 * on a QFileDialog that is not opened. Files live in a TempTree, whose drive map ties T: and the
 * share \\Srv\Art to folders in it. The override cursor and the program's display name belong to
 * the whole process, so tests that change them put them back.
 */
#include "platform/qtcursor.h"
#include "platform/qtdialogs.h"

#include "automation/error.h"
#include "platform/drivemap.h"
#include "support/modalperson.h"
#include "support/scripted.h"
#include "temptree.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <array>

using namespace velmora::platform;
using velmora::automation::Error;
using velmora::testing::ModalPerson;
using velmora::testing::TempTree;

namespace {

// What the person reads on a box, for the checks and the failure messages.
struct SeenBox
{
    // Copies rather than pointers into the box, so they can still be checked after the box has
    // closed. A box that did not show leaves these defaults, and the checks on its text or buttons
    // then fail.
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The buttons as a set of flags: which ones are there, not the order they stand in.
    QMessageBox::StandardButtons buttons;
    // NoButton also stands for a box without a default button.
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

SeenBox see(QMessageBox* box)
{
    // defaultButton() gives a pointer to a widget of the box; standardButton() turns it into an
    // enum value that stays usable once the box is gone.
    return { box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
        box->standardButton(box->defaultButton()) };
}

void click(QAbstractButton* button)
{
    // A failed ASSERT leaves this function and not the step or test that called it: the button
    // stays unpressed and the failure is recorded. The null check must come first, as the next
    // line already reads the button.
    ASSERT_NE(button, nullptr);
    // A mouse click on a disabled button does nothing, so the box would go on waiting; this names
    // the button instead.
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

// The person's step at a box that only tells: what it showed goes into `seen`, and OK closes it.
auto seeAndClose(SeenBox& seen)
{
    // The step holds a reference to `seen`, so the caller's SeenBox must outlive the modal call.
    // The box is read before the click, because the click ends it.
    return [&seen](QMessageBox* box) {
        seen = see(box);
        click(box->button(QMessageBox::Ok));
    };
}

// Types a name into Qt's own file dialog and presses its Open or Save button.
void choose(QFileDialog* dialog, const QString& typed)
{
    // "fileNameEdit" and "buttonBox" are the names Qt gives the parts of its own dialog. A native
    // dialog has no such children, so this helper depends on prepare() setting
    // DontUseNativeDialog.
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(typed);
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    // A button box gives a null pointer for a standard button it does not hold, so the choice must
    // follow the accept mode; click() would report a wrong one. Folder dialogs are in open mode
    // and take the Open branch.
    click(buttons->button(
        dialog->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save : QDialogButtonBox::Open));
}

void cancel(QFileDialog* dialog)
{
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    // The same rejection a person causes with the Cancel button; what fileDialog() makes of it
    // depends on the request's cancelError.
    click(buttons->button(QDialogButtonBox::Cancel));
}

QString proposedName(const QFileDialog& dialog)
{
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // ASSERT needs a void function, so a lost field is reported through a text that no expected
    // name equals.
    return edit ? edit->text() : QStringLiteral("<no file name field>");
}

// One call of messageBox(): the flags, text and title passed in, the icon, buttons and default the
// box must show for them, the button the person presses, and the answer that must come back.
struct BoxCase
{
    int flags;
    const char* text;
    const char* title;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    // Differs from the default in several rows, so that an implementation giving back the default
    // button instead of the pressed one would fail.
    QMessageBox::StandardButton clicked;
    Answer answer;
};

// The rows show how the flags split into hexadecimal digits: the last picks the buttons, the
// middle one the icon, the third the default counted from zero. For 0x134 that is Yes and No (4),
// a warning (3) and the second button, No (1). In 0x235 the 2 asks for a third button where there
// are just Retry and Cancel, so Retry is expected.
const std::array boxCases {
    BoxCase { 0x112, "The following error occured: gone\n\r\n\rError #76", "Velmora", QMessageBox::Critical,
        QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Retry, QMessageBox::Ignore,
        Answer::Ignore },
    BoxCase { 0x112, "The following error occured: gone\n\r\n\rError #76", "Velmora", QMessageBox::Critical,
        QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Retry, QMessageBox::Abort,
        Answer::Abort },
    BoxCase { 0x40, "Please open a catalog and try again!", "Velmora", QMessageBox::Information, QMessageBox::Ok,
        QMessageBox::Ok, QMessageBox::Ok, Answer::OK },
    BoxCase { 0x30, "Attention when using a drive letter path together with a UNC path. \r\nThis could result",
        "Velmora", QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, Answer::OK },
    BoxCase { 0x24, "Move the folder?", "Velmora", QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
        QMessageBox::Yes, QMessageBox::No, Answer::No },
    BoxCase { 0x14, "The asset you selected is not supported.\n\r\n\rDo you want to choose another?", "Velmora",
        QMessageBox::Critical, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::Yes, Answer::Yes },
    BoxCase { 0x134, "Replace <b>Cover.eps</b>?", "Velmora", QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
        QMessageBox::No, QMessageBox::Yes, Answer::Yes },
    BoxCase { 0x121, "Go on?", "Velmora", QMessageBox::Question, QMessageBox::Ok | QMessageBox::Cancel,
        QMessageBox::Cancel, QMessageBox::Cancel, Answer::Cancel },
    BoxCase { 0x103, "Save?", "Velmora", QMessageBox::NoIcon, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
        QMessageBox::No, QMessageBox::Cancel, Answer::Cancel },
    // A default past the last button is the first one.
    BoxCase { 0x235, "Retry the copy?", "Velmora", QMessageBox::Warning, QMessageBox::Retry | QMessageBox::Cancel,
        QMessageBox::Retry, QMessageBox::Retry, Answer::Retry },
};

TEST(QtDialogsMessageBox, ShowsTheIconButtonsDefaultAndTitleAndGivesTheClickedButton)
{
    const DriveMap drives = DriveMap::standard();
    QtDialogs dialogs(drives);
    // Not shown; it serves as the parent whose address the box must report.
    QWidget owner;
    for (const BoxCase& c : boxCases) {
        SCOPED_TRACE(c.text);
        SeenBox seen;
        // Compared by address after the call. Starting from null, it fails the check if the step
        // did not run.
        QWidget* parent = nullptr;
        ModalPerson person;
        // The step captures the loop's locals by reference, which is sound because messageBox()
        // returns before they go out of scope.
        person.then<QMessageBox>([&](QMessageBox* box) {
            seen = see(box);
            parent = box->parentWidget();
            // The text of one row holds <b> tags. Under rich text they would vanish and
            // "Cover.eps" would turn bold; a message must show file names and other data character
            // for character.
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            click(box->button(c.clicked));
        });
        // Blocks until the step above has clicked, so `seen` and `parent` are filled when the
        // checks below read them.
        EXPECT_EQ(
            dialogs.messageBox(QString::fromLatin1(c.text), c.flags, QString::fromLatin1(c.title), &owner), c.answer);
        EXPECT_EQ(seen.title, QString::fromLatin1(c.title));
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.defaultButton, c.defaultButton);
        EXPECT_EQ(parent, &owner);
        // One line break per classic pair, whichever way round the pair was written.
        EXPECT_FALSE(seen.text.contains(u'\r'));
        // Each pair in the table has exactly one '\r', so counting them counts the pairs:
        // "gone\n\r\n\rError #76" has two and must show two '\n', while "Go on?" has none and must
        // show none.
        EXPECT_EQ(seen.text.count(u'\n'), QString::fromLatin1(c.text).count(u'\r'));
    }
}

// Checks the exact text, where the table above checks just the number of breaks. Read as "\n",
// "\r\n", "\r", the same four characters would give three breaks and two blank lines; read as two
// "\n\r" pairs they give two breaks and one blank line.
TEST(QtDialogsMessageBox, TheErrorReportReadsWithOneBlankLine)
{
    const DriveMap drives = DriveMap::standard();
    QtDialogs dialogs(drives);
    QString text;
    ModalPerson person;
    person.then<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        // These flags show no OK button, so one of the three present has to end the box. The
        // answer is not looked at here.
        click(box->button(QMessageBox::Retry));
    });
    dialogs.messageBox(
        QStringLiteral("The following error occured: gone\n\r\n\rError #76"), 0x112, QStringLiteral("Velmora"));
    EXPECT_EQ(text, QStringLiteral("The following error occured: gone\n\nError #76"));
}

TEST(QtDialogsMessageBox, WithoutATitleOfItsOwnTheProgramsNameShows)
{
    const DriveMap drives = DriveMap::standard();
    QtDialogs dialogs(drives);
    // The display name is shared by the whole program. It is saved here and set back as soon as
    // the box has closed, ahead of the checks, so later tests see the old name.
    const QString saved = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Outline Loader"));
    SeenBox seen;
    ModalPerson person;
    person.then<QMessageBox>(seeAndClose(seen));
    // An empty title asks for the fallback. Flags of 0 also fix the plainest box: no icon and a
    // lone OK button.
    dialogs.messageBox(QStringLiteral("Velmora.Application cannot be created"), 0, QString());
    QGuiApplication::setApplicationDisplayName(saved);
    EXPECT_EQ(seen.title, QStringLiteral("Outline Loader"));
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
}

// A box has a way out when it has a Cancel button, which Escape then answers, or when OK is its
// one button, which Escape answers with OK. Yes/No and Abort/Retry/Ignore have neither, so Escape
// and closing the window must leave them standing until a button is pressed.
TEST(QtDialogsMessageBox, EscapeAndCloseCountOnlyWhereTheBoxHasAWayOut)
{
    struct Case
    {
        int flags;
        bool leaves; // Escape ends the box
        // NoButton in the rows where Escape ends the box, as the step returns there before it
        // would be used.
        QMessageBox::StandardButton later; // clicked when it does not
        Answer answer;
    };
    const std::array cases {
        Case { 0x112, false, QMessageBox::Retry, Answer::Retry },
        Case { 0x24, false, QMessageBox::No, Answer::No },
        Case { 0x21, true, QMessageBox::NoButton, Answer::Cancel },
        Case { 0x23, true, QMessageBox::NoButton, Answer::Cancel },
        Case { 0x35, true, QMessageBox::NoButton, Answer::Cancel },
        Case { 0x40, true, QMessageBox::NoButton, Answer::OK },
    };
    const DriveMap drives = DriveMap::standard();
    QtDialogs dialogs(drives);
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("flags 0x%1").arg(c.flags, 0, 16).toStdString());
        bool stayed = false;
        ModalPerson person;
        person.then<QMessageBox>([&](QMessageBox* box) {
            QTest::keyClick(box, Qt::Key_Escape);
            // Escape has already ended the box, so there is nothing left to close or click.
            // `stayed` keeps its false, which is what a row with `leaves` set expects.
            if (!box->isVisible())
                return;
            // The window's close button is the second way to get past the question and must be
            // ignored as well. For 0x24 the box is still visible after both tries, `stayed`
            // becomes true, and the click on No gives Answer::No.
            box->close();
            stayed = box->isVisible();
            if (stayed)
                click(box->button(c.later));
        });
        EXPECT_EQ(dialogs.messageBox(QStringLiteral("?"), c.flags, QStringLiteral("Velmora")), c.answer);
        // A box that withstood Escape but gave way to close() would leave `stayed` false and fail
        // here for the rows that must stay.
        EXPECT_EQ(stayed, !c.leaves);
    }
}

TEST(QtDialogsMessageBox, ThePointerIsTheArrowWhileABoxWaitsForTheBusyTool)
{
    // The override cursors form one stack for the whole application. The test can read its top as
    // the work of QtCursor and the box only if nothing is on it at the start.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    const DriveMap drives = DriveMap::standard();
    QtDialogs dialogs(drives);
    QtCursor cursor;
    cursor.setBusy(true);
    // BlankCursor means "no override seen": neither the arrow nor the wait cursor, so it cannot
    // pass for a right result.
    Qt::CursorShape during = Qt::BlankCursor;
    ModalPerson person;
    person.then<QMessageBox>([&](QMessageBox* box) {
        // The shape is copied inside the step because the cursor pointer belongs to a stack entry
        // that goes away when the box closes.
        during = QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape() : Qt::BlankCursor;
        click(box->button(QMessageBox::Ok));
    });
    dialogs.messageBox(QStringLiteral("Invalid file format!"), 0, QString());
    EXPECT_EQ(during, Qt::ArrowCursor);
    // The wait cursor must be back once the box has gone, since the tool is still busy. The ASSERT
    // guards the pointer used on the next line.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_TRUE(cursor.isBusy());
    // One reset must empty the stack: had the box left its arrow behind, an override cursor would
    // remain here.
    cursor.setBusy(false);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The rows cover text kept as typed, blanks at both ends included, an untouched default taken with
// OK, and Cancel throwing away what was typed. OK on an empty field and Cancel both give an empty
// text, so a caller cannot tell them apart by the result.
TEST(QtDialogsInputBox, GivesTheTypedTextAndNothingOnCancel)
{
    struct Case
    {
        const char* defaultText;
        const char* typed; // nullptr: leave the default
        bool ok;
        const char* result;
    };
    const std::array cases {
        Case { "", "New", true, "New" },
        Case { "", "  two words ", true, "  two words " },
        Case { "Untitled", nullptr, true, "Untitled" },
        Case { "Untitled", "Other", false, "" },
        Case { "", nullptr, true, "" },
    };
    const DriveMap drives = DriveMap::standard();
    QtDialogs dialogs(drives);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : c.defaultText);
        QString title;
        QString label;
        QString shownDefault;
        ModalPerson person;
        person.then<QInputDialog>([&](QInputDialog* dialog) {
            title = dialog->windowTitle();
            auto* prompt = dialog->findChild<QLabel*>();
            // Without a label the text stays empty and the check on the prompt fails after the
            // call, instead of a null pointer being followed here.
            label = prompt ? prompt->text() : QString();
            auto* edit = dialog->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            // Must be read before the field is cleared and typed into.
            shownDefault = edit->text();
            if (c.typed) {
                // Typing goes in at the cursor, so the default is removed first; otherwise "Other"
                // could end up joined to "Untitled".
                edit->clear();
                // Sends key events as a keyboard would, rather than setting the text directly.
                QTest::keyClicks(edit, QString::fromLatin1(c.typed));
            }
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            click(buttons->button(c.ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel));
        });
        const QString result = dialogs.inputBox({ QStringLiteral("Please specify folder name :"),
            QStringLiteral("Velmora"), QString::fromLatin1(c.defaultText), nullptr });
        EXPECT_EQ(result, QString::fromLatin1(c.result));
        EXPECT_EQ(title, QStringLiteral("Velmora"));
        EXPECT_EQ(label, QStringLiteral("Please specify folder name :"));
        EXPECT_EQ(shownDefault, QString::fromLatin1(c.defaultText));
    }
}

// prepare() sets up a dialog without opening it, so no person is needed. FileMustExist limits the
// choice to existing files, but CreatePrompt lifts that again: a name that is not there has to get
// through the dialog before the question about creating it can be asked. AllowMultiSelect counts
// when opening and is ignored when saving.
TEST(QtDialogsFileDialog, FlagsChooseTheModeAndOptions)
{
    struct Case
    {
        FileDialog::Mode mode;
        int flags;
        QFileDialog::FileMode fileMode;
        // Compared for the save rows alone; the value in the open rows is not read.
        bool confirmOverwrite;
    };
    using M = FileDialog::Mode;
    using F = FileDialog;
    const std::array cases {
        Case { M::Open, 0x201800, QFileDialog::ExistingFile, false }, // where is the asset now
        Case { M::Open, F::FileMustExist | F::HideReadOnly | F::LongNames, QFileDialog::ExistingFile, false },
        Case { M::Open, 0, QFileDialog::AnyFile, false },
        Case { M::Open, F::AllowMultiSelect | F::FileMustExist | F::Explorer, QFileDialog::ExistingFiles, false },
        Case { M::Open, F::FileMustExist | F::CreatePrompt, QFileDialog::AnyFile, false },
        Case { M::Save, 0x209000, QFileDialog::ExistingFile, false }, // an existing log file
        Case { M::Save, 0, QFileDialog::AnyFile, false },
        Case { M::Save, F::OverwritePrompt | F::PathMustExist, QFileDialog::AnyFile, true },
        Case { M::Save, F::AllowMultiSelect, QFileDialog::AnyFile, false },
    };
    const DriveMap drives = DriveMap::standard();
    const QtDialogs dialogs(drives);
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("flags 0x%1").arg(c.flags, 0, 16).toStdString());
        FileDialog request;
        request.mode = c.mode;
        request.flags = c.flags;
        QFileDialog dialog;
        dialogs.prepare(dialog, request);
        EXPECT_EQ(dialog.fileMode(), c.fileMode);
        EXPECT_EQ(dialog.acceptMode(), c.mode == M::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        // The save dialog only asks before replacing when told to, as the system's does.
        if (c.mode == M::Save) {
            // Qt's option is the negative one, hence the `!`: a save without OverwritePrompt must
            // have DontConfirmOverwrite set, as Qt would otherwise ask by default.
            EXPECT_EQ(!dialog.testOption(QFileDialog::DontConfirmOverwrite), c.confirmOverwrite);
        }
        // The helpers that type into the dialog and press its buttons find Qt's own widgets by
        // name, which works just with this option.
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    }
}

TEST(QtDialogsFileDialog, FilterTitleAndDefaultExtensionReachTheDialog)
{
    const DriveMap drives = DriveMap::standard();
    const QtDialogs dialogs(drives);
    FileDialog request;
    request.title = QStringLiteral("Please choose a existing log file");
    // Descriptions and patterns alternate between the bars. The dialog lists the descriptions,
    // which carry their pattern in brackets, the form Qt itself reads patterns from; six pieces
    // thus become three filters.
    request.filter = QStringLiteral("Bitmap File (*.bmp)|*.bmp|GIF File (*.gif)|*.gif|JPEG File (*.jpg)|*.jpg");
    // Counts from one: 2 selects the GIF entry, the second of the three.
    request.filterIndex = 2;
    // Given as a pattern, while Qt wants the bare suffix; the "*." has to go, leaving "bmp".
    request.defaultExt = QStringLiteral("*.bmp");
    QFileDialog dialog;
    dialogs.prepare(dialog, request);
    EXPECT_EQ(dialog.windowTitle(), request.title);
    EXPECT_EQ(dialog.nameFilters(),
        (QStringList { QStringLiteral("Bitmap File (*.bmp)"), QStringLiteral("GIF File (*.gif)"),
            QStringLiteral("JPEG File (*.jpg)") }));
    EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("GIF File (*.gif)"));
    EXPECT_EQ(dialog.defaultSuffix(), QStringLiteral("bmp"));

    // An index past the list is the first entry; no filter lists every file.
    request.filterIndex = 9;
    // A fresh dialog, so the filter selected for index 2 cannot linger and hide a wrong fallback.
    QFileDialog past;
    dialogs.prepare(past, request);
    EXPECT_EQ(past.selectedNameFilter(), QStringLiteral("Bitmap File (*.bmp)"));
    FileDialog plain;
    QFileDialog all;
    dialogs.prepare(all, plain);
    // Gives Qt's own default filters to compare with, so the test does not spell out a text that
    // Qt may translate.
    const QFileDialog untouched;
    EXPECT_EQ(all.nameFilters(), untouched.nameFilters());
    EXPECT_TRUE(all.defaultSuffix().isEmpty());
}

// The folder comes from the file name if that names one that is there, and otherwise from initDir.
// The proposed name is what stands after the last separator, so a file that is gone keeps its name
// while the dialog opens elsewhere.
TEST(QtDialogsFileDialog, OpensWhereTheWindowsTextPoints)
{
    TempTree tree;
    tree.file(QStringLiteral("Pictures/Cover.bmp"));
    tree.folder(QStringLiteral("Archive"));
    const DriveMap drives = tree.driveMap();
    const QtDialogs dialogs(drives);

    struct Case
    {
        // The case table gives both inputs as Windows text; the drive map has to turn them into
        // native folders before Qt can open them.
        const char* initDir;
        const char* fileName;
        const char* folder; // under the tree
        const char* name;
    };
    // With "t:\PICTURES\cover.BMP" the full path overrides T:\Archive and the name comes back as
    // the disk spells it, "Cover.bmp". A bare "cover.bmp" keeps the spelling it was given.
    // "T:\Archive\" ends in a separator, so it is all folder and proposes no name. From
    // T:\Pictures\Gone\Deeper the search climbs two levels, to Pictures.
    const std::array cases {
        Case { "t:\\pictures", "", "Pictures", "" },
        Case { "T:\\Archive", "T:\\Pictures\\Cover.bmp", "Pictures", "Cover.bmp" }, // a full path wins
        Case { "T:\\Archive", "t:\\PICTURES\\cover.BMP", "Pictures", "Cover.bmp" },
        Case { "T:\\Pictures", "cover.bmp", "Pictures", "cover.bmp" }, // the bare name piece
        Case { "T:\\Pictures", "Q:\\Gone\\old.tif", "Pictures", "old.tif" }, // a drive that is not mapped
        Case { "T:\\", "T:\\Missing\\old.tif", "", "old.tif" }, // a folder that is gone
        Case { "T:\\Nowhere", "T:\\Archive\\", "Archive", "" },
        // The folder a tool expects moved away: its nearest parent that is still there.
        Case { "T:\\Pictures\\Gone\\Deeper", "old.tif", "Pictures", "old.tif" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        FileDialog request;
        request.initDir = QString::fromLatin1(c.initDir);
        request.fileName = QString::fromLatin1(c.fileName);
        request.flags = 0x201800;
        QFileDialog dialog;
        dialogs.prepare(dialog, request);
        EXPECT_EQ(dialog.directory().absolutePath(), tree.native(QString::fromLatin1(c.folder)));
        EXPECT_EQ(proposedName(dialog), QString::fromLatin1(c.name));
        // The root of T: must be offered at the side whichever folder the dialog opened in, even
        // when initDir or the file name led nowhere.
        EXPECT_TRUE(dialog.sidebarUrls().contains(QUrl::fromLocalFile(tree.root())));
    }
}

TEST(QtDialogsFileDialog, ThePlacesAreTheMappedDrivesByTheirNamesThenHome)
{
    TempTree tree;
    tree.folder(QStringLiteral("art"));
    // A copy that is not const, because the test adds a share of its own before handing the map to
    // QtDialogs.
    DriveMap drives = tree.driveMap();
    drives.addShare(QStringLiteral("nas"), QStringLiteral("pics"), tree.native(QStringLiteral("art")));
    const QtDialogs dialogs(drives);
    QFileDialog dialog;
    FileDialog request;
    request.initDir = QStringLiteral("T:\\");
    dialogs.prepare(dialog, request);

    // "sidebar" is again Qt's own name for the part. Reading its model gives the captions a person
    // sees, which the list of URLs alone would not show.
    auto* sidebar = dialog.findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    QStringList shown;
    for (int row = 0; row < sidebar->model()->rowCount(); ++row)
        shown << sidebar->model()->index(row, 0).data().toString();
    // Mapped places must be labelled by their Windows names; left to itself, Qt labels a folder by
    // its native name, as it still does for the home folder at the end. The order matters too, as
    // the lists are compared entry by entry.
    EXPECT_EQ(shown,
        (QStringList {
            QStringLiteral("T:"), QStringLiteral("\\\\nas\\pics"), QFileInfo(QDir::homePath()).fileName() }));
    EXPECT_EQ(dialog.sidebarUrls(), dialogPlaces(drives));
    EXPECT_EQ(dialogPlaces(drives).last(), QUrl::fromLocalFile(QDir::homePath()));
    // Roomy, so the detail columns are not clipped, but on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The smaller of 900 pixels and nine tenths of the screen: a screen 1920 wide asks for at
    // least 900, one 800 wide for at least 720, so the check can also be met on a small screen.
    EXPECT_GE(dialog.width(), std::min(900, screen.width() * 9 / 10));
    EXPECT_LE(dialog.width(), screen.width());
    EXPECT_LE(dialog.height(), screen.height());
}

TEST(QtDialogsFileDialog, NothingOfTheDialogIsSavedForTheNextRun)
{
    // The tests' own settings folder, as every test program gets one; the dialog must leave it as it was.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
    // Qt keeps the state of its file dialogs, such as the sidebar and the last folder, in this
    // file. Drives put in the sidebar here would otherwise turn up in the file dialogs of other Qt
    // programs of the same user.
    const QString qtProject = config + QStringLiteral("/QtProject.conf");
    const QByteArray before = QFile::exists(qtProject) ? [&] {
        QFile f(qtProject);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }() : QByteArray("<none>");

    TempTree tree;
    tree.file(QStringLiteral("Pictures/Cover.bmp"));
    const DriveMap drives = tree.driveMap();
    QtDialogs dialogs(drives);
    FileDialog request;
    request.fileName = QStringLiteral("T:\\Pictures\\Cover.bmp");
    request.flags = 0x201800;
    ModalPerson person;
    // The dialog is really opened and accepted, not just prepared, so that whatever it stores on
    // closing would have been written by the time of the second reading.
    person.then<QFileDialog>([](QFileDialog* dialog) { choose(dialog, QStringLiteral("Cover.bmp")); });
    EXPECT_EQ(dialogs.fileDialog(request), QStringLiteral("T:\\Pictures\\Cover.bmp"));

    const QByteArray after = QFile::exists(qtProject) ? [&] {
        QFile f(qtProject);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }() : QByteArray("<none>");
    // Compares the bytes, so a rewritten setting counts as a change even if the file was there
    // before.
    EXPECT_EQ(after, before) << qtProject.toStdString() << " changed";
}

TEST(QtDialogsMessageBox, ButtonsHaveAccessKeysAndAPathKeepsItsLine)
{
    // An empty map is enough: a message box lays out paths by their form and needs no drive to be
    // mapped.
    const DriveMap drives;
    QtDialogs dialogs(drives);
    // Long, with a blank and several hyphens, so that it offers a label many places to wrap.
    const QString path = QStringLiteral("D:\\Archive\\2026\\Spring campaign\\Retouched\\"
                                        "cover-with-a-rather-long-name-for-print.tif");
    MessageBox box;
    box.text = QStringLiteral("Could not move file: ") + path;
    box.buttons = Buttons::AbortRetryIgnore;
    box.icon = Icon::Stop;
    QStringList captions;
    QString shownText;
    int labelWidth = 0;
    int pathWidth = 0;
    ModalPerson person;
    person.then<QMessageBox>([&](QMessageBox* shown) {
        for (QAbstractButton* button : shown->buttons())
            captions << button->text();
        shownText = shown->text();
        auto* label = shown->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        labelWidth = label ? label->width() : 0;
        // A label that is not found gives widths 0 and 1, so the comparison at the end fails; 0
        // and 0 would have passed. The width is measured in the label's own font, while the box is
        // shown.
        pathWidth = label ? label->fontMetrics().horizontalAdvance(path) : 1;
        shown->button(QMessageBox::Ignore)->click();
    });
    EXPECT_EQ(dialogs.messageBox(box), Answer::Ignore);
    // The order of the buttons depends on the platform's style, so the captions are sorted before
    // they are compared. The '&' marks the access key.
    captions.sort();
    EXPECT_EQ(
        captions, (QStringList { QStringLiteral("&Abort"), QStringLiteral("&Ignore"), QStringLiteral("&Retry") }));
    // The blank after the colon has given way to the line break; the path itself is unchanged.
    EXPECT_EQ(shownText, QStringLiteral("Could not move file:\n") + path);
    // A label at least as wide as the path can show it on one line.
    EXPECT_GE(labelWidth, pathWidth) << "the box would wrap inside the path";
}

// Calls the layout function directly, without a box. A break replaces the blank between a colon
// and a path that follows it.
TEST(QtDialogsMessageBox, PathsThatFollowAColonGoOnALineOfTheirOwn)
{
    struct Case
    {
        QString text;
        QString shown;
    };
    // The colon within "D:\" is followed by a backslash, not by a blank and a path, so it causes
    // no break. In "(T:, \\Srv\Art)" a comma follows the colon, so the sentence stays whole.
    // "D:\alone.tif" has no lead-in before it; there just the "\r\n" becomes "\n".
    const Case cases[] = {
        { QStringLiteral("Could not move file: D:\\a b\\c.tif"),
            QStringLiteral("Could not move file:\nD:\\a b\\c.tif") },
        { QStringLiteral("Share: \\\\nas\\pics\\x.png"), QStringLiteral("Share:\n\\\\nas\\pics\\x.png") },
        { QStringLiteral("Native: /srv/art/x.png"), QStringLiteral("Native:\n/srv/art/x.png") },
        { QStringLiteral("D:\\alone.tif\r\nnext"), QStringLiteral("D:\\alone.tif\nnext") },
        // A path inside a sentence, or in a list, stays where the sentence has it.
        { QStringLiteral("The drives (T:, \\\\Srv\\Art) are mapped."),
            QStringLiteral("The drives (T:, \\\\Srv\\Art) are mapped.") },
        { QStringLiteral("Update is done!"), QStringLiteral("Update is done!") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(layoutMessageText(c.text), c.shown) << c.text.toStdString();
}

TEST(QtDialogsFileDialog, GivesTheChosenFileAsWindowsText)
{
    TempTree tree;
    tree.file(QStringLiteral("Pictures/Cover.bmp"));
    tree.file(QStringLiteral("share/Art/Logo.gif"));
    const DriveMap drives = tree.driveMap();
    QtDialogs dialogs(drives);

    struct Case
    {
        QString typed;
        QString result;
    };
    // The bare name is completed from the folder the dialog stands in. The share's folder lies
    // inside the tree that T: covers, so Logo.gif could also be written T:\share\Art\Logo.gif; the
    // closer mapping must win and give the share's form.
    const std::array cases {
        Case { QStringLiteral("Cover.bmp"), QStringLiteral("T:\\Pictures\\Cover.bmp") },
        Case { tree.native(QStringLiteral("share/Art/Logo.gif")), QStringLiteral("\\\\Srv\\Art\\Logo.gif") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        FileDialog request;
        request.title = QStringLiteral("Where is the asset now?");
        // In lower case, and replaced by what the step types; the result must carry the disk's
        // "Cover.bmp".
        request.fileName = QStringLiteral("cover.bmp");
        request.initDir = QStringLiteral("T:\\pictures");
        request.flags = 0x201800;
        QString title;
        QString folder;
        ModalPerson person;
        person.then<QFileDialog>([&](QFileDialog* dialog) {
            title = dialog->windowTitle();
            // Read before choose(), as the dialog is closed by it.
            folder = dialog->directory().absolutePath();
            choose(dialog, c.typed);
        });
        EXPECT_EQ(dialogs.fileDialog(request), c.result);
        EXPECT_EQ(title, QStringLiteral("Where is the asset now?"));
        EXPECT_EQ(folder, tree.native(QStringLiteral("Pictures")));
    }
}

// The same Cancel has two outcomes: by default an empty text, and with cancelError set an
// exception the caller must catch.
TEST(QtDialogsFileDialog, CancelGivesNothingOrTheCancelError)
{
    TempTree tree;
    tree.file(QStringLiteral("Jobs/Cover.eps"));
    const DriveMap drives = tree.driveMap();
    QtDialogs dialogs(drives);
    FileDialog request;
    request.title = QStringLiteral("Please choose the new location for 'Cover.eps'");
    request.fileName = QStringLiteral("T:\\Jobs\\Cover.eps");
    request.flags = FileDialog::FileMustExist | FileDialog::HideReadOnly | FileDialog::LongNames;

    {
        // The block ends this person before the second one is made, so that just one at a time is
        // there to answer dialogs.
        ModalPerson person;
        person.then<QFileDialog>([](QFileDialog* dialog) { cancel(dialog); });
        EXPECT_EQ(dialogs.fileDialog(request), QString());
    }
    request.cancelError = true;
    ModalPerson person;
    person.then<QFileDialog>([](QFileDialog* dialog) { cancel(dialog); });
    try {
        dialogs.fileDialog(request);
        // Reached only if the call returned normally; without it a dialog that swallowed the error
        // would pass the test.
        ADD_FAILURE() << "cancelling did not raise";
    } catch (const Error& error) {
        EXPECT_EQ(error.number(), velmora::automation::err::DialogCancelled);
        // Checks the number itself besides the named constant, so changing the constant is
        // noticed: callers may compare with the plain number.
        EXPECT_EQ(error.number(), 32755);
        EXPECT_EQ(error.description(), QStringLiteral("Cancel was selected."));
    }
}

TEST(QtDialogsFileDialog, AFileOutsideEveryMappingIsRefusedAndTheDialogComesBack)
{
    TempTree tree;
    tree.file(QStringLiteral("Pictures/Cover.bmp"));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // The canonical path has symbolic links resolved. If the temporary folder were reached through
    // a link, the path in the refusal might otherwise be spelled differently from this one.
    const QString outside = QDir(elsewhere.path()).canonicalPath() + QStringLiteral("/stray.bmp");
    QFile stray(outside);
    // The file has to exist, so that the refusal can be put down to the missing mapping and not to
    // a missing file.
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();

    const DriveMap drives = tree.driveMap();
    QtDialogs dialogs(drives);
    FileDialog request;
    request.initDir = QStringLiteral("T:\\Pictures");
    request.flags = 0x201800;
    SeenBox refusal;
    ModalPerson person;
    // Three steps within one call of fileDialog(): the stray file is chosen, the refusal is read
    // and closed, and the dialog is there again for a second choice. Steps are taken in the order
    // they are queued.
    person.then<QFileDialog>([&](QFileDialog* dialog) { choose(dialog, outside); })
        .then<QMessageBox>(seeAndClose(refusal))
        .then<QFileDialog>([&](QFileDialog* dialog) { choose(dialog, QStringLiteral("Cover.bmp")); });
    // Just the second choice reaches the caller; the refused one leaves no trace in the result.
    EXPECT_EQ(dialogs.fileDialog(request), QStringLiteral("T:\\Pictures\\Cover.bmp"));
    // The box may break a long line at its separators (with zero-width spaces).
    const QString shown = QString(refusal.text).remove(QChar(0x200B));
    EXPECT_TRUE(shown.contains(outside)) << refusal.text.toStdString();
    EXPECT_TRUE(shown.contains(QLatin1String("lies outside the drive map"))) << refusal.text.toStdString();
    // The refusal lists the mapped places with their native folders, so the person learns where a
    // file may lie.
    EXPECT_TRUE(shown.contains(QStringLiteral("T: (%1), \\\\Srv\\Art (").arg(tree.root())))
        << refusal.text.toStdString();
    EXPECT_EQ(refusal.icon, QMessageBox::Warning);
    EXPECT_EQ(refusal.buttons, QMessageBox::Ok);
}

TEST(QtDialogsFileDialog, AReadOnlyFileIsRefusedWhereTheFlagsSaySo)
{
    TempTree tree;
    tree.file(QStringLiteral("Logs/locked.log"));
    tree.file(QStringLiteral("Logs/catalog.log"));
    // The file exists and its folder is mapped, which leaves the missing write permission as the
    // one ground for refusing it.
    tree.setReadOnly(QStringLiteral("Logs/locked.log"));
    const DriveMap drives = tree.driveMap();
    QtDialogs dialogs(drives);
    FileDialog request;
    request.mode = FileDialog::Mode::Save;
    request.title = QStringLiteral("Please choose a existing log file");
    request.defaultExt = QStringLiteral("*.*");
    request.flags = 0x209000;
    request.initDir = QStringLiteral("T:\\Logs");

    SeenBox refusal;
    ModalPerson person;
    person.then<QFileDialog>([](QFileDialog* dialog) { choose(dialog, QStringLiteral("locked.log")); })
        .then<QMessageBox>(seeAndClose(refusal))
        .then<QFileDialog>([](QFileDialog* dialog) { choose(dialog, QStringLiteral("catalog.log")); });
    // After the refusal the second file, which can be written, is taken in the same call.
    EXPECT_EQ(dialogs.fileDialog(request), QStringLiteral("T:\\Logs\\catalog.log"));
    EXPECT_TRUE(refusal.text.contains(QLatin1String("read-only"))) << refusal.text.toStdString();
    // The refusal carries the title of the dialog it belongs to, not the program's name.
    EXPECT_EQ(refusal.title, QStringLiteral("Please choose a existing log file"));

    // Without the flag the same file is taken.
    request.flags = FileDialog::FileMustExist;
    // The request is otherwise unchanged, still a save dialog in T:\Logs, so the different outcome
    // for locked.log comes from the flags.
    ModalPerson taker;
    taker.then<QFileDialog>([](QFileDialog* dialog) { choose(dialog, QStringLiteral("locked.log")); });
    EXPECT_EQ(dialogs.fileDialog(request), QStringLiteral("T:\\Logs\\locked.log"));
}

TEST(QtDialogsFileDialog, AMissingFolderIsRefusedAndTheDefaultExtensionIsAdded)
{
    TempTree tree;
    tree.folder(QStringLiteral("Logs"));
    const DriveMap drives = tree.driveMap();
    QtDialogs dialogs(drives);
    FileDialog request;
    request.mode = FileDialog::Mode::Save;
    request.defaultExt = QStringLiteral("*.log");
    // Asks for an existing folder and not for an existing file: Nowhere/report must be refused,
    // while report in Logs may be new.
    request.flags = FileDialog::PathMustExist;
    request.initDir = QStringLiteral("T:\\Logs");

    SeenBox refusal;
    ModalPerson person;
    person.then<QFileDialog>([](QFileDialog* dialog) { choose(dialog, QStringLiteral("Nowhere/report")); })
        .then<QMessageBox>(seeAndClose(refusal))
        .then<QFileDialog>([](QFileDialog* dialog) { choose(dialog, QStringLiteral("report")); });
    // "report" was typed without an extension; "*.log" supplies it, giving report.log.
    EXPECT_EQ(dialogs.fileDialog(request), QStringLiteral("T:\\Logs\\report.log"));
    EXPECT_TRUE(refusal.text.contains(QLatin1String("folder does not exist"))) << refusal.text.toStdString();
    // The refused path already ends in ".log", which shows that the extension is added before the
    // folder is checked.
    EXPECT_TRUE(refusal.text.contains(tree.native(QStringLiteral("Logs/Nowhere/report.log"))))
        << refusal.text.toStdString();
}

TEST(QtDialogsFileDialog, CreatePromptAsksAndNoBringsTheDialogBack)
{
    TempTree tree;
    tree.folder(QStringLiteral("Docs"));
    const DriveMap drives = tree.driveMap();
    QtDialogs dialogs(drives);
    FileDialog request;
    // With both flags set, a file that is not there leads to a question instead of a plain
    // refusal.
    request.flags = FileDialog::CreatePrompt | FileDialog::FileMustExist;
    request.initDir = QStringLiteral("T:\\Docs");

    SeenBox question;
    ModalPerson person;
    // The test makes just the folder, so new.txt is absent at both tries and the question comes
    // twice. No brings the dialog back, Yes lets the path through.
    person.then<QFileDialog>([](QFileDialog* dialog) { choose(dialog, QStringLiteral("new.txt")); })
        .then<QMessageBox>([&](QMessageBox* box) {
            question = see(box);
            click(box->button(QMessageBox::No));
        })
        .then<QFileDialog>([](QFileDialog* dialog) { choose(dialog, QStringLiteral("new.txt")); })
        .then<QMessageBox>([](QMessageBox* box) { click(box->button(QMessageBox::Yes)); });
    EXPECT_EQ(dialogs.fileDialog(request), QStringLiteral("T:\\Docs\\new.txt"));
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(question.text.contains(QLatin1String("create"))) << question.text.toStdString();
}

TEST(QtDialogsFileDialog, SeveralFilesComeAsTheFolderAndTheNames)
{
    TempTree tree;
    tree.file(QStringLiteral("Docs/a.txt"));
    tree.file(QStringLiteral("Docs/b.txt"));
    const DriveMap drives = tree.driveMap();
    QtDialogs dialogs(drives);
    FileDialog request;
    // The one combination in these tests that can return more than one file; what the result looks
    // like then depends on how many were chosen.
    request.flags = FileDialog::AllowMultiSelect | FileDialog::FileMustExist | FileDialog::Explorer;
    request.initDir = QStringLiteral("T:\\Docs");

    ModalPerson person;
    // Quoted names separated by blanks are how Qt's file name field takes several files at once.
    person.then<QFileDialog>([](QFileDialog* dialog) { choose(dialog, QStringLiteral("\"a.txt\" \"b.txt\"")); });
    const QString result = dialogs.fileDialog(request);
    // The pieces are joined by null characters, the folder first and then the bare names. A caller
    // must split the text, as it is not a path as it stands.
    EXPECT_EQ(result.split(QChar(u'\0')),
        (QStringList { QStringLiteral("T:\\Docs"), QStringLiteral("a.txt"), QStringLiteral("b.txt") }));

    // The same request with one file gives a plain full path, with no null character and no
    // separate folder. Callers have to handle both forms.
    ModalPerson single;
    single.then<QFileDialog>([](QFileDialog* dialog) { choose(dialog, QStringLiteral("a.txt")); });
    EXPECT_EQ(dialogs.fileDialog(request), QStringLiteral("T:\\Docs\\a.txt"));
}

TEST(QtDialogsFileDialog, AWindowsPathTypedIntoTheDialogIsPlacedThroughTheDriveMap)
{
    TempTree tree;
    tree.file(QStringLiteral("Copies/Harbor.png"));
    tree.file(QStringLiteral("share/Art/Logo.gif"));
    tree.folder(QStringLiteral("Elsewhere"));
    const DriveMap drives = tree.driveMap();
    QtDialogs dialogs(drives);
    FileDialog request;
    request.flags = FileDialog::FileMustExist | FileDialog::HideReadOnly;
    // A folder that holds neither file, so a right answer can come only from the typed path and
    // not from the folder the dialog shows.
    request.initDir = QStringLiteral("T:\\Elsewhere");

    struct Case
    {
        QString typed;
        QString result;
    };
    // The second row is typed in the wrong case and comes back as T:\Copies\Harbor.png, with the
    // drive as mapped and the names as on disk; the share's name is put right in the same way.
    const Case cases[] = {
        { QStringLiteral("T:\\Copies\\Harbor.png"), QStringLiteral("T:\\Copies\\Harbor.png") },
        { QStringLiteral("t:\\copies\\HARBOR.PNG"), QStringLiteral("T:\\Copies\\Harbor.png") },
        { QStringLiteral("\\\\srv\\art\\Logo.gif"), QStringLiteral("\\\\Srv\\Art\\Logo.gif") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ModalPerson person;
        person.then<QFileDialog>([&](QFileDialog* dialog) { choose(dialog, c.typed); });
        EXPECT_EQ(dialogs.fileDialog(request), c.result);
    }

    // A folder typed opens it; a drive the map does not have is refused and the dialog stays.
    SeenBox refusal;
    // Filled by the second step, to show that typing a folder moved the dialog there instead of
    // returning the folder as the choice.
    QString opened;
    ModalPerson person;
    person.then<QFileDialog>([&](QFileDialog* dialog) { choose(dialog, QStringLiteral("T:\\Copies")); })
        .then<QFileDialog>([&](QFileDialog* dialog) {
            opened = dialog->directory().absolutePath();
            // Pressed from the event loop: the refusal it brings is a step of its own.
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            ASSERT_TRUE(edit && buttons);
            edit->setText(QStringLiteral("Q:\\Gone\\x.png"));
            // A direct click would run the refusal's own event loop inside this step. Queued, the
            // click happens after the step has returned, and the next step can answer the box.
            QMetaObject::invokeMethod(buttons->button(QDialogButtonBox::Open), "click", Qt::QueuedConnection);
        })
        .then<QMessageBox>(seeAndClose(refusal))
        .then<QFileDialog>([&](QFileDialog* dialog) { choose(dialog, QStringLiteral("Harbor.png")); });
    // The bare "Harbor.png" of the last step is found only in Copies, so the dialog kept that
    // folder through the refusal.
    EXPECT_EQ(dialogs.fileDialog(request), QStringLiteral("T:\\Copies\\Harbor.png"));
    EXPECT_EQ(opened, tree.native(QStringLiteral("Copies")));
    EXPECT_TRUE(refusal.text.contains(QLatin1String("Q:"))) << refusal.text.toStdString();
    EXPECT_EQ(refusal.icon, QMessageBox::Warning);
}

// With nativePaths set the drive map has no say: both choices lie in a second tree that the map
// does not cover, where an ordinary request would be refused, and they come back as native paths.
TEST(QtDialogsFileDialog, NativeDialogsGiveNativePathsAnywhereAndAFolderDialogAFolder)
{
    TempTree tree;
    TempTree elsewhere;
    elsewhere.file(QStringLiteral("Catalogs/Main.vcat"));
    elsewhere.folder(QStringLiteral("Pictures/Spring"));
    const DriveMap drives = tree.driveMap();
    QtDialogs dialogs(drives);

    FileDialog open;
    open.flags = FileDialog::FileMustExist;
    open.nativePaths = true;
    // initDir is a native path here too, unlike the Windows text of the other requests.
    open.initDir = elsewhere.native(QStringLiteral("Catalogs"));
    ModalPerson person;
    person.then<QFileDialog>([](QFileDialog* dialog) { choose(dialog, QStringLiteral("Main.vcat")); });
    EXPECT_EQ(dialogs.fileDialog(open), elsewhere.native(QStringLiteral("Catalogs/Main.vcat")));

    FileDialog folder;
    folder.mode = FileDialog::Mode::Folder;
    folder.nativePaths = true;
    folder.initDir = elsewhere.native(QStringLiteral("Pictures"));
    // Starts at a value other than the expected Directory, so the check fails if the step does not
    // run.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    ModalPerson chooser;
    chooser.then<QFileDialog>([&](QFileDialog* dialog) {
        mode = dialog->fileMode();
        // In folder mode the typed name stands for a folder, and pressing the button returns it
        // instead of opening it.
        choose(dialog, QStringLiteral("Spring"));
    });
    EXPECT_EQ(dialogs.fileDialog(folder), elsewhere.native(QStringLiteral("Pictures/Spring")));
    EXPECT_EQ(mode, QFileDialog::Directory);
}

// Busy is a state and not a count: however often it is set, one reset ends it. QtCursor must keep
// at most one entry of its own on the application's cursor stack.
TEST(QtCursor, SetTwiceResetOnceLeavesTheDefault)
{
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        QtCursor cursor;
        EXPECT_FALSE(cursor.isBusy());
        cursor.setBusy(true);
        // If this pushed a second wait cursor, the single reset below would leave one behind and
        // the null check would fail.
        cursor.setBusy(true);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        EXPECT_TRUE(cursor.isBusy());
        cursor.setBusy(false);
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(cursor.isBusy());

        // A reset too many takes nothing from the stack that is not ours.
        QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
        // The wait cursor goes on top of the cross and the first reset takes it off. The second
        // finds nothing of its own to remove; popping regardless would take the cross, which
        // belongs to someone else.
        cursor.setBusy(true);
        cursor.setBusy(false);
        cursor.setBusy(false);
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
        // Removes the test's own cross, so the stack is empty again before the last part.
        QGuiApplication::restoreOverrideCursor();

        // Left busy on purpose: the destructor, run at the closing brace, has to take the wait
        // cursor off.
        cursor.setBusy(true);
    }
    // Going away while busy gives the default back.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
