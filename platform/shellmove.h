#pragma once

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace velmora::platform {

// What became of one file or folder found inside the folder being moved.
struct MovedEntry
{
    enum class Outcome {
        Moved, // at the target now and no longer at the source
        Declined, // the person answered No to replacing the file at the target: both stay as they were
        Skipped, // it failed and the person chose Skip (or Cancel): it stays at the source, whole
        NotReached, // the move was cancelled before it came to this entry
        PartlyMoved, // a folder some of whose contents stayed behind; the folder itself stays at the source
    };

    QString source; // Windows text
    QString target; // Windows text
    QString nativeSource;
    QString nativeTarget;
    bool folder = false;
    bool link = false; // a symbolic link, moved as the link itself: what lies behind it moved with it
    Outcome outcome = Outcome::NotReached;
    QString reason; // why it did not move, as the person was told
};

struct FolderMoveResult
{
    // Every file and folder below the source, in the order the move came to them (a folder before its contents).
    QList<MovedEntry> entries;
    // The person cancelled (in the progress window, a question or a failure box).
    bool cancelled = false;
    // Set when the move did not start at all (a folder missing, the destination inside the source); nothing was
    // touched then.
    QString refusal;

    int fileCount() const;
    int filesMoved() const;
    int filesLeft() const { return fileCount() - filesMoved(); }
    bool complete() const { return refusal.isEmpty() && filesLeft() == 0 && !cancelled; }
};

QString outcomeName(MovedEntry::Outcome outcome);

// Told each time a batch of entries has arrived at the new place and is gone from the old one: files and links
// whose sources were removed (or renamed), and folders renamed whole, each with every entry below it. What it
// tells cannot be undone by a crash later in the move, so whatever follows the files (a catalog's records) may
// follow them then.
using MovedBatch = std::function<void(const QList<MovedEntry>& arrived)>;

// The question a file manager asks when a file of the same name waits at the target.
struct ReplaceQuestion
{
    QString fileName;
    QString source; // Windows text
    QString target; // Windows text
    quint64 sourceSize = 0;
    quint64 targetSize = 0;
    qint64 sourceModified = 0; // seconds since the epoch, UTC
    qint64 targetModified = 0;

    QString text() const;
};
enum class ReplaceAnswer { Yes, YesToAll, No, Cancel };

// A file or folder that could not be moved.
struct MoveFailure
{
    QString fileName;
    QString source; // Windows text
    QString target; // Windows text
    QString reason; // what the system said, in words ("there is not enough space on E:")

    QString text() const;
};
enum class FailureAnswer { Retry, Skip, Cancel };

QString replaceAnswerName(ReplaceAnswer answer);
QString failureAnswerName(FailureAnswer answer);

inline const QString kReplaceTitle = QStringLiteral("Confirm File Replace");
inline const QString kFailureTitle = QStringLiteral("Error Moving File");
inline const QString kProgressTitle = QStringLiteral("Moving...");

// The person watching a move: the progress window, the replace question and the failure box. The real one is
// Qt (qtshellmove.h), the test one is scripted (scriptedshellmove.h); the mover itself never shows anything.
class MovePerson
{
public:
    virtual ~MovePerson() = default;

    virtual ReplaceAnswer askReplace(const ReplaceQuestion& question) = 0;
    virtual FailureAnswer askFailure(const MoveFailure& failure) = 0;
    // The move found this many files and begins.
    virtual void started(int files) = 0;
    // The file about to move (its index from 0, of the files started() counted).
    virtual void moving(const QString& fileName, const QString& source, const QString& target, int index) = 0;
    // Asked between files: true once the person pressed Cancel.
    virtual bool cancelRequested() = 0;
    virtual void finished() = 0;
};

// In place of the shell's folder move: every file and subfolder inside sourceFolder (hidden ones included) moves
// into destinationFolder. Folders are created without asking and merged with folders of the same name that
// exist; a file of the same name at the target is asked about; the then empty source folder stays. Names at the
// target are the same whatever their letter case. On one file system entries are renamed, never replacing what the
// person did not agree to replace; across file systems each file is copied durably, checked, and removed at the
// source only when it is still what was copied and no program holds it open for writing. Symbolic links move as
// links; a folder inside that cannot be read refuses the whole move before anything moves. Whatever happens (a
// failure, a cancel, a full disk, a crash), every file is whole in at least one of the two places and no temporary
// file stays behind.
//
// Paths are Windows text through the drive map. The person is asked through the service's own windows, owned by
// owner.
class ShellMove
{
public:
    virtual ~ShellMove() = default;
    virtual FolderMoveResult moveContents(
        const QString& sourceFolder, const QString& destinationFolder, QWidget* owner = nullptr)
        = 0;
    // The same, telling arrived of each batch as the move goes. A move without batches of its own (this default)
    // tells of everything it moved once it has ended.
    virtual FolderMoveResult moveContentsInBatches(
        const QString& sourceFolder, const QString& destinationFolder, QWidget* owner, const MovedBatch& arrived);
};

// The set's default for programs that move no folders: it refuses and touches nothing.
ShellMove& noShellMove();

} // namespace velmora::platform
