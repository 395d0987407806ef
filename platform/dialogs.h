#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace velmora::platform {

// Message box kinds, with the values of the classic message box flags so a flags word can be read.
enum class Icon { None = 0x00, Stop = 0x10, Question = 0x20, Exclamation = 0x30, Information = 0x40 };
enum class Buttons { OK = 0, OKCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5 };
enum class Answer { None = 0, OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

QString answerName(Answer answer);
QString iconName(Icon icon);
QString buttonsName(Buttons buttons);
// The answers of a button set in the order its buttons stand (Abort, Retry, Ignore); defaultButton indexes this.
QList<Answer> buttonAnswers(Buttons buttons);
// The button of a set that declines or ends: Cancel where there is one, else No, else Abort, else OK. What a box
// answers when it goes away without a click, and never an answer that repeats what was asked (Retry, Yes).
Answer decliningAnswer(Buttons buttons);

struct MessageBox
{
    QString text;
    QString title;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::OK;
    int defaultButton = 0; // 0 the first button, 1 the second, 2 the third
    QWidget* owner = nullptr;

    // Reads a flags word such as 0x112 (stop icon, Abort/Retry/Ignore, second button default).
    static MessageBox fromFlags(int flags, const QString& text, const QString& title);
    int flags() const;
};

struct InputBox
{
    QString prompt;
    QString title;
    QString defaultText;
    QWidget* owner = nullptr;
};

// The common open/save file dialog. Paths in and out are Windows text. With AllowMultiSelect and more than one
// file chosen, the result is the folder, then each file name, separated by '\0' (the classic explorer form).
struct FileDialog
{
    // Folder: one folder is chosen (the host's Catalog a Folder); the filter and the flags do not apply.
    enum class Mode { Open, Save, Folder };
    // Open-file flags the tools use, with their classic values.
    static constexpr int ReadOnly = 0x1;
    static constexpr int OverwritePrompt = 0x2;
    static constexpr int HideReadOnly = 0x4;
    static constexpr int NoChangeDir = 0x8;
    static constexpr int AllowMultiSelect = 0x200;
    static constexpr int PathMustExist = 0x800;
    static constexpr int FileMustExist = 0x1000;
    static constexpr int CreatePrompt = 0x2000;
    static constexpr int NoReadOnlyReturn = 0x8000;
    static constexpr int Explorer = 0x80000;
    static constexpr int LongNames = 0x200000;

    Mode mode = Mode::Open;
    QString fileName; // initial file name, may be a full path
    QString title;
    QString filter; // "Pictures (*.bmp;*.jpg)|*.bmp;*.jpg|All files (*.*)|*.*"
    int filterIndex = 1;
    QString defaultExt; // "txt", or the classic "*.txt"; "*.*" and "*" mean none
    QString initDir;
    int flags = 0;
    // When set, cancelling raises Error 32755 instead of giving an empty file name.
    bool cancelError = false;
    // Paths in and out are native and may lie anywhere, not only under the drive map: the host's own catalog
    // files, which no tool names.
    bool nativePaths = false;
    QWidget* owner = nullptr;
};

// What fileDialog raises when the person cancels a dialog whose cancelError is set: Error 32755.
[[noreturn]] void throwDialogCancelled();

// How a tool talks to the person in front of it. The real one shows Qt dialogs; tests script the
// answers and see every box with all its properties.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    virtual Answer messageBox(const MessageBox& box) = 0;
    // The typed text; empty when the person cancels, as the classic input box gives.
    virtual QString inputBox(const InputBox& box) = 0;
    // The chosen file as Windows text; empty when cancelled (or Error 32755 with cancelError).
    virtual QString fileDialog(const FileDialog& dialog) = 0;

    // Convenience: a box from a flags word.
    Answer messageBox(const QString& text, int flags, const QString& title, QWidget* owner = nullptr)
    {
        MessageBox box = MessageBox::fromFlags(flags, text, title);
        box.owner = owner;
        return messageBox(box);
    }
};

} // namespace velmora::platform
