#include "serve.h"

#include "cli.h"
#include "host.h"
#include "runcontext.h"

#include "automation/endpoint.h"
#include "automation/error.h"
#include "automation/runtimedir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace velmora::host {

namespace {

int g_signalPipe[2] = { -1, -1 };

extern "C" void onTerminationSignal(int signo)
{
    const char byte = char(signo);
    // Nothing else is safe in a handler; the event loop reads the byte and shuts down in order.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

bool installSignalPipe(QString& error)
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = QStringLiteral("cannot create the signal pipe");
        return false;
    }
    struct sigaction sa = {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    // Closing the terminal the host runs in ends it the same orderly way, batched changes committed.
    ::sigaction(SIGHUP, &sa, nullptr);
    // A client that dies while we answer must not take the host with it.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

void say(FILE* f, const QString& text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), f);
    std::fflush(f);
}

} // namespace

QString defaultStateDirectory()
{
    const QString explicitDir = qEnvironmentVariable("VELMORA_STATE_DIR");
    if (!explicitDir.isEmpty())
        return explicitDir;
    const QString xdg = qEnvironmentVariable("XDG_STATE_HOME");
    if (!xdg.isEmpty())
        return QDir(xdg).filePath(QStringLiteral("velmora"));
    return QDir::home().filePath(QStringLiteral(".local/state/velmora"));
}

bool parseServeOptions(const QStringList& args, ServeOptions& out, QString& error)
{
    out = {};
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--state-dir")) {
            if (i + 1 >= args.size()) {
                error = QStringLiteral("--state-dir needs a folder");
                return false;
            }
            out.stateDir = args[++i];
        } else if (a.startsWith(QLatin1String("--"))) {
            error = QStringLiteral("unknown option %1").arg(a);
            return false;
        } else {
            out.catalogs << a;
        }
    }
    return true;
}

QString serveUsage(const QString& verb)
{
    return QStringLiteral("%1 [--state-dir DIR] [CATALOG...]").arg(verb);
}

int serve(const QString& verb, const QString& runtimeBase, const ServeOptions& options, const ServeCompanion& companion)
{
    const QString prefix = QStringLiteral("velmora: %1: ").arg(verb);
    QStringList catalogs;
    for (const QString& c : options.catalogs)
        catalogs << QFileInfo(c).absoluteFilePath();
    QString stateDir = options.stateDir.isEmpty() ? defaultStateDirectory() : options.stateDir;
    stateDir = QFileInfo(stateDir).absoluteFilePath();

    QString error;
    if (!installSignalPipe(error)) {
        say(stderr, prefix + error);
        return cli::kExitFailed;
    }

    // The lock comes first: a second host for the same folder is refused before it touches any catalog.
    std::unique_ptr<Host> host;
    auto endpoint = std::make_unique<automation::Endpoint>([&host] { return host->application(); });
    QString socketPath;
    try {
        endpoint->listen(automation::runtimeDirectory(runtimeBase), automation::kApplicationProgId);
        socketPath = endpoint->socketPath();
        // A client's run of changes ends when it goes.
        QObject::connect(endpoint.get(), &automation::Endpoint::clientClosed,
            [](quint64 connection) { RunContext::instance().connectionClosed(connection); });
    } catch (const automation::Error& e) {
        say(stderr, prefix + QStringLiteral("cannot start: %1").arg(e.description()));
        return cli::kExitFailed;
    }

    try {
        if (!QDir().mkpath(stateDir))
            throw automation::Error(
                automation::err::PathNotFound, QStringLiteral("Cannot create the state folder %1").arg(stateDir));
        host = std::make_unique<Host>(stateDir);
        // A catalog the state folder remembers but that is gone or broken does not stop the host.
        for (const QString& problem : host->restoreProblems())
            say(stderr, prefix + problem);
        for (const QString& path : catalogs)
            host->openCatalog(path);
    } catch (const automation::Error& e) {
        say(stderr, prefix + e.description());
        if (host)
            host->closeAll();
        return cli::kExitFailed;
    }

    QCoreApplication* app = QCoreApplication::instance();
    // Queued, so that the Quit call gets its answer before the loop ends.
    host->setQuitHandler([app] { QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection); });

    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    int caught = 0;
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, app, [app, &caught] {
        char byte = 0;
        while (::read(g_signalPipe[0], &byte, 1) == 1)
            caught = byte;
        app->quit();
    });

    say(stdout, QStringLiteral("velmora: serving %1").arg(socketPath));
    std::unique_ptr<QObject> beside = companion ? companion(*host) : nullptr;
    const int rc = app->exec();
    beside.reset();

    // Clients first, so that no call lands on a catalog while it closes; the objects they held go with them.
    endpoint.reset();
    try {
        host->closeAll();
    } catch (const automation::Error& e) {
        // Every catalog was tried; the ones named here lost what they had not committed.
        say(stderr, prefix + e.description());
        return cli::kExitFailed;
    }
    if (caught)
        say(stdout, QStringLiteral("velmora: stopped on signal %1").arg(caught));
    else
        say(stdout, QStringLiteral("velmora: stopped"));
    return rc;
}

} // namespace velmora::host
