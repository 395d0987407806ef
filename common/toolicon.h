#pragma once

#include <QImage>
#include <QString>

namespace velmora::common {

// The name people read for a program: "RelinkMovedAssets" gives "Relink Moved Assets".
QString displayNameOf(const QString& programName);

// Each tool's icon: the initials of its words on a tile whose colour follows from the name, so the nineteen tools tell
// apart in a task bar. The same picture is the window icon at run time and the installed icon of the desktop file.
QImage toolIcon(const QString& programName, int size);
// The letters on the tile: the initial of each word, up to three ("TPS" for TransferPlateSets).
QString toolInitials(const QString& programName);

} // namespace velmora::common
