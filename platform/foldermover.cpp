#include "foldermover.h"

#include "automation/error.h"
#include "platform/durablecopy.h"

#include <QFile>
#include <QFileInfo>

#include <QSet>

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
// Sources are removed once this many copies wait, or once the oldest has waited this long; what has arrived is told
// in batches of the same size and age.
constexpr qsizetype SettleBatch = 64;
// No timer runs: the age is looked at when settle() is called, so a batch can wait longer than
// this while one large file is being copied.
constexpr qint64 SettleMs = 250;

QByteArray enc(const QString& path)
{
    return QFile::encodeName(path);
}

// Does not follow links, so a symbolic link is seen as itself. Every lstat failure gives an empty
// result, not just a missing path.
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
    // These two errors mean that the file system or the kernel does not know the no-replace flag.
    // Any other error is a real answer, such as EEXIST for a taken name, and goes back to the
    // caller.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (!folder) {
        if (::link(a.constData(), b.constData()) != 0)
            return errno;
        if (::unlink(a.constData()) != 0) {
            // Saved first, because the unlink below may overwrite errno. That unlink takes the new
            // name away again, so that a failed move leaves the file under its old name alone.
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
    // Whose it is, as a durable copy's name says it: a folder on a network share is written from other machines
    // too, whose process ids say nothing here.
    static const QString owner = QString::fromLatin1(temporaryOwnerTag());
    return QLatin1String(FolderMover::TempPrefix) + owner + u'-' + QString::number(++counter);
}

const QString kInUse = QStringLiteral("it is in use: a program has it open for writing");
const QString kChanged = QStringLiteral("it changed after it was copied");

qint64 nanoseconds(const struct timespec& t)
{
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A temporary file that a move or a copy left behind when its process ended without cleaning up (a crash, a kill):
// its name says which machine and process made it and when that process started ("<prefix><machine>-<pid>-
// <start>-..."), and that process is gone. A name that does not say so is never taken for one.
bool isLeftover(const QString& folder, const QString& name)
{
    const QByteArray encoded = QFile::encodeName(name);
    if (!isAbandonedTemporaryName(encoded, FolderMover::TempPrefix) && !isAbandonedCopyName(encoded))
        return false;
    const QString path = folder + u'/' + name;
    const std::optional<struct stat> st = lstatPath(path);
    // Still held open by someone (a process of another pid namespace): not ours to judge.
    return st && (S_ISLNK(st->st_mode) || (S_ISREG(st->st_mode) && !Files::isOpenForWriting(path)));
}

} // namespace

void FolderMover::Fd::reset(int fd)
{
    // Takes over fd and closes the descriptor held until now; a negative value means that nothing
    // is held.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

FolderMover::Place FolderMover::Place::operator/(const QString& name) const
{
    // Extends both spellings of the path together, so that they keep naming the same entry. A root
    // already ends in its separator and gets no second one: "C:\" and "a" give "C:\a", "C:\Docs"
    // and "a" give "C:\Docs\a".
    return { native.endsWith(u'/') ? native + name : native + u'/' + name,
        windows.endsWith(u'\\') ? windows + name : windows + u'\\' + name };
}

FolderMover::FolderMover(const Files& files, MovePerson& person)
    : m_files(files)
    , m_person(person)
{
}

FolderMoveResult FolderMover::run(
    const QString& sourceFolder, const QString& destinationFolder, const MovedBatch& arrived)
{
    m_result = {};
    m_yesToAll = false;
    m_fileIndex = 0;
    m_pending.clear();
    m_pendingSince.invalidate();
    m_told.clear();
    m_toldSince.invalidate();
    m_placed.clear();
    m_arrived = arrived;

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
    // Its files could neither be counted nor followed one by one, so nothing moves.
    QString folder;
    int error = 0;
    if (findUnreadable(root, from, folder, error)) {
        m_result.refusal = QStringLiteral("The folder %1 cannot be read (%2)").arg(folder, reasonOf(error));
        return m_result;
    }

    m_person.started(root.files);
    moveChildren(root, from, to, true);
    settle(true);
    tell(true);
    m_person.finished();
    m_arrived = {};
    return m_result;
}

void FolderMover::plan(const QString& native, Node& node)
{
    DIR* d = ::opendir(enc(native).constData());
    if (!d) {
        node.listed = false;
        node.listError = errno;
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

bool FolderMover::findUnreadable(const Node& node, const Place& at, QString& folder, int& error) const
{
    if (!node.listed) {
        folder = at.windows;
        error = node.listError;
        return true;
    }
    for (const Node& child : node.children)
        if (child.folder && findUnreadable(child, at / child.name, folder, error))
            return true;
    return false;
}

int FolderMover::addEntry(const Place& from, const Place& to, bool folder, bool link)
{
    MovedEntry e;
    e.source = from.windows;
    e.target = to.windows;
    e.nativeSource = from.native;
    e.nativeTarget = to.native;
    e.folder = folder;
    e.link = link;
    m_result.entries.append(e);
    return int(m_result.entries.size() - 1);
}

void FolderMover::markSubtree(
    const Node& node, const Place& from, const Place& to, MovedEntry::Outcome outcome, const QString& reason)
{
    for (const Node& child : node.children) {
        const Place f = from / child.name;
        const Place t = to / child.name;
        const int at = addEntry(f, t, child.folder, child.link);
        m_result.entries[at].outcome = outcome;
        m_result.entries[at].reason = reason;
        if (child.folder)
            markSubtree(child, f, t, outcome, reason);
    }
}

FolderMover::Names FolderMover::namesAt(const QString& nativeFolder)
{
    Names names;
    DIR* d = ::opendir(enc(nativeFolder).constData());
    if (!d)
        return names;
    QStringList all;
    while (const dirent* de = ::readdir(d)) {
        if (::strcmp(de->d_name, ".") == 0 || ::strcmp(de->d_name, "..") == 0)
            continue;
        const QString name = QFile::decodeName(de->d_name);
        // What an earlier move or copy into this folder left when it was killed goes now.
        if (isLeftover(nativeFolder, name) && ::unlink(enc(nativeFolder + u'/' + name).constData()) == 0)
            continue;
        all << name;
    }
    ::closedir(d);
    all.sort();
    for (const QString& name : all) {
        names.exact.insert(name);
        const QString folded = name.toCaseFolded();
        if (!names.folded.contains(folded))
            names.folded.insert(folded, name);
    }
    return names;
}

void FolderMover::moveChildren(const Node& folder, const Place& from, const Place& to, bool targetExisted)
{
    const std::optional<struct stat> here = lstatPath(from.native);
    struct stat there;
    const bool sameFileSystem = here && ::stat(enc(to.native).constData(), &there) == 0 && here->st_dev == there.st_dev;
    // Only what was there before the move can be the same name in other letters: names the move itself brings are
    // the source's own, which may differ only in case there (a file system that tells them apart).
    const Names names = targetExisted ? namesAt(to.native) : Names();
    for (const Node& child : folder.children) {
        const Place f = from / child.name;
        QString name = child.name;
        if (!names.exact.contains(name))
            name = names.folded.value(name.toCaseFolded(), name);
        const Place t = to / name;
        if (!m_result.cancelled && m_person.cancelRequested())
            m_result.cancelled = true;
        if (m_result.cancelled) {
            const int at = addEntry(f, t, child.folder, child.link);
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
    // What is settled need not wait for the person, nor what follows the files.
    settle(true);
    tell(true);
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
                for (int i = at; i < int(m_result.entries.size()); ++i)
                    arrive(i);
                tell(false);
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

    moveChildren(node, from, to, !created);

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
    Pending folder;
    folder.from = from;
    folder.to = to;
    folder.targetFolder = nativeParent(to.native);
    folder.entry = at;
    folder.folder = true;
    m_pending.push_back(std::move(folder));
    settle(false);
}

void FolderMover::moveFile(const Node& node, const Place& from, const Place& to, bool sameFileSystem)
{
    const int at = addEntry(from, to, false, node.link);
    m_person.moving(node.name, from.windows, to.windows, m_fileIndex++);
    moveFileEntry(at, node.name, from, to, sameFileSystem, node.link, false);
}

void FolderMover::moveFileEntry(
    int at, const QString& name, const Place& from, const Place& to, bool sameFileSystem, bool link, bool replace)
{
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
                // Two names of one file in two folders (a move that stopped between linking the file at the new
                // place and unlinking it at the old): the file is at the new place already. One name alone, seen
                // through two paths, is left as it is.
                const std::optional<struct stat> sourceFolder = lstatPath(nativeParent(from.native));
                const std::optional<struct stat> targetFolder = lstatPath(nativeParent(to.native));
                const bool twoNames = source->st_nlink > 1 && sourceFolder && targetFolder
                    && (sourceFolder->st_dev != targetFolder->st_dev || sourceFolder->st_ino != targetFolder->st_ino);
                if (!twoNames) {
                    m_result.entries[at].outcome = MovedEntry::Outcome::Declined;
                    m_result.entries[at].reason = QStringLiteral("it is the same file as the one at the new location");
                    return;
                }
                if (::unlink(enc(from.native).constData()) == 0) {
                    m_result.entries[at].outcome = MovedEntry::Outcome::Moved;
                    arrive(at);
                    tell(false);
                    return;
                }
                if (fail(from, to, at, reasonOf(errno)) == FailureAnswer::Retry)
                    continue;
                return;
            } else if (source && source->st_dev != target->st_dev && !link && adoptIdentical(from, to, at, name)) {
                return;
            } else if (m_placed.contains(to.native)) {
                // Two names of the source that differ only in case meet at one name here: the first one's file,
                // whose source is gone, is never replaced by the second.
                if (fail(from, to, at, QStringLiteral("another file of this move has that name at the new location"))
                    == FailureAnswer::Retry)
                    continue;
                return;
            } else {
                if (!replace && !m_yesToAll) {
                    settle(true);
                    tell(true);
                    ReplaceQuestion question;
                    question.fileName = name;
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
            if (moveOne(from, to, replace, sameFileSystem, at, link, name))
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
bool FolderMover::moveOne(
    const Place& from, const Place& to, bool replace, bool& sameFileSystem, int entry, bool link, const QString& name)
{
    if (sameFileSystem) {
        const int e = replace ? (::rename(enc(from.native).constData(), enc(to.native).constData()) == 0 ? 0 : errno)
                              : renameNoReplace(from.native, to.native, false);
        if (e == 0) {
            m_result.entries[entry].outcome = MovedEntry::Outcome::Moved;
            m_placed.insert(to.native);
            arrive(entry);
            tell(false);
            return true;
        }
        if (e == EEXIST)
            return false;
        if (e != EXDEV)
            throw Failure { reasonOf(e) };
        sameFileSystem = false;
    }
    try {
        copyAcross(from, to, replace, entry, link, name);
    } catch (const Failure& failure) {
        if (failure.targetAppeared)
            return false;
        throw;
    }
    return true;
}

void FolderMover::copyLink(const Place& from, const Place& to, bool replace, int entry, const QString& name)
{
    const std::optional<struct stat> before = lstatPath(from.native);
    if (!before)
        throw Failure { reasonOf(errno) };
    QByteArray link(4096, '\0');
    const ssize_t n = ::readlink(enc(from.native).constData(), link.data(), size_t(link.size()));
    if (n < 0 || n >= link.size())
        throw Failure { reasonOf(errno) };
    link.truncate(n);
    const bool replacing = replace && lstatPath(to.native).has_value();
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
    Pending p;
    p.from = from;
    p.to = to;
    p.targetFolder = nativeParent(to.native);
    p.entry = entry;
    p.link = true;
    p.name = name;
    p.seen
        = { quint64(before->st_dev), quint64(before->st_ino), qint64(before->st_size), nanoseconds(before->st_mtim) };
    if (const std::optional<struct stat> placed = lstatPath(to.native)) {
        p.copyDevice = quint64(placed->st_dev);
        p.copyInode = quint64(placed->st_ino);
    }
    p.replaced = replacing;
    m_placed.insert(to.native);
    m_pending.push_back(std::move(p));
    settle(false);
}

void FolderMover::copyAcross(
    const Place& from, const Place& to, bool replace, int entry, bool link, const QString& name)
{
    if (link) {
        copyLink(from, to, replace, entry, name);
        return;
    }
    // Its writer would go on writing into a file that is no longer anywhere.
    if (Files::isOpenForWriting(from.native))
        throw Failure { kInUse };
    const bool replacing = replace && lstatPath(to.native).has_value();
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
    Pending p;
    try {
        p.copy = durableCopyNative(from.native, to.native, options, from.windows, to.windows);
    } catch (const automation::Error& e) {
        if (e.number() == automation::err::FileAlreadyExists)
            throw Failure { {}, true };
        if (e.number() == automation::err::UserInterrupt && cancelled)
            throw Failure { QStringLiteral("the move was cancelled"), false, true };
        if (e.number() == automation::err::DiskFull)
            throw Failure { reasonOf(ENOSPC) };
        throw Failure { e.description() };
    }
    p.from = from;
    p.to = to;
    p.targetFolder = nativeParent(to.native);
    p.entry = entry;
    p.name = name;
    if (const std::optional<struct stat> placed = lstatPath(to.native)) {
        p.copyDevice = quint64(placed->st_dev);
        p.copyInode = quint64(placed->st_ino);
    }
    p.replaced = replacing;
    m_placed.insert(to.native);
    m_pending.push_back(std::move(p));
    if (m_afterCopy)
        m_afterCopy(from.native);
    settle(false);
}

// A file at the target with the source's length, time and bytes is the source's copy from an earlier move that
// did not get to remove the source: it is taken as this move's copy, without a question. False when it differs.
bool FolderMover::adoptIdentical(const Place& from, const Place& to, int entry, const QString& name)
{
    Fd in(::open(enc(from.native).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    Fd there(::open(enc(to.native).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat a;
    struct stat b;
    if (in.get() < 0 || there.get() < 0 || ::fstat(in.get(), &a) != 0 || ::fstat(there.get(), &b) != 0
        || !S_ISREG(a.st_mode) || !S_ISREG(b.st_mode) || a.st_size != b.st_size
        || nanoseconds(a.st_mtim) != nanoseconds(b.st_mtim) || !sameFileContent(in.get(), there.get()))
        return false;
    // One folder seen through two mounts would make the target the source itself: a name made at the target
    // must not show at the source.
    const QString probe = nativeParent(to.native) + u'/' + tempName();
    Fd made(::open(enc(probe).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (made.get() < 0)
        return false;
    const bool oneFolder = lstatPath(nativeParent(from.native) + u'/' + nativeName(probe)).has_value();
    made.reset();
    ::unlink(enc(probe).constData());
    if (oneFolder)
        return false;
    Pending p;
    p.from = from;
    p.to = to;
    p.targetFolder = nativeParent(to.native);
    p.entry = entry;
    p.name = name;
    p.adopted = true;
    p.seen = { quint64(a.st_dev), quint64(a.st_ino), qint64(a.st_size), nanoseconds(a.st_mtim) };
    p.copyDevice = quint64(b.st_dev);
    p.copyInode = quint64(b.st_ino);
    m_pending.push_back(std::move(p));
    settle(false);
    return true;
}

// Empty when the source of a copy may go now: it is still what was copied, and no program holds it open for
// writing. Else why not.
QString FolderMover::whyNotRemovable(const Pending& p) const
{
    if (p.link || p.adopted) {
        const std::optional<struct stat> st = p.link ? lstatPath(p.from.native) : [&]() -> std::optional<struct stat>
        {
            struct stat followed;
            if (::stat(enc(p.from.native).constData(), &followed) != 0)
                return std::nullopt;
            return followed;
        }
        ();
        if (!st || quint64(st->st_dev) != p.seen.device || quint64(st->st_ino) != p.seen.inode
            || qint64(st->st_size) != p.seen.size || nanoseconds(st->st_mtim) != p.seen.modifiedNs)
            return kChanged;
    } else if (!sourceUnchangedNative(p.from.native, p.copy)) {
        return kChanged;
    }
    if (!p.link && Files::isOpenForWriting(p.from.native))
        return kInUse;
    return {};
}

// Removes a copy this move made, as long as it is still the one it made.
void FolderMover::dropCopy(const Pending& p)
{
    m_placed.remove(p.to.native);
    const std::optional<struct stat> st = lstatPath(p.to.native);
    if (st && quint64(st->st_dev) == p.copyDevice && quint64(st->st_ino) == p.copyInode)
        ::unlink(enc(p.to.native).constData());
}

void FolderMover::settle(bool force)
{
    if (m_pending.empty())
        return;
    if (!force) {
        if (!m_pendingSince.isValid())
            m_pendingSince.start();
        if (qsizetype(m_pending.size()) < SettleBatch && m_pendingSince.elapsed() < SettleMs)
            return;
    }
    // The batch is taken out first: settling may ask the person, and a Retry copies again.
    std::vector<Pending> batch;
    batch.swap(m_pending);
    m_pendingSince.invalidate();

    // The copies' names must be on disk before the originals go.
    std::set<QString> failedFolders;
    std::set<QString> flushed;
    for (const Pending& p : batch) {
        if (p.folder || flushed.count(p.targetFolder) || failedFolders.count(p.targetFolder))
            continue;
        Fd dir(::open(enc(p.targetFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() >= 0 && ::fsync(dir.get()) == 0)
            flushed.insert(p.targetFolder);
        else
            failedFolders.insert(p.targetFolder);
    }
    std::vector<Unsettled> unsettled;
    for (const Pending& p : batch) {
        if (p.folder)
            continue;
        MovedEntry& e = m_result.entries[p.entry];
        if (failedFolders.count(p.targetFolder)) {
            e.outcome = MovedEntry::Outcome::Skipped;
            e.reason = QStringLiteral("its copy could not be written to disk for sure, so the original stays too");
            continue;
        }
        // Looked at right before it goes, so that what a writer added after the copy is not lost with it.
        const QString why = whyNotRemovable(p);
        if (!why.isEmpty() && !lstatPath(p.from.native) && errno == ENOENT) {
            // Someone else took the original away meanwhile: the copy is all there is of it now.
            e.outcome = MovedEntry::Outcome::Moved;
            arrive(p.entry);
            continue;
        }
        if (!why.isEmpty()) {
            const bool keep = p.replaced || p.adopted;
            if (!keep)
                dropCopy(p);
            unsettled.push_back({ p, why, keep });
            continue;
        }
        if (::unlink(enc(p.from.native).constData()) == 0) {
            e.outcome = MovedEntry::Outcome::Moved;
            e.reason.clear();
            arrive(p.entry);
        } else {
            unsettled.push_back(
                { p, QStringLiteral("it was copied, but the original could not be removed (%1)").arg(reasonOf(errno)),
                    true });
        }
    }
    tell(true);
    for (Unsettled& u : unsettled)
        resolve(std::move(u));
    for (const Pending& p : batch) {
        if (!p.folder)
            continue;
        if (::rmdir(enc(p.from.native).constData()) == 0) {
            m_result.entries[p.entry].outcome = MovedEntry::Outcome::Moved;
            m_result.entries[p.entry].reason.clear();
        }
    }
}

// A file whose source could not go: the person is asked. Retry removes the source when it is still what was copied,
// and otherwise copies it again; Skip and Cancel leave it at the source, with no copy of this move's at the target
// except one that replaced a file there.
void FolderMover::resolve(Unsettled u)
{
    const Pending& p = u.pending;
    const bool ours = !p.replaced && !p.adopted;
    for (;;) {
        if (m_result.cancelled) {
            m_result.entries[p.entry].outcome = MovedEntry::Outcome::Skipped;
            m_result.entries[p.entry].reason = u.reason;
        } else if (fail(p.from, p.to, p.entry, u.reason) == FailureAnswer::Retry) {
            if (u.copyKept) {
                const QString why = whyNotRemovable(p);
                if (why.isEmpty()) {
                    if (::unlink(enc(p.from.native).constData()) == 0) {
                        m_result.entries[p.entry].outcome = MovedEntry::Outcome::Moved;
                        m_result.entries[p.entry].reason.clear();
                        arrive(p.entry);
                        tell(true);
                        return;
                    }
                    u.reason = QStringLiteral("it was copied, but the original could not be removed (%1)")
                                   .arg(reasonOf(errno));
                    continue;
                }
                if (ours)
                    dropCopy(p);
            }
            m_placed.remove(p.to.native);
            moveFileEntry(p.entry, p.name, p.from, p.to, false, p.link, p.replaced);
            settle(true);
            tell(true);
            return;
        }
        if (u.copyKept && ours)
            dropCopy(p);
        return;
    }
}

void FolderMover::arrive(int entry)
{
    if (!m_arrived)
        return;
    if (!m_toldSince.isValid())
        m_toldSince.start();
    m_told.append(m_result.entries[entry]);
}

void FolderMover::tell(bool force)
{
    if (m_told.isEmpty())
        return;
    if (!force && m_told.size() < SettleBatch && m_toldSince.elapsed() < SettleMs)
        return;
    const QList<MovedEntry> batch = std::exchange(m_told, {});
    m_toldSince.invalidate();
    m_arrived(batch);
}

} // namespace velmora::platform
