#include "foldernames.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <mutex>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <unordered_map>

namespace velmora::platform {

namespace {

constexpr uint32_t kNotices = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// Folders whose names are kept at once; the one asked about least recently makes room.
constexpr size_t kMaxFolders = 64;

// The key under which names that differ only in letter case meet: each character case-folded on its own, as
// QString::compare(Qt::CaseInsensitive) folds them (the folding that turns one character into several is not
// applied there either).
QString folded(const QString& name)
{
    QString key;
    key.reserve(name.size());
    for (const char32_t c : name.toUcs4()) {
        const char32_t f = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(f)) {
            key.append(QChar(QChar::highSurrogate(f)));
            key.append(QChar(QChar::lowSurrogate(f)));
        } else {
            key.append(QChar(char16_t(f)));
        }
    }
    return key;
}

bool isDotEntry(const char* name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// The entry by a full read of the folder: the way without an index.
QString scan(const QString& folder, const QString& name)
{
    DIR* d = ::opendir(QFile::encodeName(folder).constData());
    if (!d)
        return {};
    QString best;
    while (const dirent* e = ::readdir(d)) {
        if (isDotEntry(e->d_name))
            continue;
        const QString entry = QFile::decodeName(e->d_name);
        if (entry.compare(name, Qt::CaseInsensitive) == 0 && (best.isEmpty() || entry < best))
            best = entry;
    }
    ::closedir(d);
    return best;
}

// File systems that only this machine's kernel changes, so that its notices tell of every change. A network or
// user-space file system may be changed elsewhere without a notice here.
bool localFileSystem(int fd)
{
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case 0x2fc12fc1: // zfs
        return true;
    default:
        return false;
    }
}

struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;

    friend bool operator==(const Identity&, const Identity&) = default;
};

Identity identityOf(const struct stat& st)
{
    return { st.st_dev, st.st_ino };
}

struct Folder
{
    Identity identity;
    // Case-folded name to the names on disk, in name order.
    QHash<QString, QStringList> names;
    QStringList paths; // the paths that led here
    quint64 lastUse = 0;

    void add(const QString& name)
    {
        QStringList& spellings = names[folded(name)];
        const auto at = std::lower_bound(spellings.begin(), spellings.end(), name);
        if (at == spellings.end() || *at != name)
            spellings.insert(at, name);
    }

    void remove(const QString& name)
    {
        const auto it = names.find(folded(name));
        if (it == names.end())
            return;
        it->removeOne(name);
        if (it->isEmpty())
            names.erase(it);
    }
};

} // namespace

struct FolderNames::State
{
    std::mutex mutex;
    int notices = -1; // the inotify descriptor
    bool noticesTried = false;
    std::unordered_map<int, Folder> folders; // by watch
    QHash<QString, int> watchOfPath;
    quint64 uses = 0;
    std::atomic<quint64> reads { 0 };

    ~State()
    {
        if (notices >= 0)
            ::close(notices);
    }

    bool haveNotices()
    {
        if (!noticesTried) {
            noticesTried = true;
            notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        }
        return notices >= 0;
    }

    void forget(int watch, bool unwatch)
    {
        const auto it = folders.find(watch);
        if (it == folders.end())
            return;
        for (const QString& path : it->second.paths)
            watchOfPath.remove(path);
        folders.erase(it);
        if (unwatch)
            ::inotify_rm_watch(notices, watch);
    }

    void forgetAll()
    {
        while (!folders.empty())
            forget(folders.begin()->first, true);
    }

    // Applies every notice queued so far, in order.
    void readNotices()
    {
        alignas(struct inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(notices, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN)
                    forgetAll(); // the queue cannot be read: trust no index
                return;
            }
            if (n == 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
                at += ssize_t(sizeof(struct inotify_event) + e->len);
                if (e->mask & IN_Q_OVERFLOW) {
                    // Notices were lost: no index can be trusted any more.
                    forgetAll();
                    continue;
                }
                const auto it = folders.find(e->wd);
                if (it == folders.end())
                    continue;
                if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                    forget(e->wd, !(e->mask & IN_IGNORED));
                    continue;
                }
                if (e->len == 0)
                    continue;
                const QString name = QFile::decodeName(e->name);
                if (e->mask & (IN_CREATE | IN_MOVED_TO))
                    it->second.add(name);
                else if (e->mask & (IN_DELETE | IN_MOVED_FROM))
                    it->second.remove(name);
            }
        }
    }

    // The index of the folder at path, read now. Null where notices cannot keep it current.
    Folder* read(const QString& path)
    {
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !localFileSystem(fd)) {
            ::close(fd);
            return nullptr;
        }
        // The watch is put on the folder that was opened, through its descriptor, so that the notices and the
        // listing are of one folder even when the path is changed meanwhile; and before the listing, so that a
        // change while it is read is both queued and, perhaps, listed, which comes to the same.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        const int watch = ::inotify_add_watch(notices, self.constData(), kNotices);
        if (watch < 0) {
            ::close(fd);
            return nullptr;
        }
        if (const auto known = folders.find(watch); known != folders.end()) {
            // The same folder reached by another path.
            ::close(fd);
            known->second.paths.append(path);
            watchOfPath.insert(path, watch);
            return &known->second;
        }
        DIR* d = ::fdopendir(fd);
        if (!d) {
            ::close(fd);
            ::inotify_rm_watch(notices, watch);
            return nullptr;
        }
        Folder folder;
        folder.identity = identityOf(st);
        folder.paths.append(path);
        bool complete = false;
        for (;;) {
            errno = 0;
            const dirent* e = ::readdir(d);
            if (!e) {
                complete = errno == 0;
                break;
            }
            if (!isDotEntry(e->d_name))
                folder.add(QFile::decodeName(e->d_name));
        }
        ::closedir(d);
        if (!complete) {
            ::inotify_rm_watch(notices, watch);
            return nullptr;
        }
        ++reads;
        if (folders.size() >= kMaxFolders) {
            const auto oldest = std::min_element(folders.begin(), folders.end(),
                [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
            forget(oldest->first, true);
        }
        folders.emplace(watch, std::move(folder));
        watchOfPath.insert(path, watch);
        // What changed while the folder was listed.
        readNotices();
        const auto it = folders.find(watch);
        return it == folders.end() ? nullptr : &it->second;
    }
};

FolderNames::FolderNames()
    : m(std::make_unique<State>())
{
}

FolderNames::~FolderNames() = default;

quint64 FolderNames::folderReads() const
{
    return m->reads;
}

QString FolderNames::findIgnoringCase(const QString& folder, const QString& name)
{
    // Where the path leads now, before the queue is read: a folder that was replaced has told of its end by then.
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};

    const std::lock_guard lock(m->mutex);
    if (!m->haveNotices())
        return scan(folder, name);
    m->readNotices();
    Folder* found = nullptr;
    if (const auto watch = m->watchOfPath.constFind(folder); watch != m->watchOfPath.constEnd()) {
        const auto it = m->folders.find(*watch);
        if (it != m->folders.end() && it->second.identity == identityOf(st)) {
            found = &it->second;
        } else {
            m->forget(*watch, true);
            m->watchOfPath.remove(folder);
        }
    }
    if (!found)
        found = m->read(folder);
    if (!found || found->identity != identityOf(st))
        return scan(folder, name);
    found->lastUse = ++m->uses;
    const auto it = found->names.constFind(folded(name));
    return it == found->names.constEnd() ? QString() : it->first();
}

} // namespace velmora::platform
