#pragma once

#include <QString>
#include <QStringList>

namespace velmora::host {

// The state folder when none is given: $VELMORA_STATE_DIR, else $XDG_STATE_HOME/velmora, else
// ~/.local/state/velmora.
QString defaultStateDirectory();

// `velmora serve [--state-dir DIR] [CATALOG...]`: runs the host without a window until Quit, SIGTERM
// or SIGINT. Needs a QGuiApplication. Prints "velmora: serving <socket>" once it accepts calls.
int serve(const QString& runtimeBase, const QStringList& args);

} // namespace velmora::host
