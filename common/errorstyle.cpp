/*
 * Runs a tool's steps and turns an automation::Error into an outcome the caller can branch on.
 * Both styles record the error first; one then returns at once, the other loops through sorter,
 * report and answer until something ends the step. Other exception types pass straight through.
 */
#include "errorstyle.h"

namespace velmora::common {

using platform::Answer;

bool ErrorStyle::guard(const std::function<bool()>& condition)
{
    bool holds = true;
    const StepOutcome outcome = step([&] { holds = condition(); });
    // Sorted counts as true just as Ignored does; an Abort leaves by exception, so the caller gets
    // no value.
    return outcome == StepOutcome::Done ? holds : true;
}

StepOutcome PassOverStyle::step(const std::function<void()>& action)
{
    try {
        action();
        return StepOutcome::Done;
    } catch (const automation::Error& e) {
        // A later success does not clear this, so it may describe an earlier step.
        m_lastError = e;
        return StepOutcome::Ignored;
    }
}

StepOutcome HandlerStyle::step(const std::function<void()>& action)
{
    for (;;) {
        try {
            action();
            return StepOutcome::Done;
        } catch (const automation::Error& e) {
            m_lastError = e;
            if (m_sorter) {
                // Asked again after a failed retry, not just the first time.
                if (const std::optional<StepOutcome> sorted = m_sorter(e))
                    return *sorted;
            }
            const Answer answer = report(e);
            if (answer == Answer::Retry || answer == Answer::Ignore) {
                if (m_answerHook)
                    m_answerHook(answer);
            }
            switch (answer) {
            case Answer::Retry:
                continue;
            case Answer::Ignore:
                return StepOutcome::Ignored;
            default:
                // Answers other than Retry and Ignore end here. AbortProgram is not an
                // automation::Error, so an enclosing step does not catch it.
                throw AbortProgram {};
            }
        }
    }
}

QString HandlerStyle::reportText(const automation::Error& error)
{
    return QStringLiteral("The following error occured: ") + error.description() + QStringLiteral("\n\r\n\r")
        + QStringLiteral("Error #") + QString::number(error.number());
}

Answer HandlerStyle::report(const automation::Error& error)
{
    // Stop icon, Abort / Retry / Ignore, Retry the default.
    return m_dialogs.messageBox(reportText(error), 0x112, kMessageTitle);
}

Answer notify(platform::Dialogs& dialogs, const QString& text, platform::Icon icon, QWidget* owner)
{
    platform::MessageBox box;
    box.text = text;
    box.title = kMessageTitle;
    box.icon = icon;
    box.buttons = platform::Buttons::OK;
    box.owner = owner;
    return dialogs.messageBox(box);
}

} // namespace velmora::common
