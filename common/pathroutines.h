#pragma once

#include <QString>

namespace velmora::platform {
class Files;
}

namespace velmora::common {

// The pieces of a drive-letter path ("C:\Images\cover.tif") or a UNC path ("\\srv\art\Images\cover.tif").
// The routines work on the text alone: positions count characters, comparisons are exact and nothing changes case.
struct PathPieces
{
    QString drive; // "C:" for a drive-letter path, else empty
    QString server; // "srv" for a UNC path, else empty
    QString share; // "art" for a UNC path, else empty
    QString folder; // SplitFilePath: "\Images\" (with both separators); SplitFolderPath: "Images" (none in front)
    QString fileName; // SplitFilePath only; SplitFolderPath leaves it empty
};

// True when a directory search for path finds a first entry: plain files only, or with folder set plain files and
// folders. Hidden and system entries are never found; wildcards in path match. Any failure of the search is false.
bool PathExists(const platform::Files& files, const QString& path, bool folder);

// Takes a file path apart. False, with every piece empty, for a path that is neither a drive-letter nor a UNC
// path, and for a UNC path without a separator after the server or after the share.
bool SplitFilePath(const QString& path, PathPieces& pieces);

// Takes a folder path apart; the folder piece has no leading separator. Fails as SplitFilePath does.
bool SplitFolderPath(const QString& path, PathPieces& pieces);

// Everything after the last '\'; the whole path when it holds none.
QString FileNameOfPath(const QString& path);

// True when path names an existing folder; false for a file and for anything that cannot be read.
bool IsFolder(const platform::Files& files, const QString& path);

} // namespace velmora::common
