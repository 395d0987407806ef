#pragma once

#include "automation/dispatch.h"
#include "platform/accounts.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/cursor.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/shellmove.h"
#include "platform/urlopener.h"

namespace velmora::common {

// Everything outside the tool that a tool may use. The program entry (toolentry.h) hands a tool the real
// services; a test hands it an in-process host, a scripted person, a recording cursor and a temporary drive
// map (tests/support/toolfixture.h). A tool never builds a service of its own.
//
// Services are held by reference: the set lives as long as the program or the test, longer than any tool.
struct Services
{
    automation::Connector& connector;
    platform::Dialogs& dialogs;
    platform::Cursor& cursor;
    const platform::Files& files;
    platform::Clipboard& clipboard;
    // Services only a few tools use come with a default, so a set built for a tool that does not use them need
    // not name them.
    platform::UrlOpener& urlOpener = platform::noUrlOpener();
    platform::Clock& clock = platform::systemClock();
    // Only Import Server Accounts asks for user accounts.
    platform::Accounts& accounts = platform::noAccounts();
    // Only Relocate Directory moves folders.
    platform::ShellMove& shellMove = platform::noShellMove();
};

} // namespace velmora::common
