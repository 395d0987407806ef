#pragma once

#include "cursor.h"
#include "dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmora::platform {

// One box as a tool showed it, with everything the tool set and what it got back.
struct ShownDialog
{
    enum class Kind { MessageBox, InputBox, FileDialog };

    Kind kind = Kind::MessageBox;
    MessageBox messageBox; // when kind is MessageBox
    InputBox inputBox; // when kind is InputBox
    FileDialog fileDialog; // when kind is FileDialog

    Answer answer = Answer::None; // the button a message box gave
    QString reply; // the text an input box or a file dialog gave; empty when cancelled
    bool cancelled = false; // the input box or file dialog was cancelled (with cancelError: Error 32755)
    bool expected = true; // false when the box did not fit the next queued answer (see unexpected())
    bool cursorBusy = false; // the watched cursor was the hourglass when the box appeared

    // One line for failure messages: kind, text, title, icon, buttons, default, the answer.
    QString describe() const;
};

QString kindName(ShownDialog::Kind kind);

// The person in front of the screen, for tests: each box takes the next queued answer, and every box is kept in
// shown(). A box that finds no queued answer, or the next answer queued for another kind of box, or a message
// box answer that is not one of its buttons, goes into unexpected() and gets the answer that declines: Cancel (or
// No, Abort, OK; see decliningAnswer) for a message box, nothing for an input box, a cancel for a file dialog.
// Answers left in the queue at the end show in leftover(). tests/support/scripted.h turns both into failures.
class ScriptedDialogs : public Dialogs
{
public:
    ScriptedDialogs() = default;

    // Queues the answer for the next message box; with text, that box must also show exactly this text.
    ScriptedDialogs& expectMessageBox(Answer answer);
    ScriptedDialogs& expectMessageBox(Answer answer, const QString& text);
    // Queues the typed text for the next input box; expectInputBoxCancel queues a cancel (also an empty text).
    ScriptedDialogs& expectInputBox(const QString& reply);
    ScriptedDialogs& expectInputBoxCancel();
    // Queues the file the next file dialog gives, as Windows text; or a cancel, which raises Error 32755 when the
    // dialog asks for that.
    ScriptedDialogs& expectFileDialog(const QString& windowsPath);
    ScriptedDialogs& expectFileDialogCancel();

    // Notes the cursor's state in every box shown from now on, so that a test can tell whether the hourglass
    // came before or after a question.
    void watchCursor(const Cursor* cursor) { m_cursor = cursor; }

    using Dialogs::messageBox;
    Answer messageBox(const MessageBox& box) override;
    QString inputBox(const InputBox& box) override;
    QString fileDialog(const FileDialog& dialog) override;

    const QList<ShownDialog>& shown() const { return m_shown; }
    // The message boxes alone, in order, for the tests that only care about those.
    QList<MessageBox> messageBoxes() const;
    // One line per box that had no fitting answer, saying what was queued and what appeared.
    const QStringList& unexpected() const { return m_unexpected; }
    // One line per queued answer that no box took.
    QStringList leftover() const;

private:
    struct Expectation
    {
        ShownDialog::Kind kind;
        Answer answer = Answer::None;
        std::optional<QString> text; // a message box's required text
        QString reply;
        bool cancel = false;

        QString describe() const;
    };

    // The next queued answer when it is for a box of this kind; otherwise says why not in surprises.
    std::optional<Expectation> take(ShownDialog& record, QStringList& surprises);
    void keep(ShownDialog record, const QStringList& surprises);
    // Gives an input box or a file dialog its queued text (or a cancel) and keeps it; the kept record.
    const ShownDialog& answerWithText(ShownDialog record);

    QList<Expectation> m_queue;
    QList<ShownDialog> m_shown;
    QStringList m_unexpected;
    const Cursor* m_cursor = nullptr;
};

// The cursor for tests: keeps every change, so a test sees that the hourglass was set and put back, and that
// setting it twice did not need two resets.
class RecordingCursor : public Cursor
{
public:
    void setBusy(bool busy) override;
    bool isBusy() const override { return m_busy; }

    // "busy" and "default", one entry per change of state.
    const QStringList& transitions() const { return m_transitions; }
    // "busy" and "default", one entry per call, repeats included.
    const QStringList& calls() const { return m_calls; }

private:
    bool m_busy = false;
    QStringList m_transitions;
    QStringList m_calls;
};

} // namespace velmora::platform
