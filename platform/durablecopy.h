#pragma once

#include "platform/files.h"

#include <QString>

#include <functional>
#include <optional>

namespace velmora::platform {

enum class IfTargetExists {
    Fail, // 58, and the target stays as it is
    Replace, // a read-only target or a folder is never replaced (75)
};

enum class IfSourceChanges {
    Report, // the copy is put in place and sourceChanged tells
    Fail, // 75, the copy is dropped and the target stays as it is
};

struct DurableCopyOptions
{
    IfTargetExists ifTargetExists = IfTargetExists::Fail;
    IfSourceChanges ifSourceChanges = IfSourceChanges::Report;
    // Asked between blocks; true ends the copy with 18, leaving the target as it was.
    std::function<bool()> cancelled {};
    // False: the caller flushes the target folder itself before it relies on the copy's name: a move that removes
    // its sources in batches after one flush of each folder, or a run of copies after which nothing is deleted
    // (flushFolder() once at its end). Until then a crash may lose a copy's name, never a file's content.
    bool syncFolder = true;
};

// What a file is at one moment: which file, how long, when last written or changed.
struct FileState
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0; // since the epoch
    qint64 changedNs = 0;

    friend bool operator==(const FileState&, const FileState&) = default;
};

struct DurableCopyResult
{
    quint64 size = 0; // bytes in the target, checked against what was read
    // The source was written to, resized, touched or replaced while it was read: the target holds what was read,
    // which need not be any state the source ever had. A move must not delete such a source.
    bool sourceChanged = false;
    FileState source; // the source as the copy began
    QString target; // the native path the copy was put at
    bool replaced = false; // a file was at the target and the copy took its place: that file is gone
};

// A copy that may be followed by deleting the source. It is written in the target folder without a name
// (O_TMPFILE) or, where the file system cannot do that (FUSE, network mounts), under a hidden temporary name that
// says whose it is (".velmora-copy-<host>-<process id>-<its start>-XXXXXX"), which a later copy into the folder
// removes once that process is gone; it carries over the
// source's last write time, permissions and DOS attributes (user.DOSATTRIB), is flushed to the disk, put in place
// under its name and the folder flushed too, so that after a crash at any instant the target is either absent
// (or the file it replaced) or the whole copy, and no temporary file is left where the copy had no name. The
// copy's size is checked before it is put in place. On every failure (disk full, read error, cancel, a target
// that may not be written) the temporary file is removed and the target is left as it was.
//
// Failures raise automation::Error with the numbers of Files, and besides: 18 cancelled, 57 device I/O error,
// 61 disk full. Source missing 53, a folder 75; target folder missing 76; target exists 58 (unless replacing),
// read-only 75, a folder 75; source and target the same file 70.
//
// Windows path text over the map of files; descriptions name the paths as written.
DurableCopyResult durableCopy(
    const Files& files, const QString& source, const QString& target, const DurableCopyOptions& options = {});

// The same on native paths; sourceText and targetText name them in descriptions (the native paths when empty).
DurableCopyResult durableCopyNative(const QString& sourceNative, const QString& targetNative,
    const DurableCopyOptions& options = {}, const QString& sourceText = {}, const QString& targetText = {});

// Whether the file at the source path is still the one the copy was made from, unchanged: the test a move makes
// right before it deletes the source. The same file (device and inode) with the same size and modification time;
// when its change time moved too, but nothing else did (permissions or attributes changed: a read-only source made
// writable for a Retry), its content is compared with the copy's, and it is unchanged when they are equal. False
// when it is missing, cannot be read or is no longer a regular file.
bool sourceUnchanged(const Files& files, const QString& source, const DurableCopyResult& copy);
bool sourceUnchangedNative(const QString& sourceNative, const DurableCopyResult& copy);

// Removes the temporary copies in a folder (native path) that a process of this machine left behind when it was
// killed: their names say whose they are, and only those whose process is gone are removed. Done by every copy
// before it writes into a folder, once per folder and process; for movers that write temporary copies of their own.
// Whether a temporary copy's name says it is this machine's and its process is certainly gone.
bool isAbandonedCopyName(const QByteArray& name);
// The same rule for the temporary names of others that follow it: prefix, then temporaryOwnerTag() (this machine,
// this process and when it started, three fields), then '-' and a field of the name's own.
QByteArray temporaryOwnerTag();
// The start of a process in clock ticks since boot (field 22 of /proc/<pid>/stat): with the id it tells a process
// from a later one that was given the same id. Empty when there is no such process.
std::optional<qulonglong> processStartTime(qint64 pid);
bool isAbandonedTemporaryName(const QByteArray& name, const char* prefix);
void removeAbandonedCopies(const QString& folderNative);

// Whether two open files hold the same bytes, read from their start through positioned reads (their offsets do
// not move); false when either cannot be read through.
bool sameFileContent(int a, int b);

// Flushes the entries of a folder (Windows path text) to the disk.
void flushFolder(const Files& files, const QString& folder);

// The prefix of the temporary names, for tests and for tools that list a target folder.
inline constexpr char DurableCopyTempPrefix[] = ".velmora-copy-";

} // namespace velmora::platform
