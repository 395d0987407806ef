/*
 * Converts between the flags word of a classic message box and the fields of MessageBox, and gives
 * names and answers for the enum values. The word holds the button set in bits 0 to 3, the icon in
 * bits 4 to 7 and the default button in bits 8 to 11. fromFlags() replaces values it does not
 * support and flags() packs the fields again, so a round trip may not return the same word.
 */
#include "dialogs.h"

#include "automation/error.h"

#include <algorithm>

namespace velmora::platform {

namespace {

constexpr int IconMask = 0xF0;
constexpr int ButtonsMask = 0x0F;
constexpr int DefaultButtonMask = 0xF00;
constexpr int DefaultButtonShift = 8;
// The flags word can name a fourth button (a Help button we never show); anything above that is not a default.
constexpr int LastDefaultButton = 3;

} // namespace

QString answerName(Answer answer)
{
    switch (answer) {
    case Answer::None:
        return QStringLiteral("None");
    case Answer::OK:
        return QStringLiteral("OK");
    case Answer::Cancel:
        return QStringLiteral("Cancel");
    case Answer::Abort:
        return QStringLiteral("Abort");
    case Answer::Retry:
        return QStringLiteral("Retry");
    case Answer::Ignore:
        return QStringLiteral("Ignore");
    case Answer::Yes:
        return QStringLiteral("Yes");
    case Answer::No:
        return QStringLiteral("No");
    }
    // Reached by a number cast to Answer that matches no enumerator: 42 gives "Answer(42)". With
    // no default label above, compilers can warn when a new enumerator lacks a case.
    return QStringLiteral("Answer(%1)").arg(static_cast<int>(answer));
}

QString iconName(Icon icon)
{
    switch (icon) {
    case Icon::None:
        return QStringLiteral("None");
    case Icon::Stop:
        return QStringLiteral("Stop");
    case Icon::Question:
        return QStringLiteral("Question");
    case Icon::Exclamation:
        return QStringLiteral("Exclamation");
    case Icon::Information:
        return QStringLiteral("Information");
    }
    return QStringLiteral("Icon(%1)").arg(static_cast<int>(icon));
}

QString buttonsName(Buttons buttons)
{
    switch (buttons) {
    case Buttons::OK:
        return QStringLiteral("OK");
    case Buttons::OKCancel:
        return QStringLiteral("OKCancel");
    case Buttons::AbortRetryIgnore:
        return QStringLiteral("AbortRetryIgnore");
    case Buttons::YesNoCancel:
        return QStringLiteral("YesNoCancel");
    case Buttons::YesNo:
        return QStringLiteral("YesNo");
    case Buttons::RetryCancel:
        return QStringLiteral("RetryCancel");
    }
    return QStringLiteral("Buttons(%1)").arg(static_cast<int>(buttons));
}

QList<Answer> buttonAnswers(Buttons buttons)
{
    switch (buttons) {
    case Buttons::OK:
        return { Answer::OK };
    case Buttons::OKCancel:
        return { Answer::OK, Answer::Cancel };
    case Buttons::AbortRetryIgnore:
        return { Answer::Abort, Answer::Retry, Answer::Ignore };
    case Buttons::YesNoCancel:
        return { Answer::Yes, Answer::No, Answer::Cancel };
    case Buttons::YesNo:
        return { Answer::Yes, Answer::No };
    case Buttons::RetryCancel:
        return { Answer::Retry, Answer::Cancel };
    }
    // An unknown set is treated as a plain OK box, the same choice fromFlags() makes.
    return { Answer::OK };
}

// Picks the answer that commits to least, by a fixed order. Yes/No/Cancel gives Cancel although No
// is there too, Yes/No gives No, and Abort/Retry/Ignore gives Abort. A lone OK button leaves
// nothing but OK.
Answer decliningAnswer(Buttons buttons)
{
    const QList<Answer> answers = buttonAnswers(buttons);
    for (Answer answer : { Answer::Cancel, Answer::No, Answer::Abort }) {
        if (answers.contains(answer))
            return answer;
    }
    return Answer::OK;
}

MessageBox MessageBox::fromFlags(int flags, const QString& text, const QString& title)
{
    MessageBox box;
    box.text = text;
    box.title = title;
    // The icon group is compared as one value, not bit by bit, so a combination that matches no
    // icon becomes None.
    switch (flags & IconMask) {
    case static_cast<int>(Icon::Stop):
    case static_cast<int>(Icon::Question):
    case static_cast<int>(Icon::Exclamation):
    case static_cast<int>(Icon::Information):
        box.icon = static_cast<Icon>(flags & IconMask);
        break;
    default:
        box.icon = Icon::None;
        break;
    }
    // Button sets beyond Retry/Cancel (Cancel/Try Again/Continue and later) are not ours; an OK box at least lets
    // the person read the text.
    const int buttons = flags & ButtonsMask;
    box.buttons = buttons <= static_cast<int>(Buttons::RetryCancel) ? static_cast<Buttons>(buttons) : Buttons::OK;
    const int defaultButton = (flags & DefaultButtonMask) >> DefaultButtonShift;
    // Counted from zero: 0x100 selects the second button, while 0x400 gives 4, which is past the
    // last, and falls back to the first.
    box.defaultButton = defaultButton <= LastDefaultButton ? defaultButton : 0;
    return box;
}

// The default button is clamped because a value outside 0 to 3 would spill into other bits: 7 is
// packed as 0x300 and -1 as 0. Bits of the original word outside the three groups were not kept
// and do not come back.
int MessageBox::flags() const
{
    return static_cast<int>(icon) | static_cast<int>(buttons)
        | (std::clamp(defaultButton, 0, LastDefaultButton) << DefaultButtonShift);
}

// Never returns: a cancelled dialog reaches the caller as an automation error, not as a result to
// test.
void throwDialogCancelled()
{
    throw automation::Error(automation::err::DialogCancelled, QStringLiteral("Cancel was selected."));
}

} // namespace velmora::platform
