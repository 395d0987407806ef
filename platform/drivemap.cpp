/*
 * Translates between Windows path text and native paths over a list of mappings from drive and
 * share roots to directories. Going to native, the text is split into a root and a rest, the rest
 * is folded without touching the disk, and its names are then matched against the folders beneath
 * the mapped directory. Going back, the longest mapped directory that holds the path is cut off
 * and its root put in front. Text without a root of its own needs both directions, because the
 * current folder is first placed in a mapping. Mappings enter through a single checking function,
 * and the lookups rely on the normal form it stores.
 */
#include "drivemap.h"

#include "automation/error.h"
#include "platform/foldernames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <tuple>
#include <utility>

namespace velmora::platform {

using automation::Error;
namespace err = automation::err;

namespace {

// For paths that cannot be resolved. Faults in the map text itself are raised as
// PathFileAccessError instead, so a caller can tell a bad path from a bad map.
[[noreturn]] void fail(const QString& description)
{
    throw Error(err::PathNotFound, description);
}

bool nameExists(const QString& path)
{
    // lstat does not follow a final symbolic link, so a link whose target is gone still counts as
    // a name that is there.
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString joinNative(const QString& dir, const QString& name)
{
    // A directory of "/" already ends in the separator; adding another would give "//etc" for
    // "etc".
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

QString resolveComponents(FolderNames& names, const QString& directory, const QStringList& components)
{
    // When the whole path exists as written, so does every folder on the way: one look instead of one for each.
    if (!components.isEmpty()) {
        const QString whole = joinNative(directory, components.join(u'/'));
        if (nameExists(whole))
            return whole;
    }
    QString path = directory;
    // Cleared at the first name that is not found, as nothing can exist below it. With only "art"
    // on the disk, "Art", "New", "x.txt" become "art/New/x.txt": the first is matched by case, the
    // second clears the flag, the third is appended without a look.
    bool resolving = true;
    for (const QString& component : components) {
        QString next = joinNative(path, component);
        if (resolving && !nameExists(next)) {
            const QString found = names.findIgnoringCase(path, component);
            if (found.isEmpty())
                resolving = false;
            else
                next = joinNative(path, found);
        }
        path = next;
    }
    return path;
}

// Folds empty components, "." and "..", as the system does before it looks at the disk.
QStringList foldComponents(const QString& rest)
{
    QStringList out;
    for (const QString& part : rest.split(u'\\', Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        // Works on the text alone, so ".." after a symbolic link drops the link's name rather than
        // going to the parent of its target. At the root it has nothing to drop: "\a\..\..\b"
        // folds to just "b".
        if (part == QLatin1String("..")) {
            if (!out.isEmpty())
                out.removeLast();
            continue;
        }
        out.append(part);
    }
    return out;
}

bool isDriveLetter(QChar c)
{
    // ASCII letters only; QChar::isLetter would also accept letters that cannot name a drive.
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

QString driveRoot(QChar letter)
{
    return QString(letter.toUpper()) + u':';
}

// The existing part of a path with its symbolic links resolved, the missing tail appended as it stands.
QString canonicalOrSelf(const QString& path)
{
    QString head = path;
    QString tail;
    while (!head.isEmpty()) {
        // Gives an empty string for a path that does not exist, so the last name moves from head
        // to tail until something exists. If "/link" leads to "/data", "/link/new/x.txt" takes two
        // such moves and returns "/data/new/x.txt".
        const QString canonical = QFileInfo(head).canonicalFilePath();
        if (!canonical.isEmpty())
            return tail.isEmpty() ? canonical : joinNative(canonical, tail);
        const qsizetype slash = head.lastIndexOf(u'/');
        if (slash <= 0)
            break;
        tail = tail.isEmpty() ? head.mid(slash + 1) : head.mid(slash + 1) + u'/' + tail;
        head = head.left(slash);
    }
    return path;
}

bool holds(const QString& directory, const QString& path)
{
    // The root needs its own case because appending a slash would test for "//". For other
    // directories that slash marks the end of a name, so "/srv/c" does not hold "/srv/cd".
    if (directory == QLatin1String("/"))
        return path.startsWith(u'/');
    return path == directory || path.startsWith(directory + u'/');
}

} // namespace

// Created here because locate dereferences it without a check.
DriveMap::DriveMap()
    : m_names(std::make_shared<FolderNames>())
{
}

DriveMap DriveMap::standard()
{
    DriveMap map;
    map.addDrive(u'Z', QStringLiteral("/"));
    return map;
}

DriveMap DriveMap::fromText(const QString& text, const QString& origin)
{
    DriveMap map;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Counts from one and includes skipped lines, so the number matches what an editor shows.
        const QString where = QStringLiteral("%1, line %2").arg(origin).arg(i + 1);
        qsizetype gap = 0;
        // The first white space ends the root, so a share name with a blank in it cannot be
        // written in map text; the directory keeps its inner blanks.
        while (gap < line.size() && !line.at(gap).isSpace())
            ++gap;
        const QString root = line.left(gap);
        const QString directory = line.mid(gap).trimmed();
        if (directory.isEmpty())
            throw Error(err::PathFileAccessError,
                QStringLiteral("Drive map %1: a root and a directory are needed: %2").arg(where, line));
        map.add(root, directory, where);
    }
    return map;
}

DriveMap DriveMap::fromFile(const QString& nativePath)
{
    QFile file(nativePath);
    if (!file.exists())
        throw Error(err::FileNotFound, QStringLiteral("Drive map file not found: %1").arg(nativePath));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw Error(err::PathFileAccessError,
            QStringLiteral("Drive map file %1 cannot be read: %2").arg(nativePath, file.errorString()));
    return fromText(QString::fromUtf8(file.readAll()), nativePath);
}

DriveMap DriveMap::fromEnvironment()
{
    const QString path = qEnvironmentVariable("VELMORA_DRIVES");
    // A file that is named but missing raises an error; it does not fall back to the standard map.
    return path.isEmpty() ? standard() : fromFile(path);
}

void DriveMap::addDrive(QChar letter, const QString& directory)
{
    add(QString(letter) + u':', directory, QStringLiteral("drive map"));
}

void DriveMap::addShare(const QString& server, const QString& share, const QString& directory)
{
    add(QStringLiteral("\\\\") + server + u'\\' + share, directory, QStringLiteral("drive map"));
}

void DriveMap::add(const QString& root, const QString& directory, const QString& origin)
{
    QString normalized;
    if (root.size() == 2 && root.at(1) == u':' && isDriveLetter(root.at(0))) {
        normalized = driveRoot(root.at(0));
    } else if (root.startsWith(QLatin1String("\\\\"))) {
        // Exactly two non-empty parts are accepted, so a closing separator, as in "\\srv\art\", is
        // refused: it yields a third, empty part.
        const QStringList parts = root.mid(2).split(u'\\');
        if (parts.size() != 2 || parts.at(0).isEmpty() || parts.at(1).isEmpty())
            throw Error(err::PathFileAccessError,
                QStringLiteral("%1: a share root is written \\\\server\\share: %2").arg(origin, root));
        normalized = root;
    } else {
        throw Error(
            err::PathFileAccessError, QStringLiteral("%1: not a drive letter or a share root: %2").arg(origin, root));
    }
    if (!directory.startsWith(u'/'))
        throw Error(err::PathFileAccessError,
            QStringLiteral("%1: the directory must be an absolute path: %2").arg(origin, directory));
    // The comparison ignores case, so "\\SRV\Art" after "\\srv\art" counts as a repeat.
    if (findRoot(normalized))
        throw Error(err::PathFileAccessError, QStringLiteral("%1: %2 is mapped twice").arg(origin, normalized));
    // Cleaning removes a closing slash. The prefix test in holds and the length arithmetic in
    // place both depend on that.
    m_mappings.append({ normalized, QDir::cleanPath(directory) });
}

// The result points into m_mappings and stays valid only while no mapping is added; null means no
// such root.
const DriveMap::Mapping* DriveMap::findRoot(const QString& root) const
{
    for (const Mapping& m : m_mappings) {
        if (m.root.compare(root, Qt::CaseInsensitive) == 0)
            return &m;
    }
    return nullptr;
}

QStringList DriveMap::drives() const
{
    QStringList out;
    for (const Mapping& m : m_mappings) {
        if (!m.root.startsWith(u'\\'))
            out.append(m.root);
    }
    std::sort(out.begin(), out.end());
    return out;
}

DriveMap::Location DriveMap::locate(const QString& windowsPath) const
{
    if (windowsPath.isEmpty())
        fail(QStringLiteral("Path not found: no path was given"));
    QString text = windowsPath;
    text.replace(u'/', u'\\');

    QString root;
    QString rest;
    if (text.startsWith(QLatin1String("\\\\"))) {
        // The search starts after the two leading separators. "\\srv\art\x" gives server "srv",
        // share "art" and rest "\x".
        const qsizetype serverEnd = text.indexOf(u'\\', 2);
        const qsizetype shareEnd = serverEnd < 0 ? -1 : text.indexOf(u'\\', serverEnd + 1);
        const QString server = serverEnd < 0 ? text.mid(2) : text.mid(2, serverEnd - 2);
        const QString share = serverEnd < 0 ? QString()
            : shareEnd < 0                  ? text.mid(serverEnd + 1)
                                            : text.mid(serverEnd + 1, shareEnd - serverEnd - 1);
        if (server.isEmpty() || share.isEmpty())
            fail(QStringLiteral("Path not found: %1 names no share (\\\\server\\share)").arg(windowsPath));
        root = QStringLiteral("\\\\") + server + u'\\' + share;
        rest = shareEnd < 0 ? QString() : text.mid(shareEnd);
    } else if (text.size() >= 2 && text.at(1) == u':') {
        if (!isDriveLetter(text.at(0)))
            fail(QStringLiteral("Path not found: %1 has no valid drive letter").arg(windowsPath));
        root = driveRoot(text.at(0));
        rest = text.mid(2);
        if (!rest.startsWith(u'\\')) {
            // "C:x" counts from the current folder when that lies on C:; from anywhere else, and from a
            // current folder outside every mapping, it counts from C:'s root.
            std::optional<Placed> here;
            try {
                here = place(QDir::currentPath());
            } catch (const Error&) {
            }
            // With the current folder at C:\work, "C:x" becomes "\work\x", and a bare "C:" names
            // C:\work itself, not the root.
            if (here && here->mapping->root.compare(root, Qt::CaseInsensitive) == 0)
                rest = here->rest + u'\\' + rest;
            else
                rest = u'\\' + rest;
        }
    } else {
        // Unlike the "C:x" case, nothing is caught here: without a root in the text, a current
        // folder outside every mapping leaves no root to use, and the error goes to the caller.
        const Placed here = place(QDir::currentPath());
        root = here.mapping->root;
        rest = text.startsWith(u'\\') ? text : here.rest + u'\\' + text;
    }

    const Mapping* mapping = findRoot(root);
    if (!mapping)
        fail(QStringLiteral("Path not found: %1 (%2 is not a mapped drive or share)").arg(windowsPath, root));

    const QStringList components = foldComponents(rest);
    Location location;
    // Taken from the mapping, so the root is spelled as in the map whatever case the caller typed.
    location.root = mapping->root;
    // Judged after folding, so "C:\a\.." is the root too.
    location.isRoot = components.isEmpty();
    // Has to be read from the text, since folding drops the empty component that a closing
    // separator leaves.
    location.trailingSeparator = text.endsWith(u'\\');
    location.nativePath = resolveComponents(*m_names, mapping->directory, components);
    return location;
}

DriveMap::Placed DriveMap::place(const QString& nativePath) const
{
    if (nativePath.isEmpty())
        fail(QStringLiteral("Path not found: no path was given"));
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(nativePath));

    auto best = [this](const QString& path, bool canonical) -> std::pair<const Mapping*, QString> {
        const Mapping* found = nullptr;
        QString foundDir;
        for (const Mapping& m : m_mappings) {
            const QString dir = canonical ? canonicalOrSelf(m.directory) : m.directory;
            // The longest directory wins: with "/" and "/srv/c" both mapped, "/srv/c/a" belongs to
            // the second. On equal length the mapping added first stays.
            if (holds(dir, path) && (!found || dir.size() > foundDir.size())) {
                found = &m;
                foundDir = dir;
            }
        }
        return { found, foundDir };
    };

    // Lexically first, so that a mapping reached through a symbolic link keeps its own name; then with links
    // resolved on both sides, for paths that a dialog or the system handed over in their physical form.
    QString path = absolute;
    auto [mapping, directory] = best(path, false);
    if (!mapping) {
        // Path and directory must both be in resolved form from here on, because the rest is cut
        // out by the directory's length.
        path = canonicalOrSelf(absolute);
        std::tie(mapping, directory) = best(path, true);
    }
    if (!mapping)
        fail(QStringLiteral("Path not found: %1 lies outside every mapped drive and share").arg(nativePath));

    // For "/srv/c/a/b" under "/srv/c" this leaves "a/b", returned as "\a\b"; for the directory
    // itself it leaves nothing.
    const QString rest = directory == QLatin1String("/") ? path.mid(1) : path.mid(directory.size() + 1);
    // Such a name would be read as two components on the way back.
    if (rest.contains(u'\\'))
        fail(QStringLiteral("Path not found: %1 holds a '\\' in a name and has no Windows form").arg(nativePath));
    return { mapping, rest.isEmpty() ? QString() : u'\\' + QString(rest).replace(u'/', u'\\') };
}

QString DriveMap::toWindows(const QString& nativePath) const
{
    const Placed placed = place(nativePath);
    // The separator is added for a root because a bare "C:" would mean the current folder on that
    // drive.
    return placed.mapping->root + (placed.rest.isEmpty() ? QStringLiteral("\\") : placed.rest);
}

QString DriveMap::currentFolder() const
{
    return toWindows(QDir::currentPath());
}

} // namespace velmora::platform
