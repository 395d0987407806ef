/*
 * Turns the records of a folder move into counts and wording, and supplies the fallbacks for
 * movers that do less than the full job. The counts are worked out from the entries at each call,
 * so they follow any later change to the list. The default batch move runs the plain move first
 * and then filters its result, while the refusing mover returns a result with no entries.
 */
#include "shellmove.h"

#include <QDateTime>

namespace velmora::platform {

namespace {

QString when(qint64 secondsSinceEpoch)
{
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString bytes(quint64 size)
{
    return size == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(size);
}

} // namespace

// Folders are left out: one folder holding a moved and a declined file gives 2 here, 1 from
// filesMoved() and so 1 from filesLeft().
int FolderMoveResult::fileCount() const
{
    int n = 0;
    for (const MovedEntry& e : entries)
        n += e.folder ? 0 : 1;
    return n;
}

int FolderMoveResult::filesMoved() const
{
    int n = 0;
    for (const MovedEntry& e : entries)
        n += !e.folder && e.outcome == MovedEntry::Outcome::Moved ? 1 : 0;
    return n;
}

QString outcomeName(MovedEntry::Outcome outcome)
{
    switch (outcome) {
    case MovedEntry::Outcome::Moved:
        return QStringLiteral("moved");
    case MovedEntry::Outcome::Declined:
        return QStringLiteral("declined");
    case MovedEntry::Outcome::Skipped:
        return QStringLiteral("skipped");
    case MovedEntry::Outcome::NotReached:
        return QStringLiteral("not reached");
    case MovedEntry::Outcome::PartlyMoved:
        return QStringLiteral("partly moved");
    }
    // Reached only by a value outside the enumeration; without a default label, compilers can warn
    // when a new outcome has no case.
    return QStringLiteral("?");
}

QString ReplaceQuestion::text() const
{
    // One arg() call fills all five places in a single pass, so a file name that itself contains
    // "%2" stays as it is.
    return QStringLiteral("This folder already contains a file named \"%1\".\n\n"
                          "Would you like to replace the existing file\n    %2, modified %3\n"
                          "with this one?\n    %4, modified %5")
        .arg(fileName, bytes(targetSize), when(targetModified), bytes(sourceSize), when(sourceModified));
}

QString MoveFailure::text() const
{
    return QStringLiteral("Cannot move \"%1\": %2.\n\nFrom: %3\nTo: %4").arg(fileName, reason, source, target);
}

QString replaceAnswerName(ReplaceAnswer answer)
{
    switch (answer) {
    case ReplaceAnswer::Yes:
        return QStringLiteral("Yes");
    case ReplaceAnswer::YesToAll:
        return QStringLiteral("Yes to All");
    case ReplaceAnswer::No:
        return QStringLiteral("No");
    case ReplaceAnswer::Cancel:
        return QStringLiteral("Cancel");
    }
    return QStringLiteral("?");
}

QString failureAnswerName(FailureAnswer answer)
{
    switch (answer) {
    case FailureAnswer::Retry:
        return QStringLiteral("Retry");
    case FailureAnswer::Skip:
        return QStringLiteral("Skip");
    case FailureAnswer::Cancel:
        return QStringLiteral("Cancel");
    }
    return QStringLiteral("?");
}

FolderMoveResult ShellMove::moveContentsInBatches(
    const QString& sourceFolder, const QString& destinationFolder, QWidget* owner, const MovedBatch& arrived)
{
    FolderMoveResult result = moveContents(sourceFolder, destinationFolder, owner);
    QList<MovedEntry> moved;
    for (const MovedEntry& e : result.entries)
        if (e.outcome == MovedEntry::Outcome::Moved)
            moved.append(e);
    // An empty std::function throws when called, so arrived may be left empty; a refused or wholly
    // declined move makes no call.
    if (arrived && !moved.isEmpty())
        arrived(moved);
    return result;
}

ShellMove& noShellMove()
{
    class None : public ShellMove
    {
    public:
        FolderMoveResult moveContents(const QString& sourceFolder, const QString&, QWidget*) override
        {
            FolderMoveResult result;
            // The refusal text is what keeps complete() false here, since with no entries
            // filesLeft() is 0.
            result.refusal = QStringLiteral("This program cannot move folders, so %1 stays as it is").arg(sourceFolder);
            return result;
        }
    };
    // Built on the first call and shared by all callers, which is harmless as it holds no state.
    static None none;
    return none;
}

} // namespace velmora::platform
