#include "foldermover.h"

#include "automation/error.h"
#include "platform/durablecopy.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace velmora::platform {

namespace {

constexpr char DosAttribName[] = "user.DOSATTRIB";
// Sources are removed once this many copies wait, or once the oldest has waited this long.
constexpr std::size_t SettleBatch = 64;
constexpr qint64 SettleMs = 250;

QByteArray enc(const QString& path)
{
    return QFile::encodeName(path);
}

std::optional<struct stat> lstatPath(const QString& native)
{
    struct stat st;
    if (::lstat(enc(native).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

QString nativeName(const QString& native)
{
    return native.mid(native.lastIndexOf(u'/') + 1);
}

// What the system said, in the words a person reads in the failure box.
QString reasonOf(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("there is not enough space on the disk of the new location");
    case EACCES:
    case EPERM:
        return QStringLiteral("access is denied");
    case EROFS:
        return QStringLiteral("the disk is write-protected");
    case ENOENT:
        return QStringLiteral("it is no longer there");
    case ETXTBSY:
    case EBUSY:
        return QStringLiteral("it is in use");
    case ENAMETOOLONG:
        return QStringLiteral("the name is too long for the new location");
    case EIO:
        return QStringLiteral("the disk reported an input/output error");
    default:
        return QString::fromLocal8Bit(::strerror(error));
    }
}

// Renames without replacing anything at the target. Where the file system cannot say so atomically, a file is
// linked and unlinked (link never replaces), a folder renamed after a look.
int renameNoReplace(const QString& from, const QString& to, bool folder)
{
    const QByteArray a = enc(from);
    const QByteArray b = enc(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (!folder) {
        if (::link(a.constData(), b.constData()) != 0)
            return errno;
        if (::unlink(a.constData()) != 0) {
            const int e = errno;
            ::unlink(b.constData());
            return e;
        }
        return 0;
    }
    if (lstatPath(to))
        return EEXIST;
    return ::rename(a.constData(), b.constData()) == 0 ? 0 : errno;
}

// Carries the DOS attributes over; false when the target keeps none and the source had some.
bool copyDosAttrib(int in, int out)
{
    char value[256];
    const ssize_t n = ::fgetxattr(in, DosAttribName, value, sizeof value);
    if (n < 0)
        return true;
    return ::fsetxattr(out, DosAttribName, value, static_cast<size_t>(n), 0) == 0;
}

QString tempName()
{
    static unsigned counter = 0;
    return QStringLiteral(".velmora-move-%1-%2").arg(::getpid()).arg(++counter);
}

} // namespace

void FolderMover::Fd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

FolderMover::Place FolderMover::Place::operator/(const QString& name) const
{
    return { native.endsWith(u'/') ? native + name : native + u'/' + name,
        windows.endsWith(u'\\') ? windows + name : windows + u'\\' + name };
}

FolderMover::FolderMover(const Files& files, MovePerson& person)
    : m_files(files)
    , m_person(person)
{
}

FolderMoveResult FolderMover::run(const QString& sourceFolder, const QString& destinationFolder)
{
    m_result = {};
    m_yesToAll = false;
    m_fileIndex = 0;
    m_pending.clear();

    Place from { {}, sourceFolder };
    Place to { {}, destinationFolder };
    try {
        from.native = m_files.driveMap().toNative(sourceFolder);
        to.native = m_files.driveMap().toNative(destinationFolder);
    } catch (const automation::Error& e) {
        m_result.refusal = e.description();
        return m_result;
    }
    for (const Place* place : { &from, &to }) {
        const std::optional<struct stat> st = lstatPath(place->native);
        struct stat followed;
        if (!st || ::stat(enc(place->native).constData(), &followed) != 0 || !S_ISDIR(followed.st_mode)) {
            m_result.refusal = QStringLiteral("The folder %1 does not exist").arg(place->windows);
            return m_result;
        }
    }
    const QString source = QFileInfo(from.native).canonicalFilePath();
    const QString destination = QFileInfo(to.native).canonicalFilePath();
    if (destination == source || destination.startsWith(source == QLatin1String("/") ? source : source + u'/')) {
        m_result.refusal
            = QStringLiteral("The contents of %1 cannot be moved into %2: the destination is that folder or lies "
                             "inside it")
                  .arg(sourceFolder, destinationFolder);
        return m_result;
    }

    Node root;
    root.folder = true;
    plan(from.native, root);

    m_person.started(root.files);
    moveChildren(root, from, to);
    settle(true);
    m_person.finished();
    return m_result;
}

void FolderMover::plan(const QString& native, Node& node)
{
    DIR* d = ::opendir(enc(native).constData());
    if (!d) {
        node.listed = false;
        return;
    }
    while (const dirent* de = ::readdir(d)) {
        if (::strcmp(de->d_name, ".") == 0 || ::strcmp(de->d_name, "..") == 0)
            continue;
        Node child;
        child.name = QFile::decodeName(de->d_name);
        if (de->d_type != DT_UNKNOWN) {
            child.folder = de->d_type == DT_DIR;
            child.link = de->d_type == DT_LNK;
        } else {
            const std::optional<struct stat> st = lstatPath(native + u'/' + child.name);
            child.folder = st && S_ISDIR(st->st_mode);
            child.link = st && S_ISLNK(st->st_mode);
        }
        node.children.push_back(std::move(child));
    }
    ::closedir(d);
    std::sort(node.children.begin(), node.children.end(), [](const Node& a, const Node& b) {
        const int c = a.name.compare(b.name, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    for (Node& child : node.children) {
        if (child.folder)
            plan(native + u'/' + child.name, child);
        node.files += child.folder ? child.files : 1;
    }
}

int FolderMover::addEntry(const Place& from, const Place& to, bool folder)
{
    MovedEntry e;
    e.source = from.windows;
    e.target = to.windows;
    e.nativeSource = from.native;
    e.nativeTarget = to.native;
    e.folder = folder;
    m_result.entries.append(e);
    return int(m_result.entries.size() - 1);
}

void FolderMover::markSubtree(
    const Node& node, const Place& from, const Place& to, MovedEntry::Outcome outcome, const QString& reason)
{
    for (const Node& child : node.children) {
        const Place f = from / child.name;
        const Place t = to / child.name;
        const int at = addEntry(f, t, child.folder);
        m_result.entries[at].outcome = outcome;
        m_result.entries[at].reason = reason;
        if (child.folder)
            markSubtree(child, f, t, outcome, reason);
    }
}

void FolderMover::moveChildren(const Node& folder, const Place& from, const Place& to)
{
    const std::optional<struct stat> here = lstatPath(from.native);
    struct stat there;
    const bool sameFileSystem = here && ::stat(enc(to.native).constData(), &there) == 0 && here->st_dev == there.st_dev;
    for (const Node& child : folder.children) {
        const Place f = from / child.name;
        const Place t = to / child.name;
        if (!m_result.cancelled && m_person.cancelRequested())
            m_result.cancelled = true;
        if (m_result.cancelled) {
            const int at = addEntry(f, t, child.folder);
            m_result.entries[at].reason = QStringLiteral("the move was cancelled");
            if (child.folder)
                markSubtree(child, f, t, MovedEntry::Outcome::NotReached, m_result.entries[at].reason);
            continue;
        }
        if (child.folder)
            moveFolder(child, f, t);
        else
            moveFile(child, f, t, sameFileSystem);
    }
}

FailureAnswer FolderMover::fail(const Place& from, const Place& to, int entry, const QString& reason)
{
    // What is settled need not wait for the person.
    settle(true);
    MoveFailure failure;
    failure.fileName = nativeName(from.native);
    failure.source = from.windows;
    failure.target = to.windows;
    failure.reason = reason;
    const FailureAnswer answer = m_person.askFailure(failure);
    if (answer != FailureAnswer::Retry) {
        m_result.entries[entry].outcome = MovedEntry::Outcome::Skipped;
        m_result.entries[entry].reason = reason;
    }
    if (answer == FailureAnswer::Cancel)
        m_result.cancelled = true;
    return answer;
}

void FolderMover::moveFolder(const Node& node, const Place& from, const Place& to)
{
    const int at = addEntry(from, to, true);
    bool created = false;
    for (;;) {
        const std::optional<struct stat> target = lstatPath(to.native);
        if (target && S_ISDIR(target->st_mode))
            break; // merge
        if (target) {
            if (fail(from, to, at,
                    QStringLiteral("a file of that name is at the new location, where the folder would go"))
                == FailureAnswer::Retry)
                continue;
            markSubtree(node, from, to, MovedEntry::Outcome::Skipped, QStringLiteral("its folder was not moved"));
            return;
        }
        const std::optional<struct stat> source = lstatPath(from.native);
        const std::optional<struct stat> parent = lstatPath(nativeParent(to.native));
        if (source && parent && source->st_dev == parent->st_dev) {
            const int e = renameNoReplace(from.native, to.native, true);
            if (e == 0) {
                // One rename takes the whole folder along.
                m_person.moving(node.name, from.windows, to.windows, m_fileIndex);
                m_fileIndex += node.files;
                m_result.entries[at].outcome = MovedEntry::Outcome::Moved;
                markSubtree(node, from, to, MovedEntry::Outcome::Moved, {});
                return;
            }
            if (e == EEXIST || e == ENOTEMPTY)
                continue; // someone made it meanwhile: merge into it
            if (e != EXDEV) {
                if (fail(from, to, at, reasonOf(e)) == FailureAnswer::Retry)
                    continue;
                markSubtree(node, from, to, MovedEntry::Outcome::Skipped, QStringLiteral("its folder was not moved"));
                return;
            }
        }
        if (!node.listed) {
            if (fail(from, to, at, QStringLiteral("its contents cannot be read")) == FailureAnswer::Retry)
                continue;
            return;
        }
        if (::mkdir(enc(to.native).constData(), 0700) == 0) {
            created = true;
            break;
        }
        if (errno == EEXIST)
            continue;
        if (fail(from, to, at, reasonOf(errno)) == FailureAnswer::Retry)
            continue;
        markSubtree(node, from, to, MovedEntry::Outcome::Skipped, QStringLiteral("its folder was not moved"));
        return;
    }

    moveChildren(node, from, to);

    if (created) {
        // A folder made at the new place looks like the one it replaces, once its contents are in.
        const std::optional<struct stat> source = lstatPath(from.native);
        Fd in(::open(enc(from.native).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        Fd out(::open(enc(to.native).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (source && in.get() >= 0 && out.get() >= 0) {
            copyDosAttrib(in.get(), out.get());
            ::fchmod(out.get(), source->st_mode & 07777);
            const struct timespec times[2] = { source->st_atim, source->st_mtim };
            ::futimens(out.get(), times);
        }
    }
    // The source folder goes once its contents have gone; it stays when anything stayed in it.
    m_result.entries[at].outcome = MovedEntry::Outcome::PartlyMoved;
    m_result.entries[at].reason = QStringLiteral("some of its contents stayed");
    m_pending.push_back({ from.native, nativeParent(to.native), at, true });
    settle(false);
}

void FolderMover::moveFile(const Node& node, const Place& from, const Place& to, bool sameFileSystem)
{
    const int at = addEntry(from, to, false);
    m_person.moving(node.name, from.windows, to.windows, m_fileIndex++);
    bool replace = false;
    // The rename or the link into place tells whether the name is free, which spares a look at every file; a
    // large copy looks before it starts (copyAcross).
    bool look = false;
    for (;;) {
        std::optional<struct stat> target;
        if (look) {
            target = lstatPath(to.native);
            const std::optional<struct stat> source = target ? lstatPath(from.native) : std::nullopt;
            if (!target) {
                replace = false;
            } else if (S_ISDIR(target->st_mode)) {
                if (fail(from, to, at, QStringLiteral("a folder of that name is at the new location"))
                    == FailureAnswer::Retry)
                    continue;
                return;
            } else if (source && source->st_dev == target->st_dev && source->st_ino == target->st_ino) {
                m_result.entries[at].outcome = MovedEntry::Outcome::Declined;
                m_result.entries[at].reason = QStringLiteral("it is the same file as the one at the new location");
                return;
            } else {
                if (!replace && !m_yesToAll) {
                    settle(true);
                    ReplaceQuestion question;
                    question.fileName = node.name;
                    question.source = from.windows;
                    question.target = to.windows;
                    if (source) {
                        question.sourceSize = quint64(source->st_size);
                        question.sourceModified = source->st_mtim.tv_sec;
                    }
                    question.targetSize = quint64(target->st_size);
                    question.targetModified = target->st_mtim.tv_sec;
                    switch (m_person.askReplace(question)) {
                    case ReplaceAnswer::Yes:
                        break;
                    case ReplaceAnswer::YesToAll:
                        m_yesToAll = true;
                        break;
                    case ReplaceAnswer::No:
                        m_result.entries[at].outcome = MovedEntry::Outcome::Declined;
                        m_result.entries[at].reason = QStringLiteral("the file at the new location was kept");
                        return;
                    case ReplaceAnswer::Cancel:
                        m_result.cancelled = true;
                        m_result.entries[at].outcome = MovedEntry::Outcome::NotReached;
                        m_result.entries[at].reason = QStringLiteral("the move was cancelled");
                        return;
                    }
                }
                // What was agreed holds for this file, also when it is asked about again after a retry.
                replace = true;
                if (!(target->st_mode & S_IWUSR) && !S_ISLNK(target->st_mode)) {
                    if (fail(from, to, at, QStringLiteral("the file at the new location is read-only"))
                        == FailureAnswer::Retry)
                        continue;
                    return;
                }
            }
        }
        try {
            if (moveOne(from, to, replace, sameFileSystem, at, node.link))
                return;
            // The name is taken: look, and ask.
            look = true;
        } catch (const Failure& failure) {
            if (failure.cancelled) {
                m_result.cancelled = true;
                m_result.entries[at].outcome = MovedEntry::Outcome::NotReached;
                m_result.entries[at].reason = failure.reason;
                return;
            }
            if (fail(from, to, at, failure.reason) != FailureAnswer::Retry)
                return;
            look = true;
        }
    }
}

// True when the entry is dealt with; false when the target name was taken after the look and the caller should
// look again. Failures are thrown as Failure.
bool FolderMover::moveOne(const Place& from, const Place& to, bool replace, bool& sameFileSystem, int entry, bool link)
{
    if (sameFileSystem) {
        const int e = replace ? (::rename(enc(from.native).constData(), enc(to.native).constData()) == 0 ? 0 : errno)
                              : renameNoReplace(from.native, to.native, false);
        if (e == 0) {
            m_result.entries[entry].outcome = MovedEntry::Outcome::Moved;
            return true;
        }
        if (e == EEXIST)
            return false;
        if (e != EXDEV)
            throw Failure { reasonOf(e) };
        sameFileSystem = false;
    }
    try {
        copyAcross(from, to, replace, entry, link);
    } catch (const Failure& failure) {
        if (failure.targetAppeared)
            return false;
        throw;
    }
    return true;
}

void FolderMover::copyLink(const Place& from, const Place& to, bool replace, int entry)
{
    QByteArray link(4096, '\0');
    const ssize_t n = ::readlink(enc(from.native).constData(), link.data(), size_t(link.size()));
    if (n < 0 || n >= link.size())
        throw Failure { reasonOf(errno) };
    link.truncate(n);
    const QString temp = nativeParent(to.native) + u'/' + tempName();
    if (::symlink(link.constData(), enc(temp).constData()) != 0)
        throw Failure { reasonOf(errno) };
    const int e = replace ? (::rename(enc(temp).constData(), enc(to.native).constData()) == 0 ? 0 : errno)
                          : renameNoReplace(temp, to.native, false);
    if (e != 0) {
        ::unlink(enc(temp).constData());
        if (e == EEXIST)
            throw Failure { {}, true };
        throw Failure { reasonOf(e) };
    }
    m_pending.push_back({ from.native, nativeParent(to.native), entry, false });
    settle(false);
}

void FolderMover::copyAcross(const Place& from, const Place& to, bool replace, int entry, bool link)
{
    if (link) {
        copyLink(from, to, replace, entry);
        return;
    }
    DurableCopyOptions options;
    options.ifTargetExists = replace ? IfTargetExists::Replace : IfTargetExists::Fail;
    options.ifSourceChanges = IfSourceChanges::Fail;
    // settle() flushes each target folder once for a batch of copies, before their sources go.
    options.syncFolder = false;
    // The copy asks before each block it reads. Cancel stops the move between files; only a file long enough
    // to take more than two blocks is given up halfway, so that a small one is never dropped once read.
    int blocks = 0;
    bool cancelled = false;
    options.cancelled = [&] {
        if (blocks == 0 && m_duringCopy)
            m_duringCopy(from.native);
        cancelled = ++blocks > 2 && m_person.cancelRequested();
        return cancelled;
    };
    try {
        durableCopyNative(from.native, to.native, options, from.windows, to.windows);
    } catch (const automation::Error& e) {
        if (e.number() == automation::err::FileAlreadyExists)
            throw Failure { {}, true };
        if (e.number() == automation::err::UserInterrupt && cancelled)
            throw Failure { QStringLiteral("the move was cancelled"), false, true };
        if (e.number() == automation::err::DiskFull)
            throw Failure { reasonOf(ENOSPC) };
        throw Failure { e.description() };
    }
    m_pending.push_back({ from.native, nativeParent(to.native), entry, false });
    settle(false);
}

void FolderMover::settle(bool force)
{
    if (m_pending.empty())
        return;
    if (!force) {
        if (!m_pendingSince.isValid())
            m_pendingSince.start();
        if (m_pending.size() < SettleBatch && m_pendingSince.elapsed() < SettleMs)
            return;
    }

    // The copies' names must be on disk before the originals go.
    std::set<QString> failedFolders;
    std::set<QString> flushed;
    for (const Pending& p : m_pending) {
        if (p.folder || flushed.count(p.targetFolder) || failedFolders.count(p.targetFolder))
            continue;
        Fd dir(::open(enc(p.targetFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() >= 0 && ::fsync(dir.get()) == 0)
            flushed.insert(p.targetFolder);
        else
            failedFolders.insert(p.targetFolder);
    }
    for (const Pending& p : m_pending) {
        MovedEntry& e = m_result.entries[p.entry];
        if (p.folder) {
            if (::rmdir(enc(p.nativeSource).constData()) == 0) {
                e.outcome = MovedEntry::Outcome::Moved;
                e.reason.clear();
            }
            continue;
        }
        if (failedFolders.count(p.targetFolder)) {
            e.outcome = MovedEntry::Outcome::Skipped;
            e.reason = QStringLiteral("its copy could not be written to disk for sure, so the original stays too");
            continue;
        }
        if (::unlink(enc(p.nativeSource).constData()) == 0) {
            e.outcome = MovedEntry::Outcome::Moved;
        } else {
            e.outcome = MovedEntry::Outcome::Skipped;
            e.reason = QStringLiteral("it was copied, but the original could not be removed (%1)").arg(reasonOf(errno));
        }
    }
    m_pending.clear();
    m_pendingSince.invalidate();
}

} // namespace velmora::platform
