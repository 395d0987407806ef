/*
 * Tests a dialog object that answers from a script instead of a person. Answers are queued with
 * the expect calls, and the messageBox, inputBox and fileDialog calls that follow take them in
 * order. Each box is recorded in shown(), complaints go to unexpected() and unused answers stay in
 * leftover(), so a test queues first, shows its boxes and then reads these lists.
 * expectNoSurprises turns the last two into test failures. The cursor recorder is tested alone and
 * as the source of the busy state noted with a box.
 */
#include "platform/scripteddialogs.h"

#include "automation/error.h"
#include "support/scripted.h"

#include <QWidget>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace velmora::platform;
using velmora::automation::Error;
using velmora::testing::expectNoSurprises;
using velmora::testing::NoSurprises;

namespace {

// The parameter decides how cancelling this dialog ends: with false fileDialog returns an empty
// string, with true it throws Error.
FileDialog rebinderDialog(bool cancelError)
{
    FileDialog dialog;
    dialog.mode = FileDialog::Mode::Open;
    dialog.title = QStringLiteral("Please choose the new location for 'Cover.eps'");
    dialog.fileName = QStringLiteral("D:\\Jobs\\Cover.eps");
    dialog.flags = FileDialog::FileMustExist | FileDialog::HideReadOnly | FileDialog::LongNames;
    dialog.cancelError = cancelError;
    return dialog;
}

// Four answers of three kinds are taken in the order they were queued. The records are then
// compared with the arguments of the calls, so a property lost on the way shows up even when the
// answer was right.
TEST(ScriptedDialogs, AnswersInOrderAndKeepsEveryBoxWithAllItsProperties)
{
    ScriptedDialogs dialogs;
    // The last answer also names the text its box must have; the first names none and fits any
    // message.
    dialogs.expectMessageBox(Answer::Retry)
        .expectInputBox(QStringLiteral("New"))
        .expectFileDialog(QStringLiteral("T:\\Pictures\\Cover.bmp"))
        .expectMessageBox(Answer::OK, QStringLiteral("Import is done!"));

    QWidget owner;
    const QString report = QStringLiteral("The following error occured: gone\n\r\n\rError #76");
    // The one number 0x112 carries three choices, expected back below as the Stop icon,
    // AbortRetryIgnore and default button 1.
    EXPECT_EQ(dialogs.messageBox(report, 0x112, QStringLiteral("Velmora"), &owner), Answer::Retry);
    EXPECT_EQ(
        dialogs.inputBox({ QStringLiteral("Please specify folder name :"), QStringLiteral("Velmora"), {}, nullptr }),
        QStringLiteral("New"));
    FileDialog stamp;
    stamp.defaultExt = QStringLiteral("*.bmp");
    stamp.filter = QStringLiteral("Bitmap File (*.bmp)|*.bmp|GIF File (*.gif)|*.gif");
    stamp.filterIndex = 2;
    stamp.initDir = QStringLiteral("T:\\");
    stamp.owner = &owner;
    EXPECT_EQ(dialogs.fileDialog(stamp), QStringLiteral("T:\\Pictures\\Cover.bmp"));
    EXPECT_EQ(dialogs.messageBox(QStringLiteral("Import is done!"), 0x40, QStringLiteral("Velmora")), Answer::OK);

    expectNoSurprises(dialogs);
    const QList<ShownDialog>& shown = dialogs.shown();
    // ASSERT, because with fewer records the indexing below would run past the end.
    ASSERT_EQ(shown.size(), 4);

    EXPECT_EQ(shown[0].kind, ShownDialog::Kind::MessageBox);
    EXPECT_EQ(shown[0].messageBox.text, report);
    EXPECT_EQ(shown[0].messageBox.title, QStringLiteral("Velmora"));
    EXPECT_EQ(shown[0].messageBox.icon, Icon::Stop);
    EXPECT_EQ(shown[0].messageBox.buttons, Buttons::AbortRetryIgnore);
    EXPECT_EQ(shown[0].messageBox.defaultButton, 1);
    EXPECT_EQ(shown[0].messageBox.owner, &owner);
    EXPECT_EQ(shown[0].answer, Answer::Retry);
    EXPECT_TRUE(shown[0].expected);

    EXPECT_EQ(shown[1].kind, ShownDialog::Kind::InputBox);
    EXPECT_EQ(shown[1].inputBox.prompt, QStringLiteral("Please specify folder name :"));
    EXPECT_EQ(shown[1].inputBox.title, QStringLiteral("Velmora"));
    EXPECT_EQ(shown[1].inputBox.defaultText, QString());
    EXPECT_EQ(shown[1].reply, QStringLiteral("New"));
    EXPECT_FALSE(shown[1].cancelled);

    EXPECT_EQ(shown[2].kind, ShownDialog::Kind::FileDialog);
    EXPECT_EQ(shown[2].fileDialog.defaultExt, QStringLiteral("*.bmp"));
    EXPECT_EQ(shown[2].fileDialog.filter, stamp.filter);
    EXPECT_EQ(shown[2].fileDialog.filterIndex, 2);
    EXPECT_EQ(shown[2].fileDialog.initDir, QStringLiteral("T:\\"));
    EXPECT_EQ(shown[2].fileDialog.owner, &owner);
    EXPECT_EQ(shown[2].reply, QStringLiteral("T:\\Pictures\\Cover.bmp"));

    EXPECT_EQ(shown[3].messageBox.icon, Icon::Information);
    // The input box and the file dialog are left out here, so two of the four records remain.
    EXPECT_EQ(dialogs.messageBoxes().size(), 2);
    EXPECT_EQ(dialogs.messageBoxes().last().text, QStringLiteral("Import is done!"));
}

// A box that finds the queue empty still returns an answer, so the calling code can go on, but it
// is recorded as unexpected.
TEST(ScriptedDialogs, ABoxWithNoQueuedAnswerIsUnexpectedAndDeclined)
{
    ScriptedDialogs dialogs;
    EXPECT_EQ(dialogs.messageBox(QStringLiteral("Move it?"), 0x21, QStringLiteral("Velmora")), Answer::Cancel);
    // Without a Cancel button the box gets the answer that ends, never one that repeats the step.
    EXPECT_EQ(dialogs.messageBox(QStringLiteral("failed"), 0x112, QStringLiteral("Velmora")), Answer::Abort);
    // The default text x is not handed back: a declined input box gives an empty string, as a
    // cancelled one does.
    EXPECT_EQ(dialogs.inputBox({ QStringLiteral("Name?"), QStringLiteral("Velmora"), QStringLiteral("x"), nullptr }),
        QString());
    EXPECT_EQ(dialogs.fileDialog(rebinderDialog(false)), QString());

    ASSERT_EQ(dialogs.unexpected().size(), 4);
    EXPECT_TRUE(dialogs.unexpected()[0].contains(QLatin1String("\"Move it?\"")));
    EXPECT_TRUE(dialogs.unexpected()[0].contains(QLatin1String("no answer was queued")));
    EXPECT_TRUE(dialogs.unexpected()[1].contains(QLatin1String("AbortRetryIgnore")));
    EXPECT_TRUE(dialogs.unexpected()[3].contains(QLatin1String("D:\\Jobs\\Cover.eps")));
    for (const ShownDialog& record : dialogs.shown())
        EXPECT_FALSE(record.expected);
    EXPECT_TRUE(dialogs.shown()[2].cancelled);
    EXPECT_TRUE(dialogs.shown()[3].cancelled);
}

// Answers are matched by kind. The message box finds a file dialog answer waiting, leaves it in
// the queue and is declined with No; the file dialog after it then takes that answer as expected.
TEST(ScriptedDialogs, AnAnswerForAnotherKindOfBoxWaitsForItsBox)
{
    ScriptedDialogs dialogs;
    dialogs.expectFileDialog(QStringLiteral("T:\\a.txt"));

    EXPECT_EQ(dialogs.messageBox(QStringLiteral("Sure?"), 0x24, QStringLiteral("Velmora")), Answer::No);
    EXPECT_EQ(dialogs.fileDialog(FileDialog {}), QStringLiteral("T:\\a.txt"));

    ASSERT_EQ(dialogs.unexpected().size(), 1);
    EXPECT_TRUE(dialogs.unexpected()[0].contains(QLatin1String("file dialog answered \"T:\\a.txt\"")));
    EXPECT_FALSE(dialogs.shown()[0].expected);
    EXPECT_TRUE(dialogs.shown()[1].expected);
    EXPECT_TRUE(dialogs.leftover().isEmpty());
}

// Each box here uses up its queued answer. A wrong text alone still yields the scripted Yes. An
// answer the box has no button for cannot be given, so the box is declined: OK in place of Retry,
// No in place of Ignore.
TEST(ScriptedDialogs, AWrongTextOrAnAnswerThatIsNoButtonIsUnexpected)
{
    ScriptedDialogs dialogs;
    dialogs.expectMessageBox(Answer::Yes, QStringLiteral("Do you want to choose another?"))
        .expectMessageBox(Answer::Retry)
        .expectMessageBox(Answer::Ignore, QStringLiteral("Wrong and no button"));

    // The box is taken as the one meant (the script and the tool just disagree on the text), so the flow stays.
    EXPECT_EQ(dialogs.messageBox(QStringLiteral("Something else"), 0x14, QStringLiteral("Velmora")), Answer::Yes);
    EXPECT_EQ(dialogs.messageBox(QStringLiteral("Done"), 0x40, QStringLiteral("Velmora")), Answer::OK);
    EXPECT_EQ(dialogs.messageBox(QStringLiteral("Other"), 0x24, QStringLiteral("Velmora")), Answer::No);

    ASSERT_EQ(dialogs.unexpected().size(), 3);
    EXPECT_TRUE(dialogs.unexpected()[0].contains(QLatin1String("for the text \"Do you want to choose another?\"")));
    EXPECT_TRUE(dialogs.unexpected()[0].contains(QLatin1String("\"Something else\"")));
    EXPECT_TRUE(dialogs.unexpected()[1].contains(QLatin1String("Retry is not one of its buttons")));
    // Both faults of one box are in its one line.
    EXPECT_TRUE(dialogs.unexpected()[2].contains(QLatin1String("for the text")));
    EXPECT_TRUE(dialogs.unexpected()[2].contains(QLatin1String("Ignore is not one of its buttons")));
}

// A queued cancel is an expected outcome whether it comes back as an empty string or as an error,
// so no surprise may remain at the end.
TEST(ScriptedDialogs, CancelRaisesTheCancelErrorOnlyWhereTheDialogAsksForIt)
{
    ScriptedDialogs dialogs;
    dialogs.expectFileDialogCancel().expectFileDialogCancel().expectInputBoxCancel();

    EXPECT_EQ(dialogs.fileDialog(rebinderDialog(false)), QString());
    try {
        // With cancelError set the call must leave by the exception; reaching the next line is the
        // failure.
        dialogs.fileDialog(rebinderDialog(true));
        ADD_FAILURE() << "cancelling did not raise";
    } catch (const Error& error) {
        EXPECT_EQ(error.number(), 32755);
        EXPECT_EQ(error.description(), QStringLiteral("Cancel was selected."));
    }
    EXPECT_EQ(dialogs.inputBox({}), QString());

    expectNoSurprises(dialogs);
    // Three records, so the dialog that threw was recorded before its error was raised.
    ASSERT_EQ(dialogs.shown().size(), 3);
    EXPECT_TRUE(dialogs.shown()[1].cancelled);
    EXPECT_TRUE(dialogs.shown()[1].fileDialog.cancelError);
    EXPECT_TRUE(dialogs.shown()[2].cancelled);
}

// The exception must not hide the surprise: the unscripted dialog is noted although the call does
// not return normally.
TEST(ScriptedDialogs, AnUnexpectedFileDialogCancelsAsThePersonWould)
{
    ScriptedDialogs dialogs;
    EXPECT_THROW(dialogs.fileDialog(rebinderDialog(true)), Error);
    ASSERT_EQ(dialogs.unexpected().size(), 1);
    EXPECT_TRUE(dialogs.unexpected()[0].contains(QLatin1String("cancel raises an error")));
}

// The busy state is stored in the record when the box is shown. The cursor is back to default
// before the records are read, so looking it up that late would give false for the second box.
TEST(ScriptedDialogs, NotesTheWatchedCursorInEveryBox)
{
    ScriptedDialogs dialogs;
    RecordingCursor cursor;
    dialogs.watchCursor(&cursor);
    dialogs.expectFileDialog(QStringLiteral("T:\\list.txt")).expectMessageBox(Answer::OK);

    dialogs.fileDialog(FileDialog {});
    cursor.setBusy(true);
    dialogs.messageBox(QStringLiteral("Invalid file format!"), 0, QString());
    cursor.setBusy(false);

    ASSERT_EQ(dialogs.shown().size(), 2);
    EXPECT_FALSE(dialogs.shown()[0].cursorBusy);
    EXPECT_TRUE(dialogs.shown()[1].cursorBusy);
}

// EXPECT_NONFATAL_FAILURE catches the failures of its statement and passes if there is exactly
// one, containing the given text. So the checks can be seen failing without failing this test.
TEST(ScriptedDialogs, SurprisesAndLeftoversFailTheTest)
{
    ScriptedDialogs surprised;
    surprised.messageBox(QStringLiteral("Unasked"), 0x30, QStringLiteral("Velmora"));
    EXPECT_NONFATAL_FAILURE(expectNoSurprises(surprised), "\"Unasked\"");

    ScriptedDialogs unused;
    unused.expectMessageBox(Answer::OK).expectInputBox(QStringLiteral("never typed"));
    unused.messageBox(QStringLiteral("Used"), 0x40, QStringLiteral("Velmora"));
    EXPECT_EQ(unused.leftover(), QStringList { QStringLiteral("input box answered \"never typed\"") });
    EXPECT_NONFATAL_FAILURE(expectNoSurprises(unused), "queued but never shown: input box answered \"never typed\"");

    // The scope guard does the same at its end.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedDialogs dialogs;
            const NoSurprises check(dialogs);
            dialogs.expectFileDialogCancel();
        },
        "file dialog cancelled");

    // Outside the macro on purpose: a script that was used up completely must add no failure, or
    // this test itself fails.
    ScriptedDialogs calm;
    calm.expectMessageBox(Answer::OK);
    calm.messageBox(QStringLiteral("Fine"), 0x40, QStringLiteral("Velmora"));
    expectNoSurprises(calm);
}

// Four calls make two transitions, since the second busy and the second default change nothing.
// The starting state is not busy and is not logged.
TEST(RecordingCursor, KeepsChangesAndCallsApart)
{
    RecordingCursor cursor;
    EXPECT_FALSE(cursor.isBusy());
    cursor.setBusy(true);
    cursor.setBusy(true);
    EXPECT_TRUE(cursor.isBusy());
    cursor.setBusy(false);
    EXPECT_FALSE(cursor.isBusy());
    cursor.setBusy(false);

    EXPECT_EQ(cursor.transitions(), (QStringList { QStringLiteral("busy"), QStringLiteral("default") }));
    EXPECT_EQ(cursor.calls(),
        (QStringList {
            QStringLiteral("busy"), QStringLiteral("busy"), QStringLiteral("default"), QStringLiteral("default") }));
}

} // namespace
