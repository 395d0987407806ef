#pragma once

// FileApi: the time stamps of a file or a folder itself, as date values (days since 1899-12-30 00:00, local time).

#include "platform/filetime.h"

#include <QString>

namespace velmora::platform {
class Files;
}

namespace dropwatch {

// `which` 1 the last access time, 2 the creation time, 3 the last write time; any other number gives 0. The path's
// own entry is read (a folder's, not its contents): a folder may be written with a closing separator, and a drive
// or share root gives the root's own stamps. A path with no entry raises "Invalid file" from "FileAnyDateTime".
double FileAnyDateTime(const velmora::platform::Files& files, const QString& path, int which);

// A platform file time (UTC) as a local date value; 0 when it has no local form.
double FileTimeToDate(velmora::platform::FileTime fileTime);

} // namespace dropwatch
