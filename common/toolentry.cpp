#include "toolentry.h"

#include "errorstyle.h"
#include "toolicon.h"

#include "automation/client.h"
#include "automation/error.h"
#include "platform/display.h"
#include "platform/qtclipboard.h"
#include "platform/qtcursor.h"
#include "platform/qtdialogs.h"
#include "platform/qtshellmove.h"

#include <QIcon>
#include <QPixmap>

#include <cstdio>
#include <exception>

namespace velmora::common {

namespace {

// The real services of one program run, built after the application object. The accounts service is the
// program's own: only the one tool that lists accounts brings the real one (and links Samba's libraries for it).
class RealServices
{
public:
    explicit RealServices(platform::Accounts& accounts)
        : m_files(platform::Files::fromEnvironment())
        , m_dialogs(m_files.driveMap())
        , m_accounts(accounts)
        , m_shellMove(m_files)
    {
    }

    Services services()
    {
        // The values follow the member order of Services, and the references point into this
        // object, so the result must not outlive it.
        return { m_connector, m_dialogs, m_cursor, m_files, m_clipboard, m_urlOpener, platform::systemClock(),
            m_accounts, m_shellMove };
    }

private:
    automation::SocketConnector m_connector;
    const platform::Files m_files;
    platform::QtDialogs m_dialogs;
    platform::QtCursor m_cursor;
    platform::QtClipboard m_clipboard;
    platform::DesktopUrlOpener m_urlOpener;
    platform::Accounts& m_accounts;
    platform::QtShellMove m_shellMove;
};

void reportEscaped(platform::Dialogs& dialogs, const QString& description)
{
    // The text goes to stderr before the box is shown, so it is written even if showing the box
    // fails.
    std::fprintf(stderr, "%s\n", qPrintable(description));
    notify(dialogs, description, platform::Icon::Stop);
}

} // namespace

int runGuarded(const char* programName, const ToolRoutine& routine, const Services& services)
{
    try {
        return routine(services);
    } catch (const AbortProgram&) {
        // Abort in an error report ends the program at once; what was done stays done.
        return 0;
    } catch (const automation::Error& error) {
        reportEscaped(services.dialogs,
            QStringLiteral("%1 stopped: %2 (Error #%3)")
                .arg(QString::fromUtf8(programName), error.description(), QString::number(error.number())));
    } catch (const std::exception& error) {
        reportEscaped(services.dialogs,
            QStringLiteral("%1 stopped: %2").arg(QString::fromUtf8(programName), QString::fromLocal8Bit(error.what())));
    }
    // Only the two reported failures reach this line; Abort has already returned 0.
    return 1;
}

int runTool(int argc, char** argv, const char* programName, const ToolRoutine& routine, platform::Accounts& accounts)
{
    // Without a display Qt would abort with its own advice; the person learns what is missing instead.
    const QString missing = platform::missingDisplayVariable(argc, argv);
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(platform::noDisplayMessage(QString::fromUtf8(programName), missing)));
        return platform::kExitNoDisplay;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(programName));
    QIcon icon;
    for (const int size : { 16, 32, 48, 256 })
        icon.addPixmap(QPixmap::fromImage(toolIcon(QString::fromUtf8(programName), size)));
    QApplication::setWindowIcon(icon);

    RealServices real(accounts);
    return runGuarded(programName, routine, real.services());
}

} // namespace velmora::common
