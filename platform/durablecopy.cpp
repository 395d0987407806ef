#include "durablecopy.h"

#include "automation/error.h"

#include <QFile>
#include <QMutex>
#include <QSet>

#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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

[[noreturn]] void fail(int error, const QString& path, const QString& doing)
{
    raiseFileError(error, path, doing);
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

// Whatever a writer does to a file moves its size, its modification time or its change time; a change of
// permissions or attributes moves the change time alone. So: the same file, the same size and modification time,
// and where the change time moved, the same content as the copy.
enum class Likeness { Same, OnlyChangeTime, Different };

Likeness likeness(const FileState& was, const struct stat& now)
{
    const FileState is = stateOf(now);
    if (is.device != was.device || is.inode != was.inode || is.size != was.size || is.modifiedNs != was.modifiedNs)
        return Likeness::Different;
    return is.changedNs == was.changedNs ? Likeness::Same : Likeness::OnlyChangeTime;
}

} // namespace

bool sameFileContent(int a, int b)
{
    thread_local std::vector<char> left(BlockSize);
    thread_local std::vector<char> right(BlockSize);
    for (off_t at = 0;;) {
        ssize_t n = -1;
        do
            n = ::pread(a, left.data(), left.size(), at);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return false;
        ssize_t got = 0;
        while (got < n) {
            const ssize_t m = ::pread(b, right.data() + got, static_cast<size_t>(n - got), at + got);
            if (m < 0 && errno == EINTR)
                continue;
            if (m <= 0)
                return false;
            got += m;
        }
        if (n == 0) {
            // The end of a: b must end here too.
            char extra = 0;
            ssize_t m = -1;
            do
                m = ::pread(b, &extra, 1, at);
            while (m < 0 && errno == EINTR);
            return m == 0;
        }
        if (std::memcmp(left.data(), right.data(), static_cast<size_t>(n)) != 0)
            return false;
        at += n;
    }
}

namespace {

QByteArray hostTag()
{
    std::array<char, 256> name {};
    if (::gethostname(name.data(), name.size() - 1) != 0)
        return "host";
    QByteArray tag(name.data());
    // Letters, digits and dots only: the tag is one field of a name whose fields are separated by '-'.
    for (char& c : tag)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.')
            c = '_';
    return tag.isEmpty() ? QByteArray("host") : tag;
}

// Whose a temporary copy is: this machine, this process and when it started, so that a later copy into the same
// folder can tell a copy whose writer is gone (killed, crashed) from one that is being written.
QByteArray ownerTag()
{
    static const QByteArray tag = hostTag() + '-' + QByteArray::number(qint64(::getpid())) + '-'
        + QByteArray::number(processStartTime(::getpid()).value_or(0));
    return tag;
}

// True only for a copy of this machine whose process is certainly gone: no process has the id, or the one that has
// it started at another time. A copy of another machine (a network folder) is never judged from here.
bool ownerGone(const QByteArray& name, const char* prefix)
{
    const QByteArray owner = name.mid(qsizetype(std::strlen(prefix)));
    const QList<QByteArray> fields = owner.split('-');
    if (fields.size() != 4 || fields.at(0) != hostTag())
        return false;
    bool pidOk = false;
    bool startOk = false;
    const qint64 pid = fields.at(1).toLongLong(&pidOk);
    const qulonglong start = fields.at(2).toULongLong(&startOk);
    if (!pidOk || !startOk || pid <= 0)
        return false;
    if (pid == ::getpid())
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return true;
    const std::optional<qulonglong> now = processStartTime(pid);
    return now && start != 0 && *now != start;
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
// True when it replaced a file that was at the name.
bool placeCopy(TemporaryFile& temp, int fd, const QByteArray& folder, const QByteArray& target, IfTargetExists ifExists,
    const QString& text)
{
    if (temp.nameless()) {
        // A link never replaces: where nothing is at the name, it puts the copy there in one step; to replace,
        // the copy gets a hidden name first and is renamed over the old file.
        if (linkNameless(fd, target))
            return false;
        if (errno != EEXIST || ifExists == IfTargetExists::Fail)
            fail(errno, text, QStringLiteral("cannot create"));
        for (int attempt = 0;; ++attempt) {
            const QByteArray hidden
                = folder + '/' + DurableCopyTempPrefix + ownerTag() + '-' + QByteArray::number(qint64(::random()));
            if (linkNameless(fd, hidden)) {
                temp.name(hidden);
                break;
            }
            if (errno != EEXIST || attempt > 100)
                fail(errno, text, QStringLiteral("cannot create"));
        }
    }
    if (ifExists == IfTargetExists::Replace) {
        struct stat there;
        const bool replacing = ::lstat(target.constData(), &there) == 0;
        if (::rename(temp.path(), target.constData()) != 0)
            fail(errno, text, QStringLiteral("cannot replace"));
        return replacing;
    }
    if (::renameat2(AT_FDCWD, temp.path(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return false;
    int e = errno;
    if (e != EINVAL && e != ENOSYS && e != ENOTSUP)
        fail(e, text, QStringLiteral("cannot create"));
    // A file system without the no-replace rename: a hard link cannot replace either.
    if (::link(temp.path(), target.constData()) == 0) {
        ::unlink(temp.path());
        return false;
    }
    e = errno;
    if (e == EEXIST)
        fail(e, text, QStringLiteral("cannot create"));
    struct stat st;
    if (::lstat(target.constData(), &st) == 0)
        fail(EEXIST, text, QStringLiteral("cannot create"));
    if (::rename(temp.path(), target.constData()) != 0)
        fail(errno, text, QStringLiteral("cannot create"));
    return false;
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
    auto refuseUnlessRegular = [&](const struct stat& st) {
        if (!S_ISREG(st.st_mode))
            throw Error(err::PathFileAccessError,
                QStringLiteral("Path/File access error: %1 is %2, not a file")
                    .arg(sourceName, specialKindOf(st.st_mode)));
    };
    // A socket cannot be opened at all and would only say "no such device": its type is looked at first.
    struct stat first;
    if (::stat(sourcePath.constData(), &first) == 0)
        refuseUnlessRegular(first);
    const Descriptor in(::open(sourcePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.get() < 0) {
        const int e = errno;
        fail(e == ENOTDIR ? ENOENT : e, sourceName, QStringLiteral("cannot read"));
    }
    struct stat before;
    if (::fstat(in.get(), &before) != 0)
        fail(errno, sourceName, QStringLiteral("cannot read"));
    refuseUnlessRegular(before);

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
    // Read and write: a source whose change time alone moved during the copy is compared with what was written.
    removeAbandonedCopies(QFile::decodeName(folder));
    Descriptor out(::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            fail(errno, targetName, QStringLiteral("cannot write"));
        // The name says whose the copy is, so that one a killed process left behind can be told and removed.
        tempPath = folder + '/' + DurableCopyTempPrefix + ownerTag() + "-XXXXXX";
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
    // A change of permissions or attributes alone (the change time moved, nothing else) is no change of the file
    // when what was read is still what it holds.
    struct stat atPath;
    bool sourceChanged = static_cast<quint64>(before.st_size) != copied || ::stat(sourcePath.constData(), &atPath) != 0;
    if (!sourceChanged) {
        const Likeness like = likeness(stateOf(before), atPath);
        sourceChanged = like == Likeness::Different
            || (like == Likeness::OnlyChangeTime && !sameFileContent(in.get(), out.get()));
    }
    if (sourceChanged && options.ifSourceChanges == IfSourceChanges::Fail)
        throw Error(err::PathFileAccessError,
            QStringLiteral("Path/File access error: %1 changed while it was copied to %2").arg(sourceName, targetName));

    // A nameless copy is placed through its descriptor, so it is closed only afterwards.
    if (!temp.nameless())
        if (const int e = out.close())
            fail(e, targetName, QStringLiteral("cannot write"));
    const bool replaced = placeCopy(temp, out.get(), folder, targetPath, options.ifTargetExists, targetName);
    temp.placed();
    if (out.get() >= 0)
        out.close();
    if (options.syncFolder)
        syncFolder(folder, targetName, QStringLiteral("cannot flush the folder of"));
    return { copied, sourceChanged, stateOf(before), targetNative, replaced };
}

std::optional<qulonglong> processStartTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold blanks and parentheses itself: count from the last ')'.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // After the name: field 3 (state) is the first; field 22 is the 20th.
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const qulonglong start = fields.at(19).toULongLong(&ok);
    return ok ? std::optional<qulonglong>(start) : std::nullopt;
}

bool isAbandonedCopyName(const QByteArray& name)
{
    return isAbandonedTemporaryName(name, DurableCopyTempPrefix);
}

QByteArray temporaryOwnerTag()
{
    return ownerTag();
}

bool isAbandonedTemporaryName(const QByteArray& name, const char* prefix)
{
    return name.startsWith(prefix) && ownerGone(name, prefix);
}

void removeAbandonedCopies(const QString& folderNative)
{
    // Once per folder and process: the copies of a process that is gone do not come back, and a run of many
    // copies into one folder would otherwise list it for each.
    static QMutex mutex;
    static QSet<QString> swept;
    {
        const QMutexLocker lock(&mutex);
        if (swept.contains(folderNative))
            return;
        swept.insert(folderNative);
    }
    const QByteArray folder = QFile::encodeName(folderNative);
    DIR* d = ::opendir(folder.constData());
    if (!d)
        return;
    while (const dirent* de = ::readdir(d)) {
        const QByteArray name(de->d_name);
        if (!isAbandonedCopyName(name))
            continue;
        const QByteArray path = folder + '/' + name;
        struct stat st;
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(path.constData());
    }
    ::closedir(d);
}

void flushFolder(const Files& files, const QString& folder)
{
    syncFolder(QFile::encodeName(files.toNative(folder)), folder, QStringLiteral("cannot flush the folder"));
}

bool sourceUnchangedNative(const QString& sourceNative, const DurableCopyResult& copy)
{
    if (copy.sourceChanged)
        return false;
    const QByteArray source = QFile::encodeName(sourceNative);
    struct stat st;
    if (::stat(source.constData(), &st) != 0)
        return false;
    switch (likeness(copy.source, st)) {
    case Likeness::Same:
        return true;
    case Likeness::Different:
        return false;
    case Likeness::OnlyChangeTime:
        break;
    }
    // Made writable, read-only, given other attributes or another link since it was copied: still the file that
    // was copied when it holds what the copy holds. Both are opened without waiting and must be regular files.
    if (copy.target.isEmpty())
        return false;
    // Without moving its access time where we may (the owner and root may), as the look of a checker.
    Descriptor in(::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOATIME));
    if (in.get() < 0 && errno == EPERM)
        in.reset(::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    const int sourceFd = in.get();
    const Descriptor copied(::open(QFile::encodeName(copy.target).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat a;
    struct stat b;
    if (sourceFd < 0 || copied.get() < 0 || ::fstat(sourceFd, &a) != 0 || ::fstat(copied.get(), &b) != 0)
        return false;
    if (!S_ISREG(a.st_mode) || !S_ISREG(b.st_mode) || likeness(copy.source, a) == Likeness::Different
        || b.st_size != a.st_size)
        return false;
    return sameFileContent(sourceFd, copied.get());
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
