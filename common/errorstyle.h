#pragma once

// The two ways a tool lives with failing steps. A run is a sequence of steps; each step is one
// action (a host call with its assignment, a file operation, a message box) or one test.
//
// Pass-over: a failing step is skipped; whatever it was to assign keeps its old value.
// Handler: a failing step shows the error report (Abort / Retry / Ignore). Retry runs the step again,
// Ignore goes on after it, Abort ends the program at once (AbortProgram is thrown to the tool's entry).
//
// A test guards a branch, the one that holds its message: when the test itself fails and is passed
// over or ignored, that branch runs.

#include "automation/error.h"
#include "platform/dialogs.h"

#include <functional>
#include <optional>

namespace velmora::common {

inline const QString kMessageTitle = QStringLiteral("Velmora");

// Thrown when the user chooses Abort in the error report; the tool's entry point ends the program.
struct AbortProgram
{
};

enum class StepOutcome {
    Done, // the step succeeded, perhaps after retries
    Ignored, // the step failed and the run goes on after it
    Sorted, // a tool's own sorter took the failure; the tool decides where the run goes
};

class ErrorStyle
{
public:
    virtual ~ErrorStyle() = default;

    virtual StepOutcome step(const std::function<void()>& action) = 0;

    // Evaluates a test. True when the guarded branch runs: the condition held, or evaluating it failed.
    bool guard(const std::function<bool()>& condition);

    // The failure the last failing step raised.
    const std::optional<automation::Error>& lastError() const { return m_lastError; }

    virtual bool isHandlerStyle() const = 0;
    // Prologue messages: information in pass-over tools, exclamation in handler-style tools.
    platform::Icon prologueIcon() const
    {
        return isHandlerStyle() ? platform::Icon::Exclamation : platform::Icon::Information;
    }

protected:
    std::optional<automation::Error> m_lastError;
};

class PassOverStyle : public ErrorStyle
{
public:
    StepOutcome step(const std::function<void()>& action) override;
    bool isHandlerStyle() const override { return false; }
};

class HandlerStyle : public ErrorStyle
{
public:
    // Looks at a failure before the error report. Returning an outcome ends the step with it (no
    // report); returning nothing lets the report handle it.
    using Sorter = std::function<std::optional<StepOutcome>(const automation::Error&)>;

    explicit HandlerStyle(platform::Dialogs& dialogs)
        : m_dialogs(dialogs)
    {
    }

    StepOutcome step(const std::function<void()>& action) override;
    bool isHandlerStyle() const override { return true; }

    void setSorter(Sorter sorter) { m_sorter = std::move(sorter); }
    // Told of every Retry and Ignore answered in the report (the plate-set tools keep a flag by it).
    void setAnswerHook(std::function<void(platform::Answer)> hook) { m_answerHook = std::move(hook); }

    // Shows the error report for one failure and returns the answer.
    platform::Answer report(const automation::Error& error);

    // "The following error occured: " + description + LF CR LF CR + "Error #" + number.
    static QString reportText(const automation::Error& error);

private:
    platform::Dialogs& m_dialogs;
    Sorter m_sorter;
    std::function<void(platform::Answer)> m_answerHook;
};

// A message box titled "Velmora" with an OK button.
platform::Answer notify(platform::Dialogs& dialogs, const QString& text, platform::Icon icon, QWidget* owner = nullptr);

} // namespace velmora::common
