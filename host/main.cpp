/*
 * Turns the command line into one verb and runs it, the verb deciding which Qt application object
 * is built. Usage mistakes and help return before any such object exists. After that, window gets
 * a QApplication, serve and make-demo share a QGuiApplication, and every remaining verb runs under
 * a QCoreApplication, which needs no display.
 */
#include "cli.h"
#include "demo.h"
#include "serve.h"
#include "window/runwindow.h"

#include "platform/display.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>

using namespace velmora::host;

namespace {

// serve and make-demo draw pictures and own the clipboard; without a display they do so offscreen.
void preferOffscreenWithoutDisplay()
{
    // A variable set to an empty string counts as unset here. A platform the user chose is kept,
    // even with no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    cli::Invocation inv;
    QString error;
    if (!cli::parseInvocation(args, inv, error)) {
        std::fprintf(stderr, "velmora: %s\n%s", qPrintable(error), qPrintable(cli::usageText()));
        return cli::kExitUsage;
    }
    if (inv.verb == QLatin1String("help")) {
        std::fputs(qPrintable(cli::usageText()), stdout);
        return cli::kExitOk;
    }

    QCoreApplication::setApplicationName(QStringLiteral("velmora"));
    // Stays at its defaults for verbs other than window and serve, which alone fill it.
    ServeOptions serveOptions;
    if (inv.verb == QLatin1String("window") || inv.verb == QLatin1String("serve")) {
        // A mistake in the line is said before the host looks for a display or starts.
        if (!parseServeOptions(inv.args, serveOptions, error)) {
            std::fprintf(stderr, "velmora: %s: %s\nusage: velmora %s\n", qPrintable(inv.verb), qPrintable(error),
                qPrintable(serveUsage(inv.verb)));
            return cli::kExitUsage;
        }
    }
    if (inv.verb == QLatin1String("window")) {
        // Must come before the QApplication, whose constructor aborts the process when no platform
        // plugin can start, leaving no chance to return an exit code.
        const QString missing = velmora::platform::missingDisplayVariable(argc, argv);
        if (!missing.isEmpty()) {
            std::fprintf(stderr, "%s; `velmora serve` runs the host without one\n",
                qPrintable(velmora::platform::noDisplayMessage(QStringLiteral("velmora: window"), missing)));
            return velmora::platform::kExitNoDisplay;
        }
        QApplication app(argc, argv);
        return runWindow(inv.runtimeBase, serveOptions);
    }
    if (inv.verb == QLatin1String("serve") || inv.verb == QLatin1String("make-demo")) {
        // QGuiApplication reads QT_QPA_PLATFORM while it is constructed, so setting it any later
        // would have no effect.
        preferOffscreenWithoutDisplay();
        QGuiApplication app(argc, argv);
        if (inv.verb == QLatin1String("serve"))
            return serve(inv.verb, inv.runtimeBase, serveOptions);
        return makeDemoCommand(inv.args);
    }
    QCoreApplication app(argc, argv);
    return cli::runControlVerb(inv, stdout, stderr);
}
