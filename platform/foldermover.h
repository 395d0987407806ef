#pragma once

#include "platform/durablecopy.h"
#include "platform/files.h"
#include "platform/shellmove.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <sys/types.h>

#include <functional>
#include <vector>

namespace velmora::platform {

// The work of the shell's folder move (see ShellMove), with the person behind an interface so that the Qt
// service and the scripted one run the very same moves on real files.
//
// Before anything moves, the whole folder is looked through: a folder inside it that cannot be read refuses the
// move, since its contents could be neither listed nor told apart. Symbolic links move as links and are never
// followed.
//
// Across file systems each file goes by the durable copy (durablecopy.h): written without a name in the target
// folder, so a crash during the copy leaves nothing behind, and named only once it is whole and on disk. Removing
// the sources waits for the target folders to be flushed to disk, in batches: a crash before that finds the file
// in both places, never in neither. Right before a source is removed it is looked at again: one that changed
// since its copy was made, or that a program holds open for writing, stays where it is, its copy goes, and the
// person is asked (Retry copies it again). A file that some program holds open for writing is not copied at all.
//
// Names at the destination are the same names whatever their letter case, as everywhere else in the tools: a
// file lands on the one already there that differs only in case (after the question), and a folder merges into
// it. A name at the destination that is the file itself (a second link to it) or an identical copy of it, with
// the same length and time, is taken as the file moved there by an earlier move that did not finish: the source
// goes without a question.
class FolderMover
{
public:
    FolderMover(const Files& files, MovePerson& person);

    // arrived, when given, hears of each batch as its sources are gone (see MovedBatch).
    FolderMoveResult run(const QString& sourceFolder, const QString& destinationFolder, const MovedBatch& arrived = {});

    // Called as a file's copy to another file system begins, after the source was looked at and before its data
    // are read; tests change the source there, as a writer would during the copy.
    void setDuringCopyHook(std::function<void(const QString& nativeSource)> hook) { m_duringCopy = std::move(hook); }
    // Called once a file's copy is in place, before its source is looked at again and removed; tests change the
    // source there, as a writer would right after the copy.
    void setAfterCopyHook(std::function<void(const QString& nativeSource)> hook) { m_afterCopy = std::move(hook); }

    // The prefix of the mover's own temporary names (a link's copy on its way into place).
    static constexpr char TempPrefix[] = ".velmora-move-";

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
        int listError = 0; // why not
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
    // A file as it was seen, for a source that no durable copy read (a link, a copy found at the target).
    struct Seen
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
    };
    // Sources whose copies are in place, to be removed once their target folders are on disk.
    struct Pending
    {
        Place from;
        Place to;
        QString targetFolder; // native, to be flushed first
        int entry = -1;
        bool folder = false;
        bool link = false;
        QString name; // as the progress window and the failure box name it
        DurableCopyResult copy; // for a file: the source as it was read
        Seen seen; // for a link, or a file whose copy was found at the target
        // The copy put at the target: removed again when the source may not go, unless it replaced a file there
        // (which is then gone) or it was there before (an identical file taken as an earlier move's copy).
        quint64 copyDevice = 0;
        quint64 copyInode = 0;
        bool replaced = false;
        bool adopted = false;
    };
    struct Failure
    {
        QString reason;
        bool targetAppeared = false; // another file took the name meanwhile: ask again
        bool cancelled = false; // the person cancelled while the file was copied
    };
    // A file that could not settle: the reason, and whether its copy stays at the target meanwhile.
    struct Unsettled
    {
        Pending pending;
        QString reason;
        bool copyKept = false;
    };
    // The names a target folder held before the move came to it, and the first of them for each case-folded name.
    struct Names
    {
        QSet<QString> exact;
        QHash<QString, QString> folded;
    };

    void plan(const QString& native, Node& node);
    bool findUnreadable(const Node& node, const Place& at, QString& folder, int& error) const;
    void moveChildren(const Node& folder, const Place& from, const Place& to, bool targetExisted);
    Names namesAt(const QString& nativeFolder);
    void moveFolder(const Node& node, const Place& from, const Place& to);
    void moveFile(const Node& node, const Place& from, const Place& to, bool sameFileSystem);
    void moveFileEntry(int entry, const QString& name, const Place& from, const Place& to, bool sameFileSystem,
        bool link, bool replace);
    bool moveOne(const Place& from, const Place& to, bool replace, bool& sameFileSystem, int entry, bool link,
        const QString& name);
    void copyAcross(const Place& from, const Place& to, bool replace, int entry, bool link, const QString& name);
    void copyLink(const Place& from, const Place& to, bool replace, int entry, const QString& name);
    bool adoptIdentical(const Place& from, const Place& to, int entry, const QString& name);

    // Retry loops back; Skip and Cancel leave the entry at the source with the reason.
    FailureAnswer fail(const Place& from, const Place& to, int entry, const QString& reason);
    int addEntry(const Place& from, const Place& to, bool folder, bool link = false);
    void markSubtree(
        const Node& node, const Place& from, const Place& to, MovedEntry::Outcome outcome, const QString& reason);
    void settle(bool force);
    QString whyNotRemovable(const Pending& p) const;
    void dropCopy(const Pending& p);
    void resolve(Unsettled u);
    void arrive(int entry);
    void tell(bool force);

    const Files& m_files;
    MovePerson& m_person;
    std::function<void(const QString&)> m_duringCopy;
    std::function<void(const QString&)> m_afterCopy;
    MovedBatch m_arrived;

    FolderMoveResult m_result;
    bool m_yesToAll = false;
    int m_fileIndex = 0;
    std::vector<Pending> m_pending;
    QElapsedTimer m_pendingSince;
    QList<MovedEntry> m_told;
    // The targets this move has put a file at, never replaced by another of its files.
    QSet<QString> m_placed;
    QElapsedTimer m_toldSince;
};

} // namespace velmora::platform
