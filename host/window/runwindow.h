#pragma once

#include "host/serve.h"

#include <QString>

namespace velmora::host {

// `velmora window [--state-dir DIR] [CATALOG...]` (and `velmora` alone): the host as `serve` runs it, with
// the catalog window on the same thread. Closing the window ends the host as Quit does. Needs a QApplication.
int runWindow(const QString& runtimeBase, const ServeOptions& options);

} // namespace velmora::host
