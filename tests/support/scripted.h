#pragma once

#include "platform/scripteddialogs.h"
#include "platform/scriptedshellmove.h"
#include "support/qtprinting.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora::platform {

// Names instead of numbers in failed comparisons.
inline void PrintTo(Answer answer, std::ostream* os)
{
    *os << answerName(answer).toStdString();
}
inline void PrintTo(Icon icon, std::ostream* os)
{
    *os << iconName(icon).toStdString();
}
inline void PrintTo(Buttons buttons, std::ostream* os)
{
    *os << buttonsName(buttons).toStdString();
}

} // namespace velmora::platform

namespace velmora::testing {

// Fails the running test once for every box that appeared without a fitting answer and once for every queued
// answer that no box took, each with the box or the answer spelled out.
inline void expectNoSurprises(const platform::ScriptedDialogs& dialogs)
{
    for (const QString& line : dialogs.unexpected())
        ADD_FAILURE() << line.toStdString();
    for (const QString& line : dialogs.leftover())
        ADD_FAILURE() << "queued but never shown: " << line.toStdString();
}

inline void expectNoSurprises(const platform::ScriptedShellMove& move)
{
    for (const QString& line : move.unexpected())
        ADD_FAILURE() << "shell move: " << line.toStdString();
    for (const QString& line : move.leftover())
        ADD_FAILURE() << "shell move: queued but never asked: " << line.toStdString();
}

// expectNoSurprises at the end of a scope, so that no test forgets it; declare it right after the dialogs:
//     platform::ScriptedDialogs dialogs;
//     const testing::NoSurprises check(dialogs);
class NoSurprises
{
public:
    explicit NoSurprises(const platform::ScriptedDialogs& dialogs)
        : m_check([&dialogs] { expectNoSurprises(dialogs); })
    {
    }
    explicit NoSurprises(const platform::ScriptedShellMove& move)
        : m_check([&move] { expectNoSurprises(move); })
    {
    }
    ~NoSurprises() { m_check(); }
    NoSurprises(const NoSurprises&) = delete;
    NoSurprises& operator=(const NoSurprises&) = delete;

private:
    std::function<void()> m_check;
};

} // namespace velmora::testing
