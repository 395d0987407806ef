/*
 * Reads the entry of a path and converts one of its time stamps to a local date value.
 */
#include "fileapi.h"

#include "automation/error.h"
#include "platform/files.h"

namespace dropwatch {

using velmora::automation::Error;
namespace err = velmora::automation::err;

double FileAnyDateTime(const velmora::platform::Files& files, const QString& path, int which)
{
    velmora::platform::FileEntry entry;
    try {
        entry = files.ownEntry(path);
    } catch (const Error&) {
        // Whatever error the read raised, callers see this single one.
        throw Error(err::FileNotFound, QStringLiteral("Invalid file"), QStringLiteral("FileAnyDateTime"));
    }
    // The entry is read before the choice, so a missing path raises even for an unknown number.
    switch (which) {
    case 1:
        return FileTimeToDate(entry.lastAccessTime);
    case 2:
        return FileTimeToDate(entry.creationTime);
    case 3:
        return FileTimeToDate(entry.lastWriteTime);
    default:
        return 0;
    }
}

double FileTimeToDate(velmora::platform::FileTime fileTime)
{
    return fileTime.toLocalDateValue();
}

} // namespace dropwatch
