#pragma once

// The one entry every tool's main() makes:
//
//     int main(int argc, char** argv)
//     {
//         return velmora::common::runTool(argc, argv, "BatchClassifier", batchclassifier::Main);
//     }
//     int main(int argc, char** argv)
//     {
//         return velmora::common::runWindowTool<relink::frmMain>(argc, argv, "RelinkMovedAssets");
//     }
//
// It builds the application object and the real services, runs the tool, ends the program when the person chose
// Abort in an error report, and returns the exit code. A failure that a tool let escape still reaches the person
// as a stop box instead of ending the program without a word.
//
// Started without a display, it says so in one line and gives 2. The accounts service is the refusing default
// unless the program brings its own (Import Server Accounts, the one tool that links the real one).

#include "services.h"
#include "windowhelpers.h"

#include <QApplication>

#include <functional>

namespace velmora::common {

using ToolRoutine = std::function<int(const Services&)>;

int runTool(int argc, char** argv, const char* programName, const ToolRoutine& routine,
    platform::Accounts& accounts = platform::noAccounts());

// Runs a routine as the program entry does, with services already built: Abort ends it with 0, and a failure it
// let escape is shown as a stop box and gives 1. Tests run tools through this too.
int runGuarded(const char* programName, const ToolRoutine& routine, const Services& services);

// Runs a tool whose whole life is one window: the window is built with the services, loaded (see loadWindow),
// and the program ends when it closes.
template <class Window> int runWindow(const Services& services)
{
    Window window(services);
    if (!loadWindow(window))
        return 0;
    return QApplication::exec();
}

template <class Window>
int runWindowTool(int argc, char** argv, const char* programName, platform::Accounts& accounts = platform::noAccounts())
{
    return runTool(argc, argv, programName, &runWindow<Window>, accounts);
}

} // namespace velmora::common
