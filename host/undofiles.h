#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The files of an undo: each record whose Asset the run changed gets its file (and a separation set's plates)
// back to where the record will point again, without ever overwriting a file or leaving one in two places or none.
namespace velmora::host::undofiles {

struct Move
{
    QString from; // native paths
    QString to;
};

// One record's files: its main file and its plates, moved together or not at all.
struct Set
{
    qint64 record = 0;
    QString asset; // the record's Asset now, for the report
    std::vector<Move> moves;
    // Copies at the new place of files that are back at the old one already, byte for byte: what an undo that was
    // stopped between a copy and its source's deletion leaves. They go once the records point back.
    std::vector<QString> duplicates;
};

struct Plan
{
    std::vector<Set> sets;
};

struct Decision
{
    bool ok = true; // false: the record stays as it is, for the reason
    QString reason;
};

// Windows path text to a native path; nothing for a path the drive map cannot reach.
using Resolve = std::function<std::optional<QString>(const QString&)>;

// What becomes of one record that goes back from the asset now to the asset before: its files are put in the plan
// when they lie at the new place and not at the old one; nothing moves when the file is at the old place already,
// or when both are there and the file at the old place has not changed place since the run began (the run
// re-pointed the record from a file that stayed where it was: a rebinding). A file that came to the old place
// after the run began has taken it.
Decision decide(qint64 record, const QString& now, const QString& before, const QString& macFileType,
    const QDateTime& runStarted, const Resolve& native, Plan& plan);

struct Failure
{
    qint64 record = 0;
    QString asset;
    QString reason;
};

struct Outcome
{
    int moved = 0; // files
    std::vector<Failure> failures;
    std::vector<std::size_t> done; // the sets moved whole, by index
};

// Moves every set: a rename on one file system, a durable copy and then the source's deletion across two; a set
// that fails part-way has its moved files put back and is listed.
Outcome carryOut(const Plan& plan);
// Moves the sets that were moved back again (the undo's records could not be written).
void putBack(const Plan& plan, const Outcome& outcome);
// Once the records point back: deletes the duplicates the plan found; how many went.
int dropDuplicates(const Plan& plan);

// One file to a place where nothing is: "" when done, else why not. Never replaces anything.
QString moveFile(const QString& from, const QString& to);

} // namespace velmora::host::undofiles
