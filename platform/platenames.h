#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// How the plate files of a DCS separation set are named, for every program that moves or finds them: the plate-set
// tools and the host's undo.
namespace velmora::platform {

// The four plate suffixes, in the order plates are always handled: cyan, magenta, yellow, black.
QStringList plateSuffixes();

// Whether a record's MacFileType says its asset is the main file of a separation set: the first three
// characters, in upper case, are "EPS". The file name plays no part.
bool isSeparationSet(const QString& macFileType);

// The plate of the main file fileName in folder (ending in a separator) for one suffix: fileName + suffix when
// exists says so, else, for a name ending in ".EPS" in any case, the name without those four characters + suffix
// when that exists, else empty. The name is built, not read from the disk: it keeps the main file's own letters.
QString resolvePlateName(const QString& folder, const QString& fileName, const QString& suffix,
    const std::function<bool(const QString&)>& exists);

// The name the same plate has beside a main file of another name: plateName was found for mainName by
// resolvePlateName; the answer is what it would have been found as for otherMainName.
QString plateNameFor(const QString& plateName, const QString& mainName, const QString& otherMainName);

} // namespace velmora::platform
