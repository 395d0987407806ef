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

// An asset path as the host stores it: a run of separators is one separator, as the file system reads
// it, except the two that open "\\server\share". So "E:\\a.png" and "E:\a.png" are one file.
QString normalizedAsset(const QString& asset);

// The key under which the host compares asset paths: the normalized path regardless of letter case
// (Windows paths do not tell it apart), '/' being '\'.
QString assetKey(const QString& asset);

// Text compared regardless of case, the way Find and user names compare.
inline QString foldText(const QString& text)
{
    return text.toCaseFolded();
}

} // namespace velmora::host
