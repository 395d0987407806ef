#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace velmora::host {

class Host;

// The state folder when none is given: $VELMORA_STATE_DIR, else $XDG_STATE_HOME/velmora, else
// ~/.local/state/velmora.
QString defaultStateDirectory();

// The arguments of `serve` and `window`: `[--state-dir DIR] [CATALOG...]`.
struct ServeOptions
{
    QString stateDir; // empty for defaultStateDirectory()
    QStringList catalogs; // as given
};

// Reads the arguments; false with `error` saying what is wrong (the verb not named) on a malformed line.
bool parseServeOptions(const QStringList& args, ServeOptions& out, QString& error);
// "serve [--state-dir DIR] [CATALOG...]" for the verb: the line the usage shows.
QString serveUsage(const QString& verb);

// What runs beside the endpoint on the same thread (the catalog window): made once the host accepts calls,
// destroyed when the loop ends, before the clients are let go.
using ServeCompanion = std::function<std::unique_ptr<QObject>(Host& host)>;

// `velmora serve [--state-dir DIR] [CATALOG...]`: runs the host without a window until Quit, SIGTERM
// or SIGINT. Needs a QGuiApplication. Prints "velmora: serving <socket>" once it accepts calls.
// With a companion (`velmora window`) it is the same host with the companion beside it. `verb` names the
// command in what it prints ("velmora: window: ...").
int serve(
    const QString& verb, const QString& runtimeBase, const ServeOptions& options, const ServeCompanion& companion = {});

} // namespace velmora::host
