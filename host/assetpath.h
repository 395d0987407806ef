#pragma once

#include <QString>

namespace velmora::host {

// The pieces of an asset's Windows path text that Find compares: the volume (the drive "C:", or the share
// name of "\\server\share\..."), the folder below it without its outer separators ("Images\Spring"), and
// the file name. A path with neither drive nor share has an empty volume. '/' counts as '\'.
struct AssetPathParts
{
    QString volume;
    QString folder;
    QString fileName;
};

AssetPathParts splitAssetPath(const QString& asset);

// The key under which the host compares asset paths: Windows paths do not tell letter case apart, and
// '/' is '\'.
QString assetKey(const QString& asset);

// Text compared regardless of case, the way Find and user names compare.
inline QString foldText(const QString& text)
{
    return text.toCaseFolded();
}

} // namespace velmora::host
