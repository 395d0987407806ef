/*
 * Splits asset paths into volume, folder and file name, and produces the forms in which they are
 * stored and compared. It works on the text alone and does not look at the file system.
 */
#include "assetpath.h"

namespace velmora::host {

AssetPathParts splitAssetPath(const QString& asset)
{
    QString path = asset;
    path.replace(u'/', u'\\');
    AssetPathParts parts;
    QString rest;
    if (path.startsWith(QLatin1String("\\\\"))) {
        // \\server\share\folder\file
        const qsizetype serverEnd = path.indexOf(u'\\', 2);
        // A server with nothing after it, "\\srv", gives three empty parts.
        if (serverEnd < 0)
            return parts;
        const qsizetype shareEnd = path.indexOf(u'\\', serverEnd + 1);
        // For "\\srv\pics\a\b.png" serverEnd is 5 and shareEnd is 10, so the volume is "pics" and
        // the rest is "\a\b.png". Without a separator after the share, the length -1 takes
        // everything to the end.
        parts.volume = path.mid(serverEnd + 1, shareEnd < 0 ? -1 : shareEnd - serverEnd - 1);
        rest = shareEnd < 0 ? QString() : path.mid(shareEnd);
    } else if (path.size() >= 2 && path[1] == u':' && path[0].isLetter()) {
        parts.volume = path.left(2);
        rest = path.mid(2);
    } else {
        rest = path;
    }
    const qsizetype lastSep = rest.lastIndexOf(u'\\');
    // With no separator lastSep is -1, so the whole rest becomes the file name.
    parts.fileName = rest.mid(lastSep + 1);
    QString folder = lastSep < 0 ? QString() : rest.left(lastSep);
    while (folder.startsWith(u'\\'))
        folder.remove(0, 1);
    while (folder.endsWith(u'\\'))
        folder.chop(1);
    parts.folder = folder;
    return parts;
}

QString normalizedAsset(const QString& asset)
{
    const auto isSeparator = [](QChar c) { return c == u'\\' || c == u'/'; };
    // The two separators that open \\server\share stay; any other run of separators is one separator.
    const qsizetype prefix = asset.size() >= 2 && isSeparator(asset[0]) && isSeparator(asset[1]) ? 2 : 0;
    QString out = asset.left(prefix);
    out.reserve(asset.size());
    for (qsizetype i = prefix; i < asset.size(); ++i) {
        // The first separator of a run is kept as written: "a/\b" gives "a/b". The isEmpty() test
        // guards back(), which needs a character.
        if (isSeparator(asset[i]) && !out.isEmpty() && isSeparator(out.back()))
            continue;
        out.append(asset[i]);
    }
    return out;
}

QString assetKey(const QString& asset)
{
    QString key = normalizedAsset(asset).toCaseFolded();
    key.replace(u'/', u'\\');
    return key;
}

} // namespace velmora::host
