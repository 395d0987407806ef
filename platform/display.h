#pragma once

#include <QString>

namespace velmora::platform {

// What a program that opens windows exits with when there is no display to open them on.
inline constexpr int kExitNoDisplay = 2;

// The environment variable that names the display a windowed program would use and is not set, or empty when
// there is one (or the Qt platform chosen needs none: offscreen, minimal, vnc...). The platform is the one
// `-platform` on the command line or QT_QPA_PLATFORM names, else the X display's. Checked before the application
// object exists, which on a missing display would end the program with an abort.
QString missingDisplayVariable(int argc, const char* const* argv);

// The one line a program prints then: "<program> needs a display: DISPLAY is not set".
QString noDisplayMessage(const QString& program, const QString& variable);

} // namespace velmora::platform
