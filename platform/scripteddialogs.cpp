/*
 * Plays the person who answers dialogs, from a queue filled in advance. Each box becomes a
 * ShownDialog record, which take() matches against the front of the queue and keep() stores, along
 * with the reasons for any mismatch. Message boxes are answered in messageBox(), while input boxes
 * and file dialogs share answerWithText(). A mismatch is recorded and the call goes on, so the
 * tool under test still gets an answer. RecordingCursor logs the busy state, which take() reads
 * from the watched cursor when a box appears.
 */
#include "scripteddialogs.h"

namespace velmora::platform {

namespace {

// Line breaks and the file list separator stay visible in a one-line description; Windows paths stay readable.
QString quoted(const QString& text)
{
    // Only these three characters are escaped. A backslash already in the text is left alone, so
    // "C:\new" prints unchanged, and a literal backslash followed by n looks the same as an
    // escaped line break.
    QString out = text;
    out.replace(u'\r', QLatin1String("\\r"));
    out.replace(u'\n', QLatin1String("\\n"));
    out.replace(QChar(u'\0'), QLatin1String("\\0"));
    return u'"' + out + u'"';
}

QString modeName(FileDialog::Mode mode)
{
    switch (mode) {
    case FileDialog::Mode::Save:
        return QStringLiteral("save");
    case FileDialog::Mode::Folder:
        return QStringLiteral("folder");
    case FileDialog::Mode::Open:
        break;
    }
    return QStringLiteral("open");
}

} // namespace

QString kindName(ShownDialog::Kind kind)
{
    switch (kind) {
    case ShownDialog::Kind::MessageBox:
        return QStringLiteral("message box");
    case ShownDialog::Kind::InputBox:
        return QStringLiteral("input box");
    case ShownDialog::Kind::FileDialog:
        return QStringLiteral("file dialog");
    }
    return QStringLiteral("dialog");
}

QString ShownDialog::describe() const
{
    switch (kind) {
    case Kind::MessageBox: {
        // A defaultButton that fits none of the buttons is described as Answer::None.
        const Answer defaultAnswer = buttonAnswers(messageBox.buttons).value(messageBox.defaultButton, Answer::None);
        // All values go into a single arg() call, so a "%1" inside a box's own text is not taken
        // for a place marker.
        return QStringLiteral("message box %1, title %2, icon %3, buttons %4, default %5, answered %6")
            .arg(quoted(messageBox.text), quoted(messageBox.title), iconName(messageBox.icon),
                buttonsName(messageBox.buttons), answerName(defaultAnswer), answerName(answer));
    }
    case Kind::InputBox:
        return QStringLiteral("input box %1, title %2, default %3, %4")
            .arg(quoted(inputBox.prompt), quoted(inputBox.title), quoted(inputBox.defaultText),
                cancelled ? QStringLiteral("cancelled") : QStringLiteral("answered ") + quoted(reply));
    case Kind::FileDialog:
        // The sixth value brings its own comma or is empty: flags of 4 with cancelError and a
        // cancel end in "flags 0x4, cancel raises an error, cancelled".
        return QStringLiteral("%1 file dialog, title %2, file name %3, filter %4, flags 0x%5%6, %7")
            .arg(modeName(fileDialog.mode), quoted(fileDialog.title), quoted(fileDialog.fileName),
                quoted(fileDialog.filter), QString::number(fileDialog.flags, 16),
                fileDialog.cancelError ? QStringLiteral(", cancel raises an error") : QString(),
                cancelled ? QStringLiteral("cancelled") : QStringLiteral("answered ") + quoted(reply));
    }
    return kindName(kind);
}

QString ScriptedDialogs::Expectation::describe() const
{
    switch (kind) {
    case ShownDialog::Kind::MessageBox:
        return text ? QStringLiteral("message box %1 answered %2").arg(quoted(*text), answerName(answer))
                    : QStringLiteral("message box answered %1").arg(answerName(answer));
    case ShownDialog::Kind::InputBox:
    case ShownDialog::Kind::FileDialog:
        return kindName(kind) + (cancel ? QStringLiteral(" cancelled") : QStringLiteral(" answered ") + quoted(reply));
    }
    return kindName(kind);
}

ScriptedDialogs& ScriptedDialogs::expectMessageBox(Answer answer)
{
    m_queue.append({ ShownDialog::Kind::MessageBox, answer, std::nullopt, {}, false });
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectMessageBox(Answer answer, const QString& text)
{
    // The text is optional rather than just empty, so a test can require a box whose text is
    // empty.
    m_queue.append({ ShownDialog::Kind::MessageBox, answer, text, {}, false });
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectInputBox(const QString& reply)
{
    m_queue.append({ ShownDialog::Kind::InputBox, Answer::None, std::nullopt, reply, false });
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectInputBoxCancel()
{
    m_queue.append({ ShownDialog::Kind::InputBox, Answer::None, std::nullopt, {}, true });
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectFileDialog(const QString& windowsPath)
{
    m_queue.append({ ShownDialog::Kind::FileDialog, Answer::None, std::nullopt, windowsPath, false });
    return *this;
}

ScriptedDialogs& ScriptedDialogs::expectFileDialogCancel()
{
    m_queue.append({ ShownDialog::Kind::FileDialog, Answer::None, std::nullopt, {}, true });
    return *this;
}

// Only the front entry is looked at, and it is removed only when the kind fits. If an input box
// answer is queued and a message box comes first, the message box gets nothing and the input box
// after it still finds its answer.
std::optional<ScriptedDialogs::Expectation> ScriptedDialogs::take(ShownDialog& record, QStringList& surprises)
{
    record.cursorBusy = m_cursor && m_cursor->isBusy();
    if (m_queue.isEmpty()) {
        surprises.append(QStringLiteral("no answer was queued"));
        return std::nullopt;
    }
    // An answer meant for another kind of box stays queued: the tool may have shown one box too many.
    if (m_queue.first().kind != record.kind) {
        surprises.append(QStringLiteral("the next queued answer is for a ") + m_queue.first().describe());
        return std::nullopt;
    }
    return m_queue.takeFirst();
}

void ScriptedDialogs::keep(ShownDialog record, const QStringList& surprises)
{
    // One surprise is enough to mark the record, and this must be set before the record is stored.
    record.expected = surprises.isEmpty();
    if (!record.expected)
        m_unexpected.append(QStringLiteral("unexpected %1 (%2): %3")
                                .arg(kindName(record.kind), surprises.join(QLatin1String("; ")), record.describe()));
    m_shown.append(std::move(record));
}

Answer ScriptedDialogs::messageBox(const MessageBox& box)
{
    ShownDialog record;
    record.kind = ShownDialog::Kind::MessageBox;
    record.messageBox = box;
    // The fallback is set first and replaced only by a queued answer that the box really offers.
    record.answer = decliningAnswer(box.buttons);
    QStringList surprises;
    if (const std::optional<Expectation> next = take(record, surprises)) {
        // A wrong text is noted, but the answer is still used up and given. With Yes queued for
        // "Delete?", a box that says "Save?" and has a Yes button returns Yes and lands in
        // unexpected().
        if (next->text && *next->text != box.text)
            surprises.append(QStringLiteral("the queued answer was for the text ") + quoted(*next->text));
        if (buttonAnswers(box.buttons).contains(next->answer))
            record.answer = next->answer;
        else
            surprises.append(
                QStringLiteral("the queued answer %1 is not one of its buttons").arg(answerName(next->answer)));
    }
    const Answer answer = record.answer;
    keep(std::move(record), surprises);
    return answer;
}

const ShownDialog& ScriptedDialogs::answerWithText(ShownDialog record)
{
    // Stands when take() finds no fitting entry, so an unplanned box counts as cancelled with an
    // empty reply.
    record.cancelled = true;
    QStringList surprises;
    if (const std::optional<Expectation> next = take(record, surprises)) {
        record.cancelled = next->cancel;
        record.reply = next->reply;
    }
    keep(std::move(record), surprises);
    // The reference points into m_shown and holds only until another record is added, so callers
    // copy the reply out at once.
    return m_shown.last();
}

QString ScriptedDialogs::inputBox(const InputBox& box)
{
    ShownDialog record;
    record.kind = ShownDialog::Kind::InputBox;
    record.inputBox = box;
    // A cancel and an empty typed text both return an empty string; only the kept record tells
    // them apart.
    return answerWithText(std::move(record)).reply;
}

QString ScriptedDialogs::fileDialog(const FileDialog& dialog)
{
    ShownDialog record;
    record.kind = ShownDialog::Kind::FileDialog;
    record.fileDialog = dialog;
    const ShownDialog& kept = answerWithText(std::move(record));
    // The record is already stored here, so a cancel that raises an error still appears in
    // shown(). An unplanned dialog counts as cancelled and raises the error too.
    if (kept.cancelled && dialog.cancelError)
        throwDialogCancelled();
    return kept.reply;
}

QList<MessageBox> ScriptedDialogs::messageBoxes() const
{
    QList<MessageBox> out;
    for (const ShownDialog& record : m_shown) {
        if (record.kind == ShownDialog::Kind::MessageBox)
            out.append(record.messageBox);
    }
    return out;
}

QStringList ScriptedDialogs::leftover() const
{
    QStringList out;
    for (const Expectation& expectation : m_queue)
        out.append(expectation.describe());
    return out;
}

void RecordingCursor::setBusy(bool busy)
{
    const QString state = busy ? QStringLiteral("busy") : QStringLiteral("default");
    m_calls.append(state);
    // The state is a flag, not a counter. Busy, busy, default gives three calls but two
    // transitions, "busy" and "default"; a first call with false adds no transition.
    if (busy != m_busy)
        m_transitions.append(state);
    m_busy = busy;
}

} // namespace velmora::platform
