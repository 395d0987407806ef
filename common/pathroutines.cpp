#include "pathroutines.h"

#include "automation/error.h"
#include "platform/files.h"

namespace velmora::common {

namespace {

// Positions here are 1-based, as the routines' rules are written; these keep the arithmetic in that form.

// Up to length characters from position start; nothing when start lies beyond the end.
QString mid(const QString& s, qsizetype start, qsizetype length = -1)
{
    if (start < 1 || start > s.size())
        return {};
    return length < 0 ? s.mid(start - 1) : s.mid(start - 1, length);
}

// The position of the first '\' at or after start, 0 when there is none.
qsizetype backslashFrom(const QString& s, qsizetype start)
{
    if (start < 1 || start > s.size())
        return 0;
    return s.indexOf(u'\\', start - 1) + 1;
}

bool isDriveLetterPath(const QString& path)
{
    return path.size() >= 2 && path.at(1) == u':';
}

bool isUncPath(const QString& path)
{
    return path.startsWith(QLatin1String("\\\\"));
}

// Server and share of a UNC path; false when the separator after either is missing.
bool splitServerShare(const QString& path, QString& server, QString& share)
{
    const qsizetype serverEnd = backslashFrom(path, 3);
    if (serverEnd == 0)
        return false;
    server = mid(path, 3, serverEnd - 3);
    const qsizetype shareStart = server.size() + 4;
    const qsizetype shareEnd = backslashFrom(path, shareStart);
    if (shareEnd == 0)
        return false;
    share = mid(path, shareStart, shareEnd - shareStart);
    return true;
}

} // namespace

bool PathExists(const platform::Files& files, const QString& path, bool folder)
{
    try {
        return !files.find(path, folder ? platform::attr::Directory : 0).isEmpty();
    } catch (const automation::Error&) {
        return false;
    }
}

bool SplitFilePath(const QString& path, PathPieces& pieces)
{
    pieces = PathPieces();
    if (isDriveLetterPath(path)) {
        pieces.drive = path.left(2);
        pieces.fileName = FileNameOfPath(path);
        const qsizetype k = path.size() - pieces.fileName.size();
        // Below 5 the folder would be the root's lone separator (k = 3) or a stray letter; both count as none.
        if (k >= 5)
            pieces.folder = mid(path, 3, k - 2);
        return true;
    }
    if (isUncPath(path)) {
        if (!splitServerShare(path, pieces.server, pieces.share)) {
            pieces = PathPieces();
            return false;
        }
        pieces.fileName = FileNameOfPath(path);
        pieces.folder = mid(path, pieces.server.size() + pieces.share.size() + 4,
            path.size() - pieces.server.size() - pieces.share.size() - pieces.fileName.size() - 3);
        return true;
    }
    return false;
}

bool SplitFolderPath(const QString& path, PathPieces& pieces)
{
    pieces = PathPieces();
    if (isDriveLetterPath(path)) {
        pieces.drive = path.left(2);
        // Four, not three: a one-letter folder straight under the root is dropped with the root.
        if (path.size() > 4)
            pieces.folder = path.mid(3);
        return true;
    }
    if (isUncPath(path)) {
        if (!splitServerShare(path, pieces.server, pieces.share)) {
            pieces = PathPieces();
            return false;
        }
        pieces.folder = mid(path, pieces.server.size() + pieces.share.size() + 5);
        return true;
    }
    return false;
}

QString FileNameOfPath(const QString& path)
{
    for (qsizetype i = path.size(); i >= 1; --i) {
        if (path.at(i - 1) == u'\\')
            return path.mid(i);
    }
    return path;
}

bool IsFolder(const platform::Files& files, const QString& path)
{
    try {
        return (files.attributes(path) & platform::attr::Directory) != 0;
    } catch (const automation::Error&) {
        return false;
    }
}

} // namespace velmora::common
