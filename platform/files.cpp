/*
 * Looks up, lists, changes and deletes files on Linux for callers that name them by Windows path
 * text. A path goes through the drive map to a native path, statx looks at what is there, and the
 * result becomes a FileEntry, a set of attribute bits or a numbered automation::Error. Attributes
 * come from two places that must be read and written by the same rules: the owner's write
 * permission stands for read-only, and an extended attribute keeps hidden, system and archive.
 * Methods that change something check the path first, to give the error a Windows program expects,
 * and then also translate the errno of the system call itself.
 */
#include "files.h"

#include "automation/error.h"
#include "automation/variant.h"
#include "platform/namepattern.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace velmora::platform {

using automation::Error;
namespace err = automation::err;

namespace {

constexpr char DosAttribName[] = "user.DOSATTRIB";
// The bits that live in the extended attribute. Read-only and folder are taken from the file's
// mode instead, so if the stored text holds them they are masked out on reading.
constexpr quint32 DosBits = attr::Hidden | attr::System | attr::Archive;

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(::strerror(error));
}

[[noreturn]] void failFileNotFound(const QString& path)
{
    throw Error(err::FileNotFound, QStringLiteral("File not found: %1").arg(path));
}

// The text passed in completes the sentence "No path was given for ...", so it is a noun phrase
// such as "a delete".
[[noreturn]] void failEmptyPath(const char* what)
{
    throw Error(err::InvalidProcedureCall, QStringLiteral("No path was given for %1").arg(QLatin1String(what)));
}

// With follow set, a link is looked at through its target, so a dangling link fails with ENOENT;
// without it the link itself is described. The error is written only on failure. The creation time
// is asked for, but a file system may not supply it, so its bit in stx_mask has to be tested
// before use.
std::optional<struct statx> statNative(const QString& nativePath, bool follow, int* error = nullptr)
{
    struct statx stx;
    const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::statx(AT_FDCWD, QFile::encodeName(nativePath).constData(), flags, STATX_BASIC_STATS | STATX_BTIME, &stx)
        != 0) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    return stx;
}

bool isDirectory(const struct statx& stx)
{
    return S_ISDIR(stx.stx_mode);
}

FileTime timeOf(const struct statx_timestamp& t)
{
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(t.tv_sec);
    ts.tv_nsec = static_cast<long>(t.tv_nsec);
    return FileTime::fromTimespec(ts);
}

// The DOS bits kept in the extended attribute, when there is one in a form we read.
std::optional<quint32> readDosAttrib(const QString& nativePath)
{
    // A value longer than the buffer makes getxattr fail with ERANGE, and is then treated like a
    // missing attribute.
    std::array<char, 256> buffer {};
    const ssize_t n
        = ::getxattr(QFile::encodeName(nativePath).constData(), DosAttribName, buffer.data(), buffer.size());
    // No attribute, a file system without them and an empty value all end here; the caller then
    // applies its default.
    if (n <= 0)
        return std::nullopt;
    // The text may be followed by a NUL and more (other writers append binary data after it).
    QByteArray text(buffer.data(), static_cast<qsizetype>(qstrnlen(buffer.data(), static_cast<size_t>(n))));
    text = text.trimmed();
    if (!text.startsWith("0x") && !text.startsWith("0X"))
        return std::nullopt;
    bool ok = false;
    // "0x22" gives 0x22 (34). A bare "0x", or text with other characters after the digits, fails
    // the conversion and counts as no attribute.
    const uint value = text.mid(2).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return static_cast<quint32>(value);
}

// Replaces the whole stored value, including whatever followed the text. Bits 0 are written as
// "0x00" and the attribute is not removed, because a file without one is reported with the archive
// bit.
void writeDosAttrib(const QString& nativePath, quint32 bits, const QString& windowsPath)
{
    const QByteArray text = "0x" + QByteArray::number(bits, 16).rightJustified(2, '0');
    if (::setxattr(QFile::encodeName(nativePath).constData(), DosAttribName, text.constData(),
            static_cast<size_t>(text.size()), 0)
        != 0) {
        // Saved at once: building the message below may run calls that overwrite errno.
        const int e = errno;
        if (e == ENOTSUP)
            throw Error(err::PathFileAccessError,
                QStringLiteral("Path/File access error: the file system of %1 keeps no hidden, system or "
                               "archive attributes")
                    .arg(windowsPath));
        raiseFileError(e, windowsPath, QStringLiteral("cannot set the attributes of"));
    }
}

// Combines the mode, the extended attribute and the name into one set of bits. The mode comes from
// the caller's statx, while the extended attribute is read here, so the path must be the one that
// was looked at. With dotRule a leading dot makes an entry hidden.
quint32 attributesOf(const QString& nativePath, const QString& name, const struct statx& stx, bool dotRule)
{
    quint32 a = 0;
    const bool dir = isDirectory(stx);
    if (dir)
        a |= attr::Directory;
    // Only the owner's write bit counts, whoever is asking: mode 0464 is read-only although the
    // group may write. setAttributes() and deleteFile() go by the same bit.
    if (!(stx.stx_mode & S_IWUSR))
        a |= attr::ReadOnly;
    // A stored value decides all three bits, even when it is zero. Without one, a file counts as
    // changed since its last backup (archive) and a folder has none of them. setAttributes()
    // relies on the same default.
    if (const std::optional<quint32> dos = readDosAttrib(nativePath))
        a |= *dos & DosBits;
    else if (!dir)
        a |= attr::Archive;
    if (dotRule && name.startsWith(u'.') && name != QLatin1String(".") && name != QLatin1String(".."))
        a |= attr::Hidden;
    // Normal is reported only when no other bit is set; it is not combined with others.
    return a == 0 ? attr::Normal : a;
}

// The name is given separately because it need not be the last part of the native path: "." and
// ".." are entries whose native path is the folder or its parent. Empty when nothing is there,
// which also happens when an entry vanishes between being listed and being looked at.
std::optional<FileEntry> makeEntry(const QString& nativePath, const QString& name, bool dotRule)
{
    std::optional<struct statx> stx = statNative(nativePath, true);
    if (!stx)
        stx = statNative(nativePath, false); // a dangling link is still an entry
    if (!stx)
        return std::nullopt;
    FileEntry e;
    e.name = name;
    e.nativePath = nativePath;
    e.attributes = attributesOf(nativePath, name, *stx, dotRule);
    // The type is that of a link's target, so a link to a folder is a Folder. A dangling link was
    // looked at itself and is neither folder nor regular file, hence Special.
    e.type = isDirectory(*stx) ? EntryType::Folder : S_ISREG(stx->stx_mode) ? EntryType::File : EntryType::Special;
    e.lastWriteTime = timeOf(stx->stx_mtime);
    // NTFS moves the access time along with every write; a Linux mount with relatime or noatime need not.
    e.lastAccessTime = std::max(timeOf(stx->stx_atime), e.lastWriteTime);
    // Without a recorded creation time the earlier of change and write time stands in. The change
    // time moves on with every chmod, and the write time can be set back by hand: written at 10:00
    // and made read-only at 12:00 gives 10:00.
    if (stx->stx_mask & STATX_BTIME)
        e.creationTime = timeOf(stx->stx_btime);
    else
        e.creationTime = std::min(timeOf(stx->stx_ctime), e.lastWriteTime);
    e.size = stx->stx_size;
    return e;
}

QString joinNative(const QString& dir, const QString& name)
{
    // The root already ends in a slash: "/" and "a" give "/a", "/x" and "a" give "/x/a".
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

QString nativeName(const QString& nativePath)
{
    // Without any slash lastIndexOf() is -1, so the whole text is the name; a path that ends in a
    // slash gives an empty one.
    return nativePath.mid(nativePath.lastIndexOf(u'/') + 1);
}

bool isDotEntry(const QString& name)
{
    return name == QLatin1String(".") || name == QLatin1String("..");
}

// Directory-search order: "." and ".." first, then by name regardless of case.
bool searchOrder(const FileEntry& a, const FileEntry& b)
{
    const bool dotA = isDotEntry(a.name);
    const bool dotB = isDotEntry(b.name);
    if (dotA != dotB)
        return dotA;
    // "Readme" and "README" can stand side by side on Linux. They compare equal here, so the
    // case-sensitive comparison settles their order; std::sort alone promises none for equal
    // elements.
    const int c = a.name.compare(b.name, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a.name < b.name;
}

// The include bits widen a search and do not narrow it: an entry fails when it has a bit of
// AnyEntry that was not asked for. With include 0 an entry having none of those bits passes, and
// it still passes when more bits are added. Bits outside AnyEntry have no say.
bool passesFilter(const FileEntry& e, quint32 include)
{
    return (e.attributes & attr::AnyEntry & ~include) == 0;
}

// Characters that a name on the tools' file systems may not hold.
bool isValidWindowsName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || QStringView(u"<>:\"|?*").contains(c))
            return false;
    }
    return true;
}

// Reading a folder moves its last access time on Linux, and that time is a stamp that callers watch (a folder
// watcher compares it between checks): our own listing must not look like someone else's. O_NOATIME is allowed
// for the folder's owner and for root; anyone else lists it the ordinary way.
DIR* openFolderForListing(const QString& nativePath)
{
    const QByteArray name = QFile::encodeName(nativePath);
    int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOATIME);
    // Only the refusal of O_NOATIME is worth a second try; after other errors the errno stays as
    // it is for the caller.
    if (fd < 0 && errno == EPERM)
        fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor and closedir() closes it; on failure it is still
    // ours to close.
    DIR* d = ::fdopendir(fd);
    if (!d) {
        // find() reads errno when it gets no stream, and close() could overwrite it.
        const int e = errno;
        ::close(fd);
        errno = e;
    }
    return d;
}

// The quick answer to "is this file open for writing anywhere": a read lease is refused (EAGAIN) exactly while
// some open file description has the inode open for writing, in any process, ours included. Empty when the
// lease cannot tell (not the file's owner without CAP_LEASE, leases disabled, a file system without them).
std::optional<bool> openForWritingByLease(const QString& nativePath)
{
    // O_NONBLOCK keeps the open from waiting. A caller who neither owns the file nor has the
    // privilege is refused O_NOATIME, gets no answer here, and isOpenForWriting() goes on to its
    // scan of /proc.
    const int fd = ::open(QFile::encodeName(nativePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOATIME);
    if (fd < 0)
        return std::nullopt;
    std::optional<bool> answer;
    // A writer that opens the file in the microseconds the lease is held makes the kernel signal us; SIGIO
    // would end the process, SIGURG is ignored unless someone asks for it.
    if (::fcntl(fd, F_SETSIG, SIGURG) == 0) {
        // The lease is wanted only for the kernel's verdict, so it is given back at once; holding
        // it would delay others who open the file for writing. Errors other than EAGAIN leave the
        // answer empty.
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            answer = false;
        } else if (errno == EAGAIN) {
            answer = true;
        }
    }
    ::close(fd);
    return answer;
}

} // namespace

// Turns an errno into the error number a Windows program expects, and does not return. The doing
// text is a phrase that runs on into the path ("cannot delete" and then the path). Callers for
// whom a number would be wrong, such as createFolder(), handle that errno before they come here.
[[noreturn]] void raiseFileError(int error, const QString& path, const QString& doing)
{
    switch (error) {
    case ENOENT:
        throw Error(err::FileNotFound, QStringLiteral("File not found: %1").arg(path));
    case ENOTDIR:
        throw Error(err::PathNotFound, QStringLiteral("Path not found: %1").arg(path));
    case EACCES:
    case EPERM:
    case EROFS:
        throw Error(err::PermissionDenied, QStringLiteral("Permission denied: %1 %2").arg(doing, path));
    case EEXIST:
        throw Error(err::FileAlreadyExists, QStringLiteral("File already exists: %1").arg(path));
    case ENOSPC:
    case EDQUOT:
        throw Error(err::DiskFull, QStringLiteral("Disk full: %1 %2").arg(doing, path));
    case EIO:
        throw Error(err::DeviceIOError, QStringLiteral("Device I/O error: %1 %2").arg(doing, path));
    default:
        // The number says little about these, so the system's own text is added.
        throw Error(err::PathFileAccessError,
            QStringLiteral("Path/File access error: %1 %2 (%3)").arg(doing, path, systemMessage(error)));
    }
}

// "/a/b" gives "/a". "/a" (slash at 0), "/" and a text without a slash (-1) give "/", so the
// parent of the root is the root.
QString nativeParent(const QString& nativePath)
{
    const qsizetype slash = nativePath.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : nativePath.left(slash);
}

// Decoding replaces bytes that are not valid text, so such a name does not come back the same. A
// QString made from it would lead to another file, or to none.
bool isRepresentableNativeName(const QByteArray& name)
{
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

// For showing a name that cannot be used as a path. The bytes 'a', 0xE9, 'b' give a\xE9b: 0xE9
// announces three bytes, but only two are left. A real backslash is written as \x5C, so a
// backslash in the result starts an escape.
QString escapedNativeName(const QByteArray& name)
{
    // Each stretch of valid UTF-8 as text; each byte that starts no valid sequence as \xHH.
    QString out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.constData());
    const qsizetype size = name.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        // The lead byte's high bits tell the length of the sequence; 0 marks a byte that cannot
        // start one, such as a stray continuation byte.
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && i + length <= size;
        for (int k = 1; valid && k < length; ++k)
            valid = (bytes[i + k] & 0xC0) == 0x80;
        if (valid && length > 1)
            valid = isRepresentableNativeName(name.mid(i, length)); // no overlong forms, no surrogates
        if (valid && lead != '\\') {
            out += QString::fromUtf8(name.constData() + i, length);
            i += length;
            continue;
        }
        out += QStringLiteral("\\x") + QString::number(lead, 16).toUpper().rightJustified(2, u'0');
        // Only the lead byte is given up, so the bytes after it get their own try: 0xC3 followed
        // by '(' becomes \xC3 and then a plain "(".
        ++i;
    }
    return out;
}

// The phrases carry their article, as requireFile() puts them after "is".
QString specialKindOf(unsigned int mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    return QStringLiteral("not a regular file");
}

Files::Files(DriveMap map)
    : m_map(std::move(map))
{
}

Files Files::fromEnvironment()
{
    return Files(DriveMap::fromEnvironment());
}

// Lists what matches a pattern, sorted, or looks up a single name when it has no wildcard. A
// folder that does not exist gives an empty list, while one that may not be read raises an error.
// Matching names that cannot be written as text are appended to unnamed, when the caller passes
// it; what the list already held is kept.
QList<FileEntry> Files::find(const QString& pattern, quint32 include, QStringList* unnamed) const
{
    if (pattern.isEmpty())
        failEmptyPath("a directory search");
    QString text = pattern;
    text.replace(u'/', u'\\');

    QString folderText;
    QString name;
    const qsizetype lastSep = text.lastIndexOf(u'\\');
    if (lastSep >= 0) {
        // The separator stays with the folder: "C:\*.txt" splits into "C:\" and "*.txt", which
        // keeps it apart from "C:*.txt", split below into "C:" and "*.txt".
        folderText = text.left(lastSep + 1);
        name = text.mid(lastSep + 1);
    } else if (text.size() >= 2 && text.at(1) == u':') {
        folderText = text.left(2);
        name = text.mid(2);
    } else {
        name = text;
    }
    // A pattern that ends after its folder, such as "C:\x\", asks for everything in it.
    if (name.isEmpty())
        name = QStringLiteral("*");

    const DriveMap::Location folder = m_map.locate(folderText.isEmpty() ? m_map.currentFolder() : folderText);
    const std::optional<struct statx> folderStat = statNative(folder.nativePath, true);
    if (!folderStat || !isDirectory(*folderStat))
        return {};

    QList<FileEntry> found;
    // One name needs no listing. The entry takes its name from the native path the map returns,
    // not from the text searched for.
    if (!hasWildcards(name)) {
        if (isDotEntry(name)) {
            // A drive's root has no "." and ".." entries; the listing below leaves them out too.
            if (folder.isRoot)
                return {};
            const QString native = name == QLatin1String(".") ? folder.nativePath : nativeParent(folder.nativePath);
            if (std::optional<FileEntry> e = makeEntry(native, name, false); e && passesFilter(*e, include))
                found.append(*e);
            return found;
        }
        const QString native = m_map.toNative(folderText + name);
        if (std::optional<FileEntry> e = makeEntry(native, nativeName(native), true); e && passesFilter(*e, include))
            found.append(*e);
        return found;
    }

    DIR* d = openFolderForListing(folder.nativePath);
    if (!d) {
        const int e = errno;
        // The folder was there a moment ago; if it has gone since, the result is the same as if it
        // had been missing from the start.
        if (e == ENOENT || e == ENOTDIR)
            return {};
        raiseFileError(e, pattern, QStringLiteral("the folder may not be listed:"));
    }
    const QString shownFolder = folderText.isEmpty() ? m_map.currentFolder() : folderText;
    QStringList unnamedHere;
    while (const dirent* de = ::readdir(d)) {
        const QByteArray rawName(de->d_name);
        const QString entryName = QFile::decodeName(rawName);
        const bool dot = isDotEntry(entryName);
        if (dot && folder.isRoot)
            continue;
        // Tested before the name's bytes are checked, so an unusable name is reported only when
        // its decoded form matches the pattern.
        if (!matchesNamePattern(entryName, name))
            continue;
        if (!isRepresentableNativeName(rawName)) {
            // The decoded name would lead to another path (or none): this entry can only be reported.
            const bool hidden = rawName.startsWith('.');
            // No attributes can be read for such an entry, so the leading dot is the one filter
            // that can still be applied.
            if (!hidden || (include & attr::Hidden))
                unnamedHere.append(
                    (shownFolder.endsWith(u'\\') ? shownFolder : shownFolder + u'\\') + escapedNativeName(rawName));
            continue;
        }
        // The dot entries get the real paths of the folder and its parent, so no native path ends
        // in "." or "..".
        const QString native = entryName == QLatin1String(".") ? folder.nativePath
            : entryName == QLatin1String("..")                 ? nativeParent(folder.nativePath)
                                                               : joinNative(folder.nativePath, entryName);
        if (std::optional<FileEntry> e = makeEntry(native, entryName, !dot); e && passesFilter(*e, include))
            found.append(*e);
    }
    ::closedir(d);
    // readdir() returns entries in no useful order.
    std::sort(found.begin(), found.end(), searchOrder);
    if (unnamed) {
        std::sort(unnamedHere.begin(), unnamedHere.end());
        unnamed->append(unnamedHere);
    }
    return found;
}

// Looks the path up as a search that lets through every attribute, so a hidden or system entry is
// found as well.
FileEntry Files::entry(const QString& path) const
{
    if (path.isEmpty())
        failEmptyPath("a directory entry");
    // A search for "C:\x\" or "C:" would list a folder's contents; the entry of the path itself has no name there.
    if (path.endsWith(u'\\') || path.endsWith(u'/') || (path.size() == 2 && path.at(1) == u':'))
        throw Error(
            err::FileNotFound, QStringLiteral("File not found: %1 ends in a separator or is a drive").arg(path));
    const QList<FileEntry> found = find(path, attr::AnyEntry);
    if (found.isEmpty())
        failFileNotFound(path);
    // With wildcards in the path this is the first match in search order.
    return found.first();
}

// The entry of the path itself, without a search. Unlike entry(), it accepts a drive's root, whose
// name is then empty, and a folder written with a trailing separator.
FileEntry Files::ownEntry(const QString& path) const
{
    if (path.isEmpty())
        failEmptyPath("a directory entry");
    const DriveMap::Location loc = m_map.locate(path);
    const std::optional<FileEntry> e
        = makeEntry(loc.nativePath, loc.isRoot ? QString() : nativeName(loc.nativePath), !loc.isRoot);
    // "C:\a.txt\" names a folder, so a file at that place does not count as found.
    if (!e || (loc.trailingSeparator && !(e->attributes & attr::Directory)))
        failFileNotFound(path);
    return *e;
}

quint32 Files::attributes(const QString& path) const
{
    const std::optional<quint32> found = attributesIfExists(path);
    if (!found)
        failFileNotFound(path);
    return *found;
}

// Empty means that nothing is there, which includes a dangling link because links are followed. A
// look that fails for another reason, such as a folder that may not be entered, raises its error
// and is not mistaken for absence.
std::optional<quint32> Files::attributesIfExists(const QString& path) const
{
    if (path.isEmpty())
        failEmptyPath("reading attributes");
    const DriveMap::Location loc = m_map.locate(path);
    int error = 0;
    const std::optional<struct statx> stx = statNative(loc.nativePath, true, &error);
    if (!stx) {
        if (error == ENOENT || error == ENOTDIR)
            return std::nullopt;
        raiseFileError(error, path, QStringLiteral("cannot read the attributes of"));
    }
    if (loc.trailingSeparator && !isDirectory(*stx))
        return std::nullopt;
    return attributesOf(loc.nativePath, nativeName(loc.nativePath), *stx, !loc.isRoot);
}

namespace {

// What is at a path that must lead to something (a folder, when the path ends with a separator): 53 when nothing
// is there, the error of the look otherwise.
struct statx existingEntry(const DriveMap& map, const QString& path, const char* what)
{
    if (path.isEmpty())
        failEmptyPath(what);
    const DriveMap::Location loc = map.locate(path);
    int error = 0;
    const std::optional<struct statx> stx = statNative(loc.nativePath, true, &error);
    if (!stx) {
        // ENOTDIR means that a part of the path before the last is a file, so nothing can exist
        // below it.
        if (error == ENOENT || error == ENOTDIR)
            failFileNotFound(path);
        raiseFileError(error, path, QStringLiteral("cannot look at"));
    }
    if (loc.trailingSeparator && !isDirectory(*stx))
        failFileNotFound(path);
    return *stx;
}

} // namespace

EntryType Files::entryType(const QString& path) const
{
    const struct statx stx = existingEntry(m_map, path, "reading what a path is");
    return isDirectory(stx) ? EntryType::Folder : S_ISREG(stx.stx_mode) ? EntryType::File : EntryType::Special;
}

// Refuses folders, pipes, sockets and devices with 75. Asking before the open matters for a pipe,
// where a plain open for reading waits until a writer appears.
void Files::requireFile(const QString& path) const
{
    const struct statx stx = existingEntry(m_map, path, "a file");
    if (!S_ISREG(stx.stx_mode))
        throw Error(err::PathFileAccessError,
            QStringLiteral("Path/File access error: %1 is %2, not a file").arg(path, specialKindOf(stx.stx_mode)));
}

// Applies read-only through the mode and hidden, system and archive through the extended
// attribute; other bits passed in are ignored. Each part is written only when it differs from what
// is there.
void Files::setAttributes(const QString& path, quint32 attributes) const
{
    if (path.isEmpty())
        failEmptyPath("setting attributes");
    const DriveMap::Location loc = m_map.locate(path);
    int error = 0;
    const std::optional<struct statx> stx = statNative(loc.nativePath, true, &error);
    if (!stx) {
        if (error == ENOENT || error == ENOTDIR)
            failFileNotFound(path);
        raiseFileError(error, path, QStringLiteral("cannot read the attributes of"));
    }
    const QByteArray native = QFile::encodeName(loc.nativePath);
    const mode_t mode = stx->stx_mode & 07777;
    // Read-only takes the write bit from everyone, but clearing it gives it back to the owner
    // alone: 0664 becomes 0444 and then 0644.
    const mode_t wanted = (attributes & attr::ReadOnly) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    const std::optional<quint32> dos = readDosAttrib(loc.nativePath);
    // Must use the same default as attributesOf(). A file without the extended attribute already
    // counts as archive, so asking for just that writes nothing and also works on a file system
    // that cannot store it; asking for no bits at all does write "0x00".
    const quint32 currentDos = dos ? (*dos & DosBits) : (isDirectory(*stx) ? 0 : attr::Archive);
    const quint32 wantedDos = attributes & DosBits;

    auto applyMode = [&] {
        // Skipping a chmod that changes nothing spares a caller who does not own the file a
        // needless refusal.
        if (wanted != mode && ::chmod(native.constData(), wanted) != 0)
            raiseFileError(errno, path, QStringLiteral("cannot change the read-only attribute of"));
    };
    // A read-only file may refuse new extended attributes: lift the bit first, set it last.
    if (!(attributes & attr::ReadOnly))
        applyMode();
    if (wantedDos != currentDos)
        writeDosAttrib(loc.nativePath, wantedDos, path);
    if (attributes & attr::ReadOnly)
        applyMode();
}

// The checks run from "is it there" to "may it go": nothing there or a folder 53, read-only 75,
// open for writing 70.
void Files::deleteFile(const QString& path) const
{
    if (path.isEmpty())
        failEmptyPath("a delete");
    const DriveMap::Location loc = m_map.locate(path);
    const std::optional<struct statx> stx = statNative(loc.nativePath, true);
    // A dangling link can be deleted too, so the link itself is looked at when its target is
    // missing. For a link that leads somewhere, the checks below look at the target, while
    // unlink() removes the link.
    const std::optional<struct statx> link = stx ? stx : statNative(loc.nativePath, false);
    if (!link || loc.trailingSeparator)
        failFileNotFound(path);
    if (isDirectory(*link))
        throw Error(err::FileNotFound, QStringLiteral("File not found: %1 is a folder, not a file").arg(path));
    // Linux asks for write permission on the folder, not on the file, so unlink() would remove a
    // read-only file without complaint.
    if (!(link->stx_mode & S_IWUSR))
        throw Error(err::PathFileAccessError,
            QStringLiteral("Path/File access error: %1 is read-only and cannot be deleted").arg(path));
    if (stx && isOpenForWriting(loc.nativePath))
        throw Error(err::PermissionDenied,
            QStringLiteral("Permission denied: %1 is in use (open for writing) and cannot be deleted").arg(path));
    if (::unlink(QFile::encodeName(loc.nativePath).constData()) != 0)
        raiseFileError(errno, path, QStringLiteral("cannot delete"));
}

void Files::createFolder(const QString& path) const
{
    if (path.isEmpty())
        failEmptyPath("creating a folder");
    const DriveMap::Location loc = m_map.locate(path);
    // The link is not followed: a dangling link holds the name as well, and mkdir() would refuse
    // it.
    if (loc.isRoot || statNative(loc.nativePath, false))
        throw Error(err::PathFileAccessError, QStringLiteral("Path/File access error: %1 already exists").arg(path));
    const QString name = nativeName(loc.nativePath);
    if (!isValidWindowsName(name))
        throw Error(err::PathNotFound, QStringLiteral("Path not found: %1 is not a valid folder name").arg(path));
    // Checked ahead of mkdir() so that a missing parent folder is reported as 76 with a message
    // that names the cause.
    const std::optional<struct statx> parent = statNative(nativeParent(loc.nativePath), true);
    if (!parent || !isDirectory(*parent))
        throw Error(err::PathNotFound,
            QStringLiteral("Path not found: the folder that would hold %1 does not exist").arg(path));
    // The process's umask takes its bits away from 0777; with 022 the folder gets 0755.
    if (::mkdir(QFile::encodeName(loc.nativePath).constData(), 0777) != 0) {
        const int e = errno;
        // Something may have taken the name since the check above. The error is then the same 75
        // as there, where raiseFileError() would give 58.
        if (e == EEXIST)
            throw Error(
                err::PathFileAccessError, QStringLiteral("Path/File access error: %1 already exists").arg(path));
        // The parent went away in the meantime: 76, where raiseFileError() would turn ENOENT into
        // 53.
        if (e == ENOENT || e == ENOTDIR)
            throw Error(err::PathNotFound, QStringLiteral("Path not found: %1").arg(path));
        raiseFileError(e, path, QStringLiteral("cannot create the folder"));
    }
}

double Files::lastModified(const QString& path) const
{
    if (path.isEmpty())
        failEmptyPath("a modification time");
    const DriveMap::Location loc = m_map.locate(path);
    const std::optional<struct statx> stx = statNative(loc.nativePath, true);
    if (!stx || (loc.trailingSeparator && !isDirectory(*stx)))
        failFileNotFound(path);
    // Local time in whole seconds; the fraction is dropped, so 10:15:30.9 counts as 10:15:30.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(stx->stx_mtime.tv_sec));
    return automation::dateFromDateTime(local);
}

TextFileReader Files::openTextFile(
    const QString& path, TextFileReader::LineEnds lineEnds, TextFileReader::CodePage codePage) const
{
    if (path.isEmpty())
        failEmptyPath("reading a text file");
    return TextFileReader(m_map.toNative(path), path, lineEnds, codePage);
}

// Windows refuses to delete a file that some program holds open; Linux would unlink it under the program's feet.
// A read lease answers at once for regular files (openForWritingByLease); where it cannot, we look for such an
// open in every process whose descriptors we may read (all of the same user, all for root):
// a descriptor in /proc/<pid>/fd that leads to the same device and inode, opened for writing according to the
// flags in /proc/<pid>/fdinfo/<fd>. Opens for reading only do not count, as most readers on Windows share delete
// access. A process of another user whose /proc entries we cannot read is not seen.
bool Files::isOpenForWriting(const QString& nativePath)
{
    const std::optional<struct statx> target = statNative(nativePath, true);
    // Nothing at the path, or a link that leads nowhere: no file that could be open.
    if (!target)
        return false;
    if (S_ISREG(target->stx_mode)) {
        // An answer from the lease is final either way; the slow walk through /proc is only for
        // when it has none.
        if (const std::optional<bool> byLease = openForWritingByLease(nativePath))
            return *byLease;
    }
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (!found) {
        const dirent* pe = ::readdir(proc);
        if (!pe)
            break;
        // Process folders are named by their number; the other entries of /proc are passed over.
        if (pe->d_name[0] < '0' || pe->d_name[0] > '9')
            continue;
        const QByteArray pid(pe->d_name);
        const QByteArray fdDir = "/proc/" + pid + "/fd";
        DIR* fds = ::opendir(fdDir.constData());
        // The process has ended or belongs to someone else; the search goes on without it.
        if (!fds)
            continue;
        while (const dirent* fe = ::readdir(fds)) {
            if (fe->d_name[0] < '0' || fe->d_name[0] > '9')
                continue;
            const QByteArray fdPath = fdDir + '/' + fe->d_name;
            struct stat st;
            // stat() follows the descriptor's link to the open file itself, so the comparison
            // holds even if that file was opened through another name or a hard link.
            if (::stat(fdPath.constData(), &st) != 0)
                continue;
            // statx gives the device as two numbers and stat as one, so the latter is taken apart.
            // The inode alone would not do, as it is unique only within a file system.
            if (major(st.st_dev) != target->stx_dev_major || minor(st.st_dev) != target->stx_dev_minor
                || st.st_ino != target->stx_ino)
                continue;
            QFile info(QString::fromLatin1("/proc/" + pid + "/fdinfo/" + fe->d_name));
            if (!info.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : info.readAll().split('\n')) {
                if (!line.startsWith("flags:"))
                    continue;
                bool ok = false;
                // The kernel prints the flags in octal. "0100001" has access mode 1, write only,
                // and counts; "0100000" has 0, read only, and does not.
                const uint flags = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok && (flags & O_ACCMODE) != O_RDONLY)
                    found = true;
                break;
            }
            // Leaves the loop without returning, so that both folder streams are closed; the outer
            // loop then ends because found is set.
            if (found)
                break;
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return found;
}

} // namespace velmora::platform
