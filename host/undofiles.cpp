/*
 * Plans and carries out the moves that take files from the place a record names now to the place
 * it named before. decide looks at the disk for one record and adds a set to the plan, without
 * moving anything; carryOut then moves the sets through moveFile and notes the indexes of those
 * that went whole. putBack reverses just those sets, so it needs the same plan, unchanged, that
 * carryOut was given. dropDuplicates deletes the spare copies decide found, as a step apart from
 * the moves.
 */
#include "undofiles.h"

#include "automation/error.h"
#include "platform/durablecopy.h"
#include "platform/platenames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::host::undofiles {

namespace {

// The folder (with its closing separator) and the name of Windows path text.
std::pair<QString, QString> split(const QString& path)
{
    // With no separator both searches give -1, so the folder is empty and the name is the whole
    // text. For C:\a\b.tif the last separator is at 4, and the name starts at 5.
    const qsizetype at = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    return { path.left(at + 1), path.mid(at + 1) };
}

bool sameFile(const QString& a, const QString& b)
{
    struct stat sa = {};
    struct stat sb = {};
    // Device and inode together identify a file, so hard or symbolic links to one file count as
    // the same. If either path cannot be read the answer is no.
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool sameContent(const QString& a, const QString& b)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(1 << 20);
        // An empty read before the end is a read error and counts as a difference. Two empty files
        // never enter the loop and are equal.
        if (x.isEmpty() || x != fb.read(x.size()))
            return false;
    }
    return true;
}

// Whether the file's entry dates from before the moment (to the millisecond the moment is kept in): its status
// change time, which a rename or a new link sets, is not later.
bool placedBefore(const QString& native, const QDateTime& moment)
{
    struct stat st = {};
    if (!moment.isValid() || ::stat(QFile::encodeName(native).constData(), &st) != 0)
        return false;
    // Cut to whole milliseconds like the moment: 123,900,000 ns becomes 123 ms, so a change within
    // the moment's own millisecond still counts as before it.
    const qint64 changedMs = qint64(st.st_ctim.tv_sec) * 1000 + st.st_ctim.tv_nsec / 1000000;
    return changedMs <= moment.toMSecsSinceEpoch();
}

bool present(const QString& native)
{
    struct stat st = {};
    // lstat does not follow links, so a dangling symbolic link still occupies the name.
    return ::lstat(QFile::encodeName(native).constData(), &st) == 0;
}

} // namespace

Decision decide(qint64 record, const QString& now, const QString& before, const QString& macFileType,
    const QDateTime& runStarted, const Resolve& native, Plan& plan)
{
    const std::optional<QString> newNative = native(now);
    const std::optional<QString> oldNative = native(before);
    if (!newNative || !oldNative)
        return { false, QStringLiteral("the drive of %1 is not mapped").arg(!newNative ? now : before) };
    // Another record of the same file may have planned its way back already (records may share a file).
    for (const Set& planned : plan.sets)
        for (const Move& m : planned.moves)
            if (m.from == *newNative)
                return m.to == *oldNative
                    ? Decision {}
                    : Decision { false,
                          QStringLiteral("its file goes back to another place for record %1").arg(planned.record) };
    // At the new place only a regular file will do; at the old place anything at all counts as
    // taken.
    const bool newThere = QFileInfo(*newNative).isFile();
    const bool oldThere = present(*oldNative);
    if (!newThere && oldThere)
        return {}; // the file is where the record goes back to already
    if (!newThere)
        return { false, QStringLiteral("its file is neither at %1 nor at %2").arg(now, before) };
    if (oldThere) {
        if (sameFile(*newNative, *oldNative) || placedBefore(*oldNative, runStarted))
            return {}; // re-pointed from a file that stayed where it was
        // Reached after the cheaper checks, as it may read both files whole. Equal files leave
        // nothing to move, so the set gets a duplicate and no moves.
        if (QFileInfo(*oldNative).isFile() && sameContent(*newNative, *oldNative)) {
            Set set { record, now, {}, { *newNative } };
            plan.sets.push_back(std::move(set));
            return {};
        }
        return { false, QStringLiteral("%1 is taken by another file").arg(before) };
    }
    // The set stays local until its plates are checked, so a refusal below leaves the plan as it
    // was.
    Set set { record, now, { { *newNative, *oldNative } }, {} };
    if (platform::isSeparationSet(macFileType)) {
        const auto [newFolder, newName] = split(now);
        const auto [oldFolder, oldName] = split(before);
        for (const QString& suffix : platform::plateSuffixes()) {
            const QString plate = platform::resolvePlateName(newFolder, newName, suffix, [&](const QString& path) {
                const std::optional<QString> n = native(path);
                return n && QFileInfo(*n).isFile();
            });
            // A missing plate is no error; the rest of the set still goes back.
            if (plate.isEmpty())
                continue;
            // The plate takes its name from the main file's old name, which may differ from the
            // one it has now.
            const QString oldPlate = oldFolder + platform::plateNameFor(plate, newName, oldName);
            const std::optional<QString> from = native(newFolder + plate);
            const std::optional<QString> to = native(oldPlate);
            if (!from || !to)
                return { false, QStringLiteral("the drive of %1 is not mapped").arg(oldPlate) };
            if (present(*to))
                return { false, QStringLiteral("%1 is taken by another file").arg(oldPlate) };
            set.moves.push_back({ *from, *to });
        }
    }
    plan.sets.push_back(std::move(set));
    return {};
}

QString moveFile(const QString& from, const QString& to)
{
    const QString folder = QFileInfo(to).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot make the folder %1").arg(folder);
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    // The kernel checks and renames in one step, so a file that appears at the target in between
    // is not overwritten.
    if (::renameat2(AT_FDCWD, src.constData(), AT_FDCWD, dst.constData(), RENAME_NOREPLACE) == 0)
        return {};
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without no-replace renames: a link cannot replace anything either.
        if (::link(src.constData(), dst.constData()) == 0) {
            if (::unlink(src.constData()) == 0)
                return {};
            // Saved before the next unlink, which may overwrite errno. Dropping the new link
            // leaves the file under its old name only.
            error = errno;
            ::unlink(dst.constData());
            return QStringLiteral("cannot remove %1: %2").arg(from, QString::fromLocal8Bit(std::strerror(error)));
        }
        // The link's error replaces the first one, so a taken target or a second file system is
        // still recognized below.
        error = errno;
    }
    if (error == EEXIST)
        return QStringLiteral("%1 is taken by another file").arg(to);
    if (error != EXDEV)
        return QStringLiteral("cannot move %1 to %2: %3").arg(from, to, QString::fromLocal8Bit(std::strerror(error)));
    // Across file systems: the whole copy is in place (and on the disk) before the source goes, and a source that
    // changed while it was read stays, its copy dropped.
    try {
        platform::DurableCopyOptions options;
        options.ifTargetExists = platform::IfTargetExists::Fail;
        options.ifSourceChanges = platform::IfSourceChanges::Fail;
        const platform::DurableCopyResult copy = platform::durableCopyNative(from, to, options);
        if (!platform::sourceUnchangedNative(from, copy)) {
            ::unlink(dst.constData());
            return QStringLiteral("%1 changed while it was copied").arg(from);
        }
    } catch (const automation::Error& e) {
        return e.description();
    }
    // When the source cannot be deleted the copy goes instead, so that the file does not stay in
    // two places.
    if (::unlink(src.constData()) != 0) {
        error = errno;
        ::unlink(dst.constData());
        return QStringLiteral("cannot remove %1: %2").arg(from, QString::fromLocal8Bit(std::strerror(error)));
    }
    return {};
}

Outcome carryOut(const Plan& plan)
{
    Outcome out;
    for (std::size_t i = 0; i < plan.sets.size(); ++i) {
        const Set& set = plan.sets[i];
        std::size_t done = 0;
        QString why;
        for (; done < set.moves.size(); ++done) {
            why = moveFile(set.moves[done].from, set.moves[done].to);
            if (!why.isEmpty())
                break;
        }
        if (why.isEmpty()) {
            out.moved += int(set.moves.size());
            // A set that holds only a duplicate ends here too, and adds 0 to the count.
            out.done.push_back(i);
            continue;
        }
        // Runs backwards over what succeeded: a failure at index 2 leaves done at 2, so moves 1
        // and 0 are reversed. The main file, first in the set, goes back last.
        while (done-- > 0)
            moveFile(set.moves[done].to, set.moves[done].from);
        out.failures.push_back({ set.record, set.asset, why });
    }
    return out;
}

void putBack(const Plan& plan, const Outcome& outcome)
{
    for (std::size_t i : outcome.done) {
        const Set& set = plan.sets[i];
        // Last move first, as in carryOut's own way back. A failure is logged and the remaining
        // moves still run.
        for (auto it = set.moves.rbegin(); it != set.moves.rend(); ++it) {
            const QString why = moveFile(it->to, it->from);
            if (!why.isEmpty())
                qWarning("velmora: undo: %s", qPrintable(why));
        }
    }
}

int dropDuplicates(const Plan& plan)
{
    int dropped = 0;
    for (const Set& set : plan.sets)
        for (const QString& path : set.duplicates) {
            // A copy that cannot be deleted is logged, left out of the count, and does not stop
            // the others.
            if (QFile::remove(path))
                ++dropped;
            else
                qWarning("velmora: undo: cannot remove the copy %s left by an earlier undo", qPrintable(path));
        }
    return dropped;
}

} // namespace velmora::host::undofiles
