#pragma once

#include "platform/scripteddialogs.h"
#include "support/qtprinting.h"

#include <gtest/gtest.h>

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

// expectNoSurprises at the end of a scope, so that no test forgets it; declare it right after the dialogs:
//     platform::ScriptedDialogs dialogs;
//     const testing::NoSurprises check(dialogs);
class NoSurprises
{
public:
    explicit NoSurprises(const platform::ScriptedDialogs& dialogs)
        : m_dialogs(dialogs)
    {
    }
    ~NoSurprises() { expectNoSurprises(m_dialogs); }
    NoSurprises(const NoSurprises&) = delete;
    NoSurprises& operator=(const NoSurprises&) = delete;

private:
    const platform::ScriptedDialogs& m_dialogs;
};

} // namespace velmora::testing
