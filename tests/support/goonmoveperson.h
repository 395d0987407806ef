#pragma once

// The person behind a helper program that a test kills with SIGKILL at some moment of a move: each question is
// answered so that the move goes on (replace all, skip a file that fails, as one a program holds open), and each
// step is printed at once, so that the test knows how far the move got when it kills it.

#include "platform/shellmove.h"

#include <cstdio>

namespace velmora::testing {

// Prints "moving" when the move begins and the index of each file as it comes to it, on standard output; the
// failures it skips go to standard error.
class GoOnMovePerson : public platform::MovePerson
{
public:
    platform::ReplaceAnswer askReplace(const platform::ReplaceQuestion&) override
    {
        return platform::ReplaceAnswer::YesToAll;
    }
    platform::FailureAnswer askFailure(const platform::MoveFailure& failure) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(failure.text()));
        return platform::FailureAnswer::Skip;
    }
    void started(int) override
    {
        std::printf("moving\n");
        std::fflush(stdout);
    }
    void moving(const QString&, const QString&, const QString&, int index) override
    {
        std::printf("%d\n", index);
        std::fflush(stdout);
    }
    bool cancelRequested() override { return false; }
    void finished() override { }
};

} // namespace velmora::testing
