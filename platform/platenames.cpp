/*
 * Finds a plate through the caller's exists test and carries its naming style over to another main
 * file. The style is either the full main name or its stem plus the suffix, and plateNameFor tells
 * which by comparing strings.
 */
#include "platenames.h"

namespace velmora::platform {

QStringList plateSuffixes()
{
    return { QStringLiteral(".C"), QStringLiteral(".M"), QStringLiteral(".Y"), QStringLiteral(".K") };
}

bool isSeparationSet(const QString& macFileType)
{
    return macFileType.left(3).toUpper() == QLatin1String("EPS");
}

namespace {

bool endsInEps(const QString& name)
{
    return name.right(4).toUpper() == QLatin1String(".EPS");
}

} // namespace

QString resolvePlateName(const QString& folder, const QString& fileName, const QString& suffix,
    const std::function<bool(const QString&)>& exists)
{
    // The full name wins when both exist: "a.eps.C" before "a.C".
    if (exists(folder + fileName + suffix))
        return fileName + suffix;
    if (endsInEps(fileName)) {
        const QString stem = fileName.left(fileName.size() - 4);
        if (exists(folder + stem + suffix))
            return stem + suffix;
    }
    return {};
}

QString plateNameFor(const QString& plateName, const QString& mainName, const QString& otherMainName)
{
    // Each suffix is two characters long. From "a.eps" to "b.eps", "a.eps.C" becomes "b.eps.C" and
    // "a.C" becomes "b.C".
    const QString suffix = plateName.right(2);
    if (plateName == mainName + suffix)
        return otherMainName + suffix;
    // The plate was named after the stem of a ".eps" main file.
    return (endsInEps(otherMainName) ? otherMainName.left(otherMainName.size() - 4) : otherMainName) + suffix;
}

} // namespace velmora::platform
