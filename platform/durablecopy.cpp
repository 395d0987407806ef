#include "durablecopy.h"

#include "automation/error.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace velmora::platform {

using automation::Error;
namespace err = automation::err;

namespace {

constexpr char DosAttribName[] = "user.DOSATTRIB";
constexpr size_t BlockSize = 256 * 1024;

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(::strerror(error));
}

// What the system said about one path, as a run-time number and a description that names the path.
[[noreturn]] void fail(int error, const QString& path, const QString& doing)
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
        throw Error(err::PathFileAccessError,
            QStringLiteral("Path/File access error: %1 %2 (%3)").arg(doing, path, systemMessage(error)));
    }
}

QString nativeParent(const QString& nativePath)
{
    const qsizetype slash = nativePath.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : nativePath.left(slash);
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

qint64 nanoseconds(const struct timespec& t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileState stateOf(const struct stat& st)
{
    return { quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size), nanoseconds(st.st_mtim),
        nanoseconds(st.st_ctim) };
}

// Whatever a writer does to a file moves its size, its modification time or its change time.
bool sameState(const struct stat& a, const struct stat& b)
{
    return stateOf(a) == stateOf(b);
}

class Descriptor
{
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closing is where some file systems report a failed write, so it is checked.
    int close()
    {
        const int r = ::close(m_fd);
        m_fd = -1;
        return r == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// The temporary copy: removed on every way out except a successful rename into place. Where the file system
// can, it has no name at all until it is placed (O_TMPFILE), so that not even a crash leaves it behind.
class TemporaryFile
{
public:
    explicit TemporaryFile(QByteArray path)
        : m_path(std::move(path))
    {
    }
    ~TemporaryFile()
    {
        if (!m_placed && !m_path.isEmpty())
            ::unlink(m_path.constData());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool nameless() const { return m_path.isEmpty(); }
    const char* path() const { return m_path.constData(); }
    // A nameless file gets a hidden name, for a rename over the file it replaces.
    void name(const QByteArray& path) { m_path = path; }
    void placed() { m_placed = true; }

private:
    QByteArray m_path;
    bool m_placed = false;
};

// Gives a nameless file a name: by the descriptor itself where the process may, else through its entry in
// /proc, which every process may use for its own files. errno tells why not.
bool linkNameless(int fd, const QByteArray& path)
{
    if (::linkat(fd, "", AT_FDCWD, path.constData(), AT_EMPTY_PATH) == 0)
        return true;
    if (errno != ENOENT && errno != EPERM && errno != EACCES && errno != EINVAL)
        return false;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0;
}

void writeAll(int fd, const char* data, size_t size, const QString& target)
{
    while (size > 0) {
        const ssize_t w = ::write(fd, data, size);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, target, QStringLiteral("cannot write"));
        }
        data += w;
        size -= static_cast<size_t>(w);
    }
}

// The DOS attributes go first: a file that is already read-only may refuse a new extended attribute.
void carryDosAttributes(int in, int out, const QString& target)
{
    std::array<char, 256> value {};
    const ssize_t n = ::fgetxattr(in, DosAttribName, value.data(), value.size());
    if (n <= 0)
        return;
    if (::fsetxattr(out, DosAttribName, value.data(), static_cast<size_t>(n), 0) != 0) {
        const int e = errno;
        // A target file system without user attributes keeps none of them, as a copy to such a disk does on
        // Windows too; everything else about the copy is still whole.
        if (e == ENOTSUP || e == EOPNOTSUPP)
            return;
        fail(e, target, QStringLiteral("cannot set the attributes of"));
    }
}

// Puts the finished copy at its name. Without replacing, an existing target is never touched, even one that
// appeared while the copy was written.
void placeCopy(TemporaryFile& temp, int fd, const QByteArray& folder, const QByteArray& target, IfTargetExists ifExists,
    const QString& text)
{
    if (temp.nameless()) {
        // A link never replaces: where nothing is at the name, it puts the copy there in one step; to replace,
        // the copy gets a hidden name first and is renamed over the old file.
        if (linkNameless(fd, target))
            return;
        if (errno != EEXIST || ifExists == IfTargetExists::Fail)
            fail(errno, text, QStringLiteral("cannot create"));
        for (int attempt = 0;; ++attempt) {
            const QByteArray hidden = folder + '/' + DurableCopyTempPrefix + QByteArray::number(::getpid()) + '-'
                + QByteArray::number(qint64(::random()));
            if (linkNameless(fd, hidden)) {
                temp.name(hidden);
                break;
            }
            if (errno != EEXIST || attempt > 100)
                fail(errno, text, QStringLiteral("cannot create"));
        }
    }
    if (ifExists == IfTargetExists::Replace) {
        if (::rename(temp.path(), target.constData()) != 0)
            fail(errno, text, QStringLiteral("cannot replace"));
        return;
    }
    if (::renameat2(AT_FDCWD, temp.path(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return;
    int e = errno;
    if (e != EINVAL && e != ENOSYS && e != ENOTSUP)
        fail(e, text, QStringLiteral("cannot create"));
    // A file system without the no-replace rename: a hard link cannot replace either.
    if (::link(temp.path(), target.constData()) == 0) {
        ::unlink(temp.path());
        return;
    }
    e = errno;
    if (e == EEXIST)
        fail(e, text, QStringLiteral("cannot create"));
    struct stat st;
    if (::lstat(target.constData(), &st) == 0)
        fail(EEXIST, text, QStringLiteral("cannot create"));
    if (::rename(temp.path(), target.constData()) != 0)
        fail(errno, text, QStringLiteral("cannot create"));
}

// The rename lives in the folder: until the folder is on the disk, a crash may forget the new name.
void syncFolder(const QByteArray& folder, const QString& text, const QString& doing)
{
    const Descriptor fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        fail(errno, text, doing);
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS)
        fail(errno, text, doing);
}

} // namespace

DurableCopyResult durableCopyNative(const QString& sourceNative, const QString& targetNative,
    const DurableCopyOptions& options, const QString& sourceText, const QString& targetText)
{
    const QString& sourceName = sourceText.isEmpty() ? sourceNative : sourceText;
    const QString& targetName = targetText.isEmpty() ? targetNative : targetText;
    if (sourceNative.isEmpty() || targetNative.isEmpty())
        throw Error(err::InvalidProcedureCall, QStringLiteral("No path was given for a copy"));

    // Non-blocking, so that a pipe given as the source is refused instead of waiting for a writer.
    const QByteArray sourcePath = QFile::encodeName(sourceNative);
    const Descriptor in(::open(sourcePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0) {
        const int e = errno;
        fail(e == ENOTDIR ? ENOENT : e, sourceName, QStringLiteral("cannot read"));
    }
    struct stat before;
    if (::fstat(in.get(), &before) != 0)
        fail(errno, sourceName, QStringLiteral("cannot read"));
    if (!S_ISREG(before.st_mode))
        throw Error(err::PathFileAccessError,
            QStringLiteral("Path/File access error: %1 is %2, not a file")
                .arg(sourceName, S_ISDIR(before.st_mode) ? QStringLiteral("a folder") : QStringLiteral("special")));

    const QByteArray targetPath = QFile::encodeName(targetNative);
    const QByteArray folder = QFile::encodeName(nativeParent(targetNative));
    struct stat st;
    if (targetNative.endsWith(u'/') || ::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Error(
            err::PathNotFound, QStringLiteral("Path not found: the folder of %1 does not exist").arg(targetName));
    if (::stat(targetPath.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw Error(
                err::PathFileAccessError, QStringLiteral("Path/File access error: %1 is a folder").arg(targetName));
        if (sameFile(st, before))
            throw Error(err::PermissionDenied,
                QStringLiteral("Permission denied: %1 and %2 are the same file").arg(sourceName, targetName));
        if (options.ifTargetExists == IfTargetExists::Fail)
            fail(EEXIST, targetName, {});
        if (!(st.st_mode & S_IWUSR))
            throw Error(err::PathFileAccessError,
                QStringLiteral("Path/File access error: %1 is read-only and cannot be replaced").arg(targetName));
    }

    // Nameless where the file system allows; else a temporary name that starts with a dot, so that listings of
    // the folder pass over it while it is written.
    QByteArray tempPath;
    Descriptor out(::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            fail(errno, targetName, QStringLiteral("cannot write"));
        // The name says whose it is, so that a later move can tell one left by a process that is gone.
        tempPath = folder + '/' + DurableCopyTempPrefix + QByteArray::number(::getpid()) + "-XXXXXX";
        out.reset(::mkostemp(tempPath.data(), O_CLOEXEC));
        if (out.get() < 0)
            fail(errno, targetName, QStringLiteral("cannot write"));
    }
    TemporaryFile temp(tempPath);

    // One buffer for every copy of the thread: a move of many small files would otherwise spend its time
    // mapping and clearing a fresh block for each.
    thread_local std::vector<char> buffer(BlockSize);
    quint64 copied = 0;
    for (;;) {
        if (options.cancelled && options.cancelled())
            throw Error(err::UserInterrupt,
                QStringLiteral("User interrupt occurred: the copy of %1 to %2 was cancelled")
                    .arg(sourceName, targetName));
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            fail(errno, sourceName, QStringLiteral("cannot read"));
        }
        if (n == 0)
            break;
        writeAll(out.get(), buffer.data(), static_cast<size_t>(n), targetName);
        copied += static_cast<quint64>(n);
    }

    carryDosAttributes(in.get(), out.get(), targetName);
    if (::fchmod(out.get(), before.st_mode & 07777) != 0)
        fail(errno, targetName, QStringLiteral("cannot set the permissions of"));
    const struct timespec times[2] = { { 0, UTIME_OMIT }, before.st_mtim };
    if (::futimens(out.get(), times) != 0)
        fail(errno, targetName, QStringLiteral("cannot set the time of"));
    // Delayed allocation reports a full disk here rather than at the write.
    if (::fsync(out.get()) != 0)
        fail(errno, targetName, QStringLiteral("cannot write"));

    struct stat written;
    if (::fstat(out.get(), &written) != 0)
        fail(errno, targetName, QStringLiteral("cannot check"));
    if (static_cast<quint64>(written.st_size) != copied)
        throw Error(err::DeviceIOError,
            QStringLiteral("Device I/O error: the copy %1 holds %2 where %3 read from %4")
                .arg(targetName)
                .arg(written.st_size == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(written.st_size))
                .arg(copied == 1 ? QStringLiteral("1 byte was") : QStringLiteral("%1 bytes were").arg(copied))
                .arg(sourceName));

    // Replaced under its name (a save by rename), or changed in place while it was read.
    // The state at the path names the file by device and inode too: when it equals the state before the copy, the
    // path still leads to the file that was read and nothing changed that file, so no look at the descriptor is
    // needed besides.
    struct stat atPath;
    const bool sourceChanged = static_cast<quint64>(before.st_size) != copied
        || ::stat(sourcePath.constData(), &atPath) != 0 || !sameState(before, atPath);
    if (sourceChanged && options.ifSourceChanges == IfSourceChanges::Fail)
        throw Error(err::PathFileAccessError,
            QStringLiteral("Path/File access error: %1 changed while it was copied to %2").arg(sourceName, targetName));

    // A nameless copy is placed through its descriptor, so it is closed only afterwards.
    if (!temp.nameless())
        if (const int e = out.close())
            fail(e, targetName, QStringLiteral("cannot write"));
    placeCopy(temp, out.get(), folder, targetPath, options.ifTargetExists, targetName);
    temp.placed();
    if (out.get() >= 0)
        out.close();
    if (options.syncFolder)
        syncFolder(folder, targetName, QStringLiteral("cannot flush the folder of"));
    return { copied, sourceChanged, stateOf(before) };
}

void flushFolder(const Files& files, const QString& folder)
{
    syncFolder(QFile::encodeName(files.toNative(folder)), folder, QStringLiteral("cannot flush the folder"));
}

bool sourceUnchangedNative(const QString& sourceNative, const DurableCopyResult& copy)
{
    struct stat st;
    return !copy.sourceChanged && ::stat(QFile::encodeName(sourceNative).constData(), &st) == 0
        && stateOf(st) == copy.source;
}

bool sourceUnchanged(const Files& files, const QString& source, const DurableCopyResult& copy)
{
    return sourceUnchangedNative(files.toNative(source), copy);
}

DurableCopyResult durableCopy(
    const Files& files, const QString& source, const QString& target, const DurableCopyOptions& options)
{
    if (source.isEmpty() || target.isEmpty())
        throw Error(err::InvalidProcedureCall, QStringLiteral("No path was given for a copy"));
    const DriveMap::Location from = files.driveMap().locate(source);
    const DriveMap::Location to = files.driveMap().locate(target);
    if (from.isRoot)
        throw Error(err::PathFileAccessError, QStringLiteral("Path/File access error: %1 is a folder").arg(source));
    if (from.trailingSeparator)
        throw Error(err::FileNotFound, QStringLiteral("File not found: %1").arg(source));
    if (to.isRoot || to.trailingSeparator)
        throw Error(err::PathNotFound, QStringLiteral("Path not found: %1 names a folder, not a file").arg(target));
    return durableCopyNative(from.nativePath, to.nativePath, options, source, target);
}

} // namespace velmora::platform
