#pragma once

#include "platform/files.h"
#include "platform/shellmove.h"

#include <QElapsedTimer>

#include <sys/types.h>

#include <functional>
#include <vector>

namespace velmora::platform {

// The work of the shell's folder move (see ShellMove), with the person behind an interface so that the Qt
// service and the scripted one run the very same moves on real files.
//
// Across file systems each file goes by the durable copy (durablecopy.h): written without a name in the target
// folder, so a crash during the copy leaves nothing behind, and named only once it is whole and on disk. Removing
// the sources waits for the target folders to be flushed to disk, in batches: a crash before that finds the file
// in both places, never in neither.
class FolderMover
{
public:
    FolderMover(const Files& files, MovePerson& person);

    FolderMoveResult run(const QString& sourceFolder, const QString& destinationFolder);

    // Called as a file's copy to another file system begins, after the source was looked at and before its data
    // are read; tests change the source there, as a writer would during the copy.
    void setDuringCopyHook(std::function<void(const QString& nativeSource)> hook) { m_duringCopy = std::move(hook); }

private:
    class Fd
    {
    public:
        explicit Fd(int fd = -1)
            : m_fd(fd)
        {
        }
        ~Fd() { reset(); }
        Fd(const Fd&) = delete;
        Fd& operator=(const Fd&) = delete;
        int get() const { return m_fd; }
        void reset(int fd = -1);

    private:
        int m_fd = -1;
    };
    struct Node
    {
        QString name;
        bool folder = false;
        bool listed = true; // false for a folder whose contents could not be read
        bool link = false; // a symbolic link, moved as the link itself
        int files = 0; // the files below a folder, all levels
        std::vector<Node> children;
    };
    struct Place
    {
        QString native;
        QString windows;
        Place operator/(const QString& name) const;
    };
    // Sources whose copies are in place, to be removed once their target folders are on disk.
    struct Pending
    {
        QString nativeSource;
        QString targetFolder; // native, to be flushed first
        int entry = -1;
        bool folder = false;
    };
    struct Failure
    {
        QString reason;
        bool targetAppeared = false; // another file took the name meanwhile: ask again
        bool cancelled = false; // the person cancelled while the file was copied
    };

    void plan(const QString& native, Node& node);
    void moveChildren(const Node& folder, const Place& from, const Place& to);
    void moveFolder(const Node& node, const Place& from, const Place& to);
    void moveFile(const Node& node, const Place& from, const Place& to, bool sameFileSystem);
    bool moveOne(const Place& from, const Place& to, bool replace, bool& sameFileSystem, int entry, bool link);
    void copyAcross(const Place& from, const Place& to, bool replace, int entry, bool link);
    void copyLink(const Place& from, const Place& to, bool replace, int entry);

    // Retry loops back; Skip and Cancel leave the entry at the source with the reason.
    FailureAnswer fail(const Place& from, const Place& to, int entry, const QString& reason);
    int addEntry(const Place& from, const Place& to, bool folder);
    void markSubtree(
        const Node& node, const Place& from, const Place& to, MovedEntry::Outcome outcome, const QString& reason);
    void settle(bool force);

    const Files& m_files;
    MovePerson& m_person;
    std::function<void(const QString&)> m_duringCopy;

    FolderMoveResult m_result;
    bool m_yesToAll = false;
    int m_fileIndex = 0;
    std::vector<Pending> m_pending;
    QElapsedTimer m_pendingSince;
};

} // namespace velmora::platform
