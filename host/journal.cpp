/*
 * Saves the state of catalog items before a change overwrites it, grouped by run, and reverses a
 * whole run by playing its rows back from the last to the first. The journal functions get the
 * open run from journalRun, which starts one at a client's first change, and add rows through
 * journalWrite. The run's counters and id sets live in memory, and m_journalRollback takes them
 * back when the transaction fails. runStates works out from the rows which runs can be undone.
 * undoRun moves files first, then applies the inverses as a new run that is journaled too, so an
 * undo can itself be undone.
 */
#include "catalogstore.h"

#include "assetpath.h"
#include "database.h"
#include "hosterrors.h"
#include "platform/durablecopy.h"
#include "runcontext.h"
#include "undofiles.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <optional>

#include <unistd.h>

// The journal: every change made for a client, in the transaction of the change, with what reverses it; runs of
// them; the history with what can be undone; and undo, files included.
namespace velmora::host {

using automation::Error;
namespace err = automation::err;

namespace {

// What a journal row says, and so what undoing it does. Columns used: see each kind.
enum Kind : int {
    // These numbers are stored in the journal table, so a changed number would change what rows
    // already written mean. addItems also relies on their order: up to 6 the item is a record, up
    // to 9 a category, up to 12 a status value, and above that a user.
    RecordFields = 1, // item: record; name, asset, notes, type, modified, status, flag (deleted)
    Thumbnail = 2, // item: record; image (none: no thumbnail), hash
    AssignmentAdded = 3, // item: record; other: category
    AssignmentRemoved = 4, // item: record; other: category; status: the assignment's row id (its place)
    RecordAdded = 5, // item: record
    RecordRemoved = 6, // item: record; the fields as RecordFields, added, image and hash, extra: "row:category;..."
    CategoryAdded = 7, // item: category
    CategoryRenamed = 8, // item: category; name
    CategoryRemoved = 9, // item: category; other: parent; name
    StatusAdded = 10,
    StatusRenamed = 11, // name
    StatusRemoved = 12, // name
    UserAdded = 13,
    UserRight = 14, // other: the right; flag: its value
    UserRemoved = 15, // name; flag: rights 4 to 8 as bits 0 to 4
};

QString nowText()
{
    // undoRun parses the start time back with the same format, so the two must change together.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Items that runs share, so that one run can tell whether a later one changed what it changed.
enum class ItemClass : quint64 { Record = 1, Category = 2, Status = 3, User = 4 };

quint64 itemKey(ItemClass cls, qint64 id)
{
    // The class sits above bit 57 and the id below it, so record 5 and category 5 get different
    // keys in one set. The mask keeps a negative id from spilling into the class bits.
    return (quint64(cls) << 58) | (quint64(id) & ((quint64(1) << 58) - 1));
}

void addItems(int kind, qint64 item, std::optional<qint64> other, QSet<quint64>& out)
{
    // The ranges follow the numbering of Kind; a new kind with a number outside its group would be
    // filed under the wrong class.
    if (kind <= RecordRemoved) {
        out.insert(itemKey(ItemClass::Record, item));
        // An assignment touches both ends. Assigning category 4 to record 12 yields a key for
        // each, so a later rename of category 4 makes the assigning run wait, although record 12
        // was not touched again.
        if ((kind == AssignmentAdded || kind == AssignmentRemoved) && other)
            out.insert(itemKey(ItemClass::Category, *other));
    } else if (kind <= CategoryRemoved) {
        out.insert(itemKey(ItemClass::Category, item));
    } else if (kind <= StatusRemoved) {
        out.insert(itemKey(ItemClass::Status, item));
    } else {
        out.insert(itemKey(ItemClass::User, item));
    }
}

struct RunRow
{
    qint64 id = 0;
    QString program, kind, label, started, ended;
    qint64 changes = 0;
    std::optional<qint64> undoes, undoneBy;
    // root is the run where a chain of undos began and depth the number of undos since. Run 7 has
    // root 7 and depth 0, its undo has root 7 and depth 1, and the undo of that undo has root 7
    // and depth 2.
    qint64 root = 0;
    qint64 depth = 0;
};

QString plural(qint64 n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
}

} // namespace

// One journal row in memory. A field left unset is stored as NULL, which differs from an empty
// text or a zero: a Thumbnail entry without an image, for example, says that there was no
// thumbnail.
struct CatalogStore::JournalEntry
{
    JournalEntry(int k, qint64 i, std::optional<qint64> o = std::nullopt)
        : kind(k)
        , item(i)
        , other(o)
    {
    }
    int kind = 0;
    qint64 item = 0;
    std::optional<qint64> other;
    std::optional<QString> name, asset, notes, type, added, extra;
    std::optional<double> modified;
    std::optional<qint64> status, flag, hash;
    std::optional<QByteArray> image;
};

// --- writing ---

namespace {

// When a process started, in clock ticks since boot (the durable copy's reading of /proc, which names its
// temporary files by the same); nothing when there is no such process.
std::optional<qint64> processStarted(qint64 pid)
{
    const std::optional<qulonglong> started = platform::processStartTime(pid);
    return started ? std::optional<qint64>(qint64(*started)) : std::nullopt;
}

qint64 thisProcessStarted()
{
    // Read once, since a process keeps its start time for life. When it cannot be read, 0 is used.
    static const qint64 started = processStarted(::getpid()).value_or(0);
    return started;
}

// Whether the host that keeps a run is certainly gone: no process has its id, or the one that has it started at
// another time. A run that names no host (made before hosts were named) counts as gone.
bool keeperGone(const Query& run)
{
    // Expects the columns in the order of the query in closeRunsLeftOpen: id, host_pid,
    // host_started.
    if (run.isNull(1))
        return true;
    const qint64 pid = run.int64(1);
    const std::optional<qint64> started = processStarted(pid);
    // The system reuses process ids, so the id alone proves nothing. A run kept by process 4100
    // started at 900 is gone when process 4100 now shows 5200. Without a stored start time, a
    // living process with that id counts as the keeper.
    return !started || (!run.isNull(2) && *started != run.int64(2));
}

} // namespace

void CatalogStore::closeRunsLeftOpen()
{
    // Runs a host left open when it stopped without closing the catalog: their clients are gone. Another host
    // working in the same file keeps its own runs open.
    std::vector<qint64> gone;
    // The ids are gathered first, so that this query is finished before the updates write to the
    // same table.
    for (Query open(db(), "SELECT id, host_pid, host_started FROM runs WHERE ended IS NULL"); open.next();)
        if (keeperGone(open))
            gone.push_back(open.int64(0));
    if (gone.empty())
        return;
    Change change(*this);
    // When the run really ended is not known, so its start stands in. The changes are counted from
    // the journal rows, because the counter that endRun would have stored was in the memory of the
    // host that stopped.
    for (const qint64 id : gone)
        Query(db(),
            "UPDATE runs SET ended = started, changes = (SELECT count(*) FROM journal WHERE run_id = runs.id) "
            "WHERE id = ?1")
            .bind(1, id)
            .run();
    change.commit();
}

// Returns the open run of the current origin, or trims the journal and starts one. The first trim
// finds the id at place kJournalRuns from the newest and deletes ended runs up to it, leaving room
// for the new one. With a limit of 3 and ended runs 1 to 5, that id is 3; runs 4 and 5 stay and
// the new run makes three. With fewer runs the subquery gives NULL and nothing is deleted.
CatalogStore::OpenRun& CatalogStore::journalRun()
{
    // The key, not the program name, decides which run a change belongs to, so two origins of one
    // program get separate runs.
    const RunOrigin origin = RunContext::instance().current();
    auto it = m_openRuns.find(origin.key);
    if (it != m_openRuns.end())
        return *it->second;
    // The oldest runs go first: beyond the count, and while the runs before this one hold more changes than the
    // bound (a run still going on is never dropped).
    Query(db(),
        "DELETE FROM runs WHERE ended IS NOT NULL AND id <= "
        "(SELECT id FROM runs ORDER BY id DESC LIMIT 1 OFFSET ?1)")
        .bind(1, qint64(kJournalRuns - 1))
        .run();
    // Drops one ended run at a time, the oldest first, until the sum fits. Open runs are left out
    // of the sum as well as the deletion, since their changes column is filled only when they end.
    // With no ended run left, min gives NULL and the loop stops.
    for (;;) {
        const qint64 held = db().scalar("SELECT coalesce(sum(changes), 0) FROM runs WHERE ended IS NOT NULL");
        if (held <= kJournalChanges)
            break;
        Query oldest(db(), "SELECT min(id) FROM runs WHERE ended IS NOT NULL");
        if (!oldest.next() || oldest.isNull(0))
            break;
        Query(db(), "DELETE FROM runs WHERE id = ?1").bind(1, oldest.int64(0)).run();
    }
    // ended stays NULL until endRun, which marks the run as open for other hosts too. The process
    // id and start time let keeperGone tell later whether this host still lives.
    Query(
        db(), "INSERT INTO runs(program, kind, label, started, host_pid, host_started) VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(1, origin.program)
        .bind(2, runKindName(origin.kind))
        .bind(3, origin.label)
        .bind(4, nowText())
        .bind(5, qint64(::getpid()))
        .bind(6, thisProcessStarted())
        .run();
    // The run is held by pointer so that its address stays the same while the map grows: callers
    // keep the returned reference, and the rollback entries of journalWrite point into it.
    auto run = std::make_unique<OpenRun>();
    run->key = origin.key;
    run->id = db().lastInsertId();
    // A new run is its own root, and its id is known only after the insert. undoRun overwrites
    // this for an undo.
    Query(db(), "UPDATE runs SET root = id WHERE id = ?1").bind(1, run->id).run();
    OpenRun& out = *run;
    m_openRuns.emplace(origin.key, std::move(run));
    ++m_journalRevision;
    // A rollback removes the row just inserted, so the map must forget the run too, or later
    // changes would be journaled under an id that no longer exists. Entries added after this one
    // refer into the run, so they have to be run before it.
    m_journalRollback.push_back([this, key = origin.key] { m_openRuns.erase(key); });
    return out;
}

void CatalogStore::journalWrite(OpenRun& run, const JournalEntry& e)
{
    Query q(db(),
        "INSERT INTO journal(run_id, seq, kind, item, other, name, asset, notes, type, added, modified, status, "
        "flag, image, hash, extra) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
    // The number is run.seq + 1, but the counter moves only after the insert has succeeded, so a
    // failed insert uses up no number. undoRun sorts by it to play the rows backwards.
    q.bind(1, run.id).bind(2, run.seq + 1).bind(3, e.kind).bind(4, e.item).bind(5, e.other);
    // Keeps unset apart from empty in the table: undoRun, for example, passes over a RecordFields
    // entry without an asset when it plans file moves.
    auto text = [&q](int index, const std::optional<QString>& v) {
        if (v)
            q.bind(index, *v);
        else
            q.bindNull(index);
    };
    text(6, e.name);
    text(7, e.asset);
    text(8, e.notes);
    text(9, e.type);
    text(10, e.added);
    if (e.modified)
        q.bind(11, *e.modified);
    else
        q.bindNull(11);
    q.bind(12, e.status).bind(13, e.flag);
    if (e.image)
        q.bindBlob(14, *e.image);
    else
        q.bindNull(14);
    q.bind(15, e.hash);
    text(16, e.extra);
    q.run();
    ++run.seq;
    ++run.changes;
    // The row goes with the transaction, so the counters must go back too; otherwise endRun would
    // store a count that is too high.
    m_journalRollback.push_back([&run] {
        --run.seq;
        --run.changes;
    });
}

namespace {

// Remembers an id in one of the run's sets, and forgets it again should the change be rolled back.
bool remember(QSet<qint64>& set, qint64 id, std::vector<std::function<void()>>& rollback)
{
    // No rollback entry is added for an id already in the set. Otherwise rolling back a later
    // change would forget an id that an earlier, committed change put there.
    if (set.contains(id))
        return false;
    set.insert(id);
    rollback.push_back([&set, id] { set.remove(id); });
    return true;
}

} // namespace

// Must be called before the update, since it reads the row as it still is. One entry per record
// and run is enough: when notes go from "a" to "b" to "c" in one run, the only entry holds "a",
// and undoing goes straight back to it.
void CatalogStore::journalRecordFields(qint64 recordId)
{
    OpenRun& run = journalRun();
    // A record made by this run needs no entry for its fields, since undoing the run deletes the
    // whole record.
    if (run.records.contains(recordId) || run.fields.contains(recordId))
        return;
    Query q(db(),
        "SELECT name, asset, notes, mac_file_type, asset_modified, status_id, deleted FROM records WHERE id = ?1");
    q.bind(1, recordId);
    if (!q.next())
        return;
    JournalEntry e { RecordFields, recordId };
    e.name = q.text(0);
    e.asset = q.text(1);
    e.notes = q.text(2);
    e.type = q.text(3);
    // NULL is left unset here, so that undoing writes NULL again and not a zero date.
    if (!q.isNull(4))
        e.modified = q.real(4);
    if (!q.isNull(5))
        e.status = q.int64(5);
    e.flag = q.int64(6);
    journalWrite(run, e);
    // Marked only after the entry is written: if the write throws, the next attempt in this run
    // still journals the record.
    remember(run.fields, recordId, m_journalRollback);
}

void CatalogStore::journalThumbnail(qint64 recordId)
{
    OpenRun& run = journalRun();
    if (run.records.contains(recordId) || run.thumbnails.contains(recordId))
        return;
    JournalEntry e { Thumbnail, recordId };
    Query q(db(), "SELECT image, phash FROM thumbnails WHERE record_id = ?1");
    q.bind(1, recordId);
    // Without a thumbnail row the image stays unset, and applyInverse then deletes whatever
    // thumbnail the run added.
    if (q.next()) {
        e.image = q.blob(0);
        e.hash = q.int64(1);
    }
    journalWrite(run, e);
    remember(run.thumbnails, recordId, m_journalRollback);
}

// Has to run before the delete, because it gathers the record, its thumbnail and its assignments
// while they still exist. No set guards against repeats: a second call finds no row and writes
// nothing.
void CatalogStore::journalRecordRemoved(qint64 recordId)
{
    OpenRun& run = journalRun();
    if (run.records.contains(recordId)) {
        // Made by this run: undoing its making is enough, and it is gone already then.
        return;
    }
    Query q(db(),
        "SELECT name, asset, notes, mac_file_type, asset_modified, status_id, deleted, added FROM records "
        "WHERE id = ?1");
    q.bind(1, recordId);
    if (!q.next())
        return;
    JournalEntry e { RecordRemoved, recordId };
    e.name = q.text(0);
    e.asset = q.text(1);
    e.notes = q.text(2);
    e.type = q.text(3);
    if (!q.isNull(4))
        e.modified = q.real(4);
    if (!q.isNull(5))
        e.status = q.int64(5);
    e.flag = q.int64(6);
    e.added = q.text(7);
    // Its fields as they were before this run changed them are in the run's RecordFields row already, if any.
    Query t(db(), "SELECT image, phash FROM thumbnails WHERE record_id = ?1");
    t.bind(1, recordId);
    if (t.next()) {
        e.image = t.blob(0);
        e.hash = t.int64(1);
    }
    QStringList assignments;
    Query a(db(), "SELECT id, category_id FROM record_categories WHERE record_id = ?1 ORDER BY id");
    a.bind(1, recordId);
    // Each assignment is kept as its row id and its category: rows 17 and 21 for categories 3 and
    // 8 give "17:3;21:8". The row ids carry the order of the categories, which the undo brings
    // back.
    while (a.next())
        assignments << QStringLiteral("%1:%2").arg(a.int64(0)).arg(a.int64(1));
    e.extra = assignments.join(u';');
    journalWrite(run, e);
}

// Every assignment and removal gets its own entry, without a set: played backwards, an add and a
// later removal of the same pair cancel out. A removal must be journaled before the delete, since
// it looks up the row id.
void CatalogStore::journalAssignment(qint64 recordId, qint64 categoryId, bool added)
{
    OpenRun& run = journalRun();
    if (run.records.contains(recordId))
        return;
    JournalEntry e { added ? AssignmentAdded : AssignmentRemoved, recordId, categoryId };
    if (!added) {
        Query q(db(), "SELECT id FROM record_categories WHERE record_id = ?1 AND category_id = ?2");
        q.bind(1, recordId).bind(2, categoryId);
        if (!q.next())
            return; // not assigned: nothing changes
        e.status = q.int64(0);
    }
    journalWrite(run, e);
}

// Called once the item has its id. The entry holds no values, because its inverse is a deletion.
// Once the id is in the set, the functions for fields, names and rights skip this item for the
// rest of the run.
void CatalogStore::journalMade(Made what, qint64 id)
{
    OpenRun& run = journalRun();
    switch (what) {
    case Made::Record:
        journalWrite(run, { RecordAdded, id });
        remember(run.records, id, m_journalRollback);
        break;
    case Made::Category:
        journalWrite(run, { CategoryAdded, id });
        remember(run.categories, id, m_journalRollback);
        break;
    case Made::Status:
        journalWrite(run, { StatusAdded, id });
        remember(run.statuses, id, m_journalRollback);
        break;
    case Made::User:
        journalWrite(run, { UserAdded, id });
        remember(run.users, id, m_journalRollback);
        break;
    }
}

void CatalogStore::journalCategoryName(qint64 categoryId)
{
    OpenRun& run = journalRun();
    if (run.categories.contains(categoryId) || run.categoryNames.contains(categoryId))
        return;
    JournalEntry e { CategoryRenamed, categoryId };
    // Reads the name still in force, so this must come before the rename. A second rename in the
    // same run does not get here, and the name from before the run is the one kept.
    e.name = categoryName(categoryId);
    journalWrite(run, e);
    remember(run.categoryNames, categoryId, m_journalRollback);
}

void CatalogStore::journalStatusName(qint64 statusId)
{
    OpenRun& run = journalRun();
    if (run.statuses.contains(statusId) || run.statusNames.contains(statusId))
        return;
    JournalEntry e { StatusRenamed, statusId };
    e.name = statusName(statusId);
    journalWrite(run, e);
    remember(run.statusNames, statusId, m_journalRollback);
}

void CatalogStore::journalUserRight(qint64 userId, int right)
{
    OpenRun& run = journalRun();
    // User and right share one number. Rights 4 to 8 fit below 16, so user 3 with right 5 gives 53
    // and no other user reaches the range 48 to 63.
    if (run.users.contains(userId) || run.rights.contains(userId * 16 + right))
        return;
    JournalEntry e { UserRight, userId, qint64(right) };
    e.flag = userRight(userId, right) ? 1 : 0;
    journalWrite(run, e);
    remember(run.rights, userId * 16 + right, m_journalRollback);
}

void CatalogStore::endRun(quint64 key)
{
    const auto it = m_openRuns.find(key);
    // An action that changed nothing never opened a run, so an unknown key is normal here. With
    // the database closed there is nowhere to write the end.
    if (it == m_openRuns.end() || !m_db)
        return;
    // Copied before the erase, which destroys the run that holds them.
    const qint64 id = it->second->id;
    const qint64 changes = it->second->changes;
    m_openRuns.erase(it);
    Change change(*this);
    Query(db(), "UPDATE runs SET ended = ?2, changes = ?3 WHERE id = ?1")
        .bind(1, id)
        .bind(2, nowText())
        .bind(3, changes)
        .run();
    change.commit();
    ++m_journalRevision;
}

void CatalogStore::endOpenRuns()
{
    // The keys are copied first, because endRun erases from the map that the loop would be
    // walking.
    std::vector<quint64> keys;
    for (const auto& [key, run] : m_openRuns)
        keys.push_back(key);
    for (quint64 key : keys)
        endRun(key);
}

// --- the history ---

namespace {

struct RunState
{
    RunRow row;
    // One of "going on", "undone", "blocked" or "undoable", tested in that order. undoRun and
    // lastUndoableRun compare this text, so a changed wording has to change there too.
    QString state;
    QString reason;
    std::optional<qint64> blockedBy;
    QString what;
};

} // namespace

namespace {

// Works in two passes: it reads all runs, newest first, then goes through the journal rows of
// each. openIds holds the runs open in this host, and describe turns the id of a blocking run into
// words for the reason.
std::vector<RunState> runStates(
    Database& db, const QSet<qint64>& openIds, const std::function<QString(qint64)>& describe)
{
    std::vector<RunState> out;
    Query q(db,
        "SELECT id, program, kind, label, started, ended, changes, undoes, undone_by, coalesce(root, id), depth "
        "FROM runs ORDER BY id DESC");
    while (q.next()) {
        RunState s;
        s.row.id = q.int64(0);
        s.row.program = q.text(1);
        s.row.kind = q.text(2);
        s.row.label = q.text(3);
        s.row.started = q.text(4);
        s.row.ended = q.isNull(5) ? QString() : q.text(5);
        s.row.changes = q.int64(6);
        if (!q.isNull(7))
            s.row.undoes = q.int64(7);
        if (!q.isNull(8))
            s.row.undoneBy = q.int64(8);
        s.row.root = q.int64(9);
        s.row.depth = q.int64(10);
        out.push_back(s);
    }
    // From the newest run back: the items each run changed, and the newest later run in force that changed each.
    QHash<quint64, qint64> changedLaterBy;
    // Because the walk goes backwards in time, changedLaterBy holds just the runs later than the
    // one in hand, and it must be filled after this run's own state is settled.
    for (RunState& s : out) {
        QSet<quint64> items;
        QHash<int, qint64> kinds;
        Query j(db, "SELECT kind, item, other FROM journal WHERE run_id = ?1");
        j.bind(1, s.row.id);
        while (j.next()) {
            const int kind = int(j.int64(0));
            addItems(kind, j.int64(1), j.isNull(2) ? std::nullopt : std::optional<qint64>(j.int64(2)), items);
            ++kinds[kind];
        }
        // Open here, or kept open by another host working in the same file (its runs are closed only once it is gone).
        const bool going = openIds.contains(s.row.id) || s.row.ended.isEmpty();
        qint64 count = 0;
        for (auto k = kinds.cbegin(); k != kinds.cend(); ++k)
            count += k.value();
        // Counted from the rows instead of taken from the stored column, which is not up to date
        // while a run is open.
        s.row.changes = count;
        QStringList what;
        // Adds a phrase only for kinds that occur: three RecordFields rows and one Thumbnail row
        // become "3 records changed, 1 thumbnail changed".
        auto say = [&](std::initializer_list<int> ks, const char* one, const char* many) {
            qint64 n = 0;
            for (int k : ks)
                n += kinds.value(k);
            if (n > 0)
                what << plural(n, one, many);
        };
        say({ RecordFields }, "record changed", "records changed");
        say({ Thumbnail }, "thumbnail changed", "thumbnails changed");
        say({ AssignmentAdded }, "category assigned", "categories assigned");
        say({ AssignmentRemoved }, "category unassigned", "categories unassigned");
        say({ RecordAdded }, "record added", "records added");
        say({ RecordRemoved }, "record deleted", "records deleted");
        say({ CategoryAdded }, "category added", "categories added");
        say({ CategoryRenamed }, "category renamed", "categories renamed");
        say({ CategoryRemoved }, "category removed", "categories removed");
        say({ StatusAdded }, "status value added", "status values added");
        say({ StatusRenamed }, "status value renamed", "status values renamed");
        say({ StatusRemoved }, "status value removed", "status values removed");
        say({ UserAdded }, "user added", "users added");
        say({ UserRight }, "user right changed", "user rights changed");
        say({ UserRemoved }, "user removed", "users removed");
        s.what = what.join(QLatin1String(", "));

        // Among the later runs that touched this run's items, the one with the highest id is
        // named, so that the person starts with the newest.
        std::optional<qint64> blocker;
        for (quint64 item : items) {
            const auto b = changedLaterBy.constFind(item);
            if (b != changedLaterBy.cend() && (!blocker || *b > *blocker))
                blocker = *b;
        }
        if (going) {
            s.state = QStringLiteral("going on");
            s.reason = QStringLiteral("it is still going on: %1 is connected").arg(s.row.program);
        } else if (s.row.undoneBy) {
            s.state = QStringLiteral("undone");
            s.reason = QStringLiteral("it was undone by run %1").arg(*s.row.undoneBy);
        } else if (blocker) {
            s.state = QStringLiteral("blocked");
            s.blockedBy = blocker;
            s.reason = QStringLiteral("run %1 (%2) changed its items later: undo that one first")
                           .arg(*blocker)
                           .arg(describe(*blocker));
        } else {
            s.state = QStringLiteral("undoable");
        }
        // A run in force makes earlier runs that share its items wait for it. An undo of a later run (odd steps
        // from where its chain began) leaves nothing in force: it and the run it undid cancel out.
        const bool inForce = !s.row.undoneBy && s.row.depth % 2 == 0;
        // insert keeps an id already there. If runs 4, 6 and 9 changed one record, the map says 9
        // for both 6 and 4; once 9 is undone, 6 becomes undoable and 4 waits for 6.
        if (inForce)
            for (quint64 item : items)
                changedLaterBy.insert(item, changedLaterBy.value(item, s.row.id));
    }
    return out;
}

} // namespace

// The array runs from newest to oldest, and callers rely on it: lastUndoableRun takes the first
// match, and undoRun reads the newest run from the front and the oldest from the end.
QJsonArray CatalogStore::historyJson()
{
    QSet<qint64> openIds;
    for (const auto& [key, run] : m_openRuns)
        openIds.insert(run->id);
    // Program names are loaded up front, so that describing a blocking run needs no query of its
    // own in the middle of runStates.
    QHash<qint64, QString> programs;
    {
        Query q(db(), "SELECT id, program FROM runs");
        while (q.next())
            programs.insert(q.int64(0), q.text(1));
    }
    const auto states = runStates(db(), openIds, [&](qint64 id) { return programs.value(id); });
    QJsonArray out;
    for (const RunState& s : states) {
        QJsonObject o { { QStringLiteral("id"), s.row.id }, { QStringLiteral("program"), s.row.program },
            { QStringLiteral("kind"), s.row.kind }, { QStringLiteral("label"), s.row.label },
            { QStringLiteral("started"), s.row.started },
            { QStringLiteral("ended"), s.row.ended.isEmpty() ? QJsonValue() : QJsonValue(s.row.ended) },
            { QStringLiteral("changes"), s.row.changes }, { QStringLiteral("what"), s.what },
            { QStringLiteral("state"), s.state } };
        if (!s.reason.isEmpty())
            o.insert(QStringLiteral("reason"), s.reason);
        if (s.blockedBy)
            o.insert(QStringLiteral("blockedBy"), *s.blockedBy);
        if (s.row.undoes)
            o.insert(QStringLiteral("undoes"), *s.row.undoes);
        if (s.row.undoneBy)
            o.insert(QStringLiteral("undoneBy"), *s.row.undoneBy);
        out.append(o);
    }
    return out;
}

// The result may itself be an undo. When run 8 has undone run 7 and has ended, run 8 is the newest
// undoable run, so the next undo without an id brings the changes of run 7 back.
std::optional<qint64> CatalogStore::lastUndoableRun()
{
    for (const QJsonValue& v : historyJson())
        if (v.toObject().value(QLatin1String("state")).toString() == QLatin1String("undoable"))
            return v.toObject().value(QLatin1String("id")).toInteger();
    return std::nullopt;
}

// --- undo ---

void CatalogStore::applyInverse(const JournalEntry& e)
{
    // Each inverse is journaled into the current run as well. Where it overwrites or deletes, the
    // journal call comes first, because it reads what the statement is about to destroy; where it
    // inserts, journalMade follows the insert. It relies on undoRun for the transaction and the
    // run's origin.
    Database& d = db();
    switch (e.kind) {
    case RecordFields: {
        journalRecordFields(e.item);
        Query q(d,
            "UPDATE records SET name = ?2, asset = ?3, asset_key = ?4, notes = ?5, mac_file_type = ?6, "
            "asset_modified = ?7, status_id = ?8, deleted = ?9 WHERE id = ?1");
        q.bind(1, e.item).bind(2, e.name.value_or(QString())).bind(3, e.asset.value_or(QString()));
        // asset_key is not in the journal: it is worked out again from the path, so the two cannot
        // drift apart.
        q.bind(4, assetKey(e.asset.value_or(QString()))).bind(5, e.notes.value_or(QString()));
        q.bind(6, e.type.value_or(QString()));
        if (e.modified)
            q.bind(7, *e.modified);
        else
            q.bindNull(7);
        // The status value may have been removed since. The record then comes back without a
        // status instead of pointing to an id that is gone.
        q.bind(8, e.status && statusExists(*e.status) ? e.status : std::nullopt).bind(9, e.flag.value_or(0));
        q.run();
        break;
    }
    case Thumbnail:
        journalThumbnail(e.item);
        // An image is written whether or not the record has a thumbnail now, hence the insert that
        // turns into an update. An unset image means there was none, so the present one is
        // deleted.
        if (e.image)
            Query(d,
                "INSERT INTO thumbnails(record_id, image, phash) VALUES(?1, ?2, ?3) "
                "ON CONFLICT(record_id) DO UPDATE SET image = excluded.image, phash = excluded.phash")
                .bind(1, e.item)
                .bindBlob(2, *e.image)
                .bind(3, e.hash.value_or(0))
                .run();
        else
            Query(d, "DELETE FROM thumbnails WHERE record_id = ?1").bind(1, e.item).run();
        break;
    case AssignmentAdded:
        // If the pair is no longer assigned, this writes no entry and the delete finds nothing, so
        // the run is not charged with a change that did not happen.
        journalAssignment(e.item, e.other.value_or(0), false);
        Query(d, "DELETE FROM record_categories WHERE record_id = ?1 AND category_id = ?2")
            .bind(1, e.item)
            .bind(2, e.other.value_or(0))
            .run();
        break;
    case AssignmentRemoved: {
        // Both tests come before the journal call: with the category gone or the pair already
        // assigned, nothing changes, and an entry would make a later undo remove an assignment
        // that this run did not make.
        if (!categoryExists(e.other.value_or(0)))
            break;
        Query has(d, "SELECT 1 FROM record_categories WHERE record_id = ?1 AND category_id = ?2");
        has.bind(1, e.item).bind(2, e.other.value_or(0));
        if (has.next())
            break;
        journalAssignment(e.item, e.other.value_or(0), true);
        // Back in its place among the record's categories, when that row id is free.
        Query(d,
            "INSERT INTO record_categories(id, record_id, category_id) VALUES("
            "CASE WHEN EXISTS(SELECT 1 FROM record_categories WHERE id = ?1) THEN NULL ELSE ?1 END, ?2, ?3)")
            .bind(1, e.status)
            .bind(2, e.item)
            .bind(3, e.other.value_or(0))
            .run();
        break;
    }
    case RecordAdded:
        // Saves the whole record as it is now, so that undoing this undo can bring it back.
        journalRecordRemoved(e.item);
        Query(d, "DELETE FROM records WHERE id = ?1").bind(1, e.item).run();
        break;
    // The record returns under its old id, because other journal rows know it by that id alone.
    case RecordRemoved: {
        Query q(d,
            "INSERT INTO records(id, name, asset, asset_key, mac_file_type, asset_modified, notes, status_id, deleted, "
            "added) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
        q.bind(1, e.item).bind(2, e.name.value_or(QString())).bind(3, e.asset.value_or(QString()));
        q.bind(4, assetKey(e.asset.value_or(QString()))).bind(5, e.type.value_or(QString()));
        if (e.modified)
            q.bind(6, *e.modified);
        else
            q.bindNull(6);
        q.bind(7, e.notes.value_or(QString()));
        q.bind(8, e.status && statusExists(*e.status) ? e.status : std::nullopt).bind(9, e.flag.value_or(0));
        q.bind(10, e.added.value_or(QString()));
        q.run();
        if (e.image)
            Query(d, "INSERT INTO thumbnails(record_id, image, phash) VALUES(?1, ?2, ?3)")
                .bind(1, e.item)
                .bindBlob(2, *e.image)
                .bind(3, e.hash.value_or(0))
                .run();
        // "17:3;21:8" gives row 17 for category 3 and row 21 for category 8. A record without
        // categories has an empty text and yields no pair, and a category removed meanwhile is
        // left out.
        for (const QString& pair : e.extra.value_or(QString()).split(u';', Qt::SkipEmptyParts)) {
            const qint64 row = pair.section(u':', 0, 0).toLongLong();
            const qint64 category = pair.section(u':', 1, 1).toLongLong();
            if (categoryExists(category))
                Query(d, "INSERT INTO record_categories(id, record_id, category_id) VALUES(?1, ?2, ?3)")
                    .bind(1, row)
                    .bind(2, e.item)
                    .bind(3, category)
                    .run();
        }
        // If the run changed the record before deleting it, its RecordFields entry is played after
        // this one and sets the fields back further. With the record marked as made by this run,
        // that second step needs no entry.
        journalMade(Made::Record, e.item);
        break;
    }
    case CategoryAdded: {
        // Written directly, since parent and name must be read before the delete. Assignments the
        // same run made to this category came later in it and so are already reversed; those of a
        // later run in force block the undo.
        JournalEntry inverse { CategoryRemoved, e.item };
        inverse.other = categoryParent(e.item);
        inverse.name = categoryName(e.item);
        journalWrite(journalRun(), inverse);
        Query(d, "DELETE FROM categories WHERE id = ?1").bind(1, e.item).run();
        break;
    }
    case CategoryRenamed:
        journalCategoryName(e.item);
        Query(d, "UPDATE categories SET name = ?2 WHERE id = ?1")
            .bind(1, e.item)
            .bind(2, e.name.value_or(QString()))
            .run();
        break;
    // The id is kept, so older journal rows still fit. If the parent is gone, the category comes
    // back without one.
    case CategoryRemoved:
        Query(d, "INSERT INTO categories(id, parent_id, name) VALUES(?1, ?2, ?3)")
            .bind(1, e.item)
            .bind(2, e.other && categoryExists(*e.other) ? e.other : std::nullopt)
            .bind(3, e.name.value_or(QString()))
            .run();
        journalMade(Made::Category, e.item);
        break;
    case StatusAdded: {
        // The name is all that is needed to make the status value again under its id.
        JournalEntry inverse { StatusRemoved, e.item };
        inverse.name = statusName(e.item);
        journalWrite(journalRun(), inverse);
        Query(d, "DELETE FROM status_values WHERE id = ?1").bind(1, e.item).run();
        break;
    }
    case StatusRenamed:
        journalStatusName(e.item);
        Query(d, "UPDATE status_values SET name = ?2 WHERE id = ?1")
            .bind(1, e.item)
            .bind(2, e.name.value_or(QString()))
            .run();
        break;
    case StatusRemoved:
        Query(d, "INSERT INTO status_values(id, name) VALUES(?1, ?2)")
            .bind(1, e.item)
            .bind(2, e.name.value_or(QString()))
            .run();
        journalMade(Made::Status, e.item);
        break;
    case UserAdded: {
        JournalEntry inverse { UserRemoved, e.item };
        inverse.name = userName(e.item);
        qint64 bits = 0;
        // Rights 4 to 8 become bits 0 to 4: a user with rights 4 and 7 gets 1 + 8 = 9.
        for (int right = 4; right <= 8; ++right)
            bits |= userRight(e.item, right) ? (1 << (right - 4)) : 0;
        inverse.flag = bits;
        journalWrite(journalRun(), inverse);
        Query(d, "DELETE FROM users WHERE id = ?1").bind(1, e.item).run();
        break;
    }
    case UserRight:
        journalUserRight(e.item, int(e.other.value_or(4)));
        // A right outside 4 to 8 cannot have been journaled by this host: such an entry changes nothing.
        if (const qint64 right = e.other.value_or(0); right >= kFirstUserRight && right <= kLastUserRight)
            Query(d, userRightStatement(int(right), RightAccess::Write))
                .bind(1, e.item)
                .bind(2, e.flag.value_or(0))
                .run();
        break;
    case UserRemoved: {
        const QString userText = e.name.value_or(QString());
        // The reverse of the packing under UserAdded: 9 has the bits 1 and 8, so right4 and right7
        // are set and the others cleared. The name key is made anew from the name.
        const qint64 bits = e.flag.value_or(0);
        Query(d,
            "INSERT INTO users(id, name, name_key, right4, right5, right6, right7, right8) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
            .bind(1, e.item)
            .bind(2, userText)
            .bind(3, foldText(userText))
            .bind(4, (bits & 1) != 0)
            .bind(5, (bits & 2) != 0)
            .bind(6, (bits & 4) != 0)
            .bind(7, (bits & 8) != 0)
            .bind(8, (bits & 16) != 0)
            .run();
        journalMade(Made::User, e.item);
        break;
    }
    // An entry of an unknown kind is passed over, and the rest of the run is still undone.
    default:
        break;
    }
}

// Undoes one run, or the newest undoable one when runId is empty. It checks the state, may stop to
// ask about deleted files, moves files back, then reverses the entries in one transaction. The
// report tells what was done and which records kept their place, with the reasons; a run that
// cannot be undone raises an error.
QJsonObject CatalogStore::undoRun(std::optional<qint64> runId, DeletedRecords deleted)
{
    db();
    // An undo is an action of its own: the window action in hand, if any, is over.
    RunContext::instance().endWindowAction();
    QHash<qint64, QJsonObject> byId;
    const QJsonArray history = historyJson();
    for (const QJsonValue& v : history)
        byId.insert(v.toObject().value(QLatin1String("id")).toInteger(), v.toObject());
    if (!runId) {
        runId = lastUndoableRun();
        if (!runId && !history.isEmpty()) {
            // Nothing to undo: the newest run says why.
            const QJsonObject newest = history.first().toObject();
            throw Error(err::InvalidProcedureCall,
                QStringLiteral("Run %1 (%2) cannot be undone: %3")
                    .arg(newest.value(QLatin1String("id")).toInteger())
                    .arg(newest.value(QLatin1String("program")).toString(),
                        newest.value(QLatin1String("reason")).toString()));
        }
        if (!runId)
            throw Error(
                err::InvalidProcedureCall, QStringLiteral("The catalog %1 has no run that can be undone").arg(name()));
    }
    const QJsonObject target = byId.value(*runId);
    if (target.isEmpty()) {
        // Ids only grow, so one below the oldest kept run is reported as dropped from the journal.
        // With runs 40 to 60 in the history, run 12 gets that message and run 75 the one that
        // there is no such run.
        const qint64 oldest = history.isEmpty() ? 0 : history.last().toObject().value(QLatin1String("id")).toInteger();
        throw Error(err::InvalidProcedureCall,
            *runId < oldest || history.isEmpty()
                ? QStringLiteral("Run %1 cannot be undone: the journal of %2 keeps only its last %3 runs")
                      .arg(*runId)
                      .arg(name())
                      .arg(kJournalRuns)
                : QStringLiteral("The catalog %1 has no run %2").arg(name()).arg(*runId));
    }
    if (target.value(QLatin1String("state")).toString() != QLatin1String("undoable"))
        throw Error(err::InvalidProcedureCall,
            QStringLiteral("Run %1 (%2) cannot be undone: %3")
                .arg(*runId)
                .arg(target.value(QLatin1String("program")).toString(),
                    target.value(QLatin1String("reason")).toString()));

    // Read newest first, because later changes rest on earlier ones: a category that was added and
    // then assigned must lose the assignment before it is deleted.
    std::vector<JournalEntry> entries;
    {
        Query q(db(),
            "SELECT kind, item, other, name, asset, notes, type, added, modified, status, flag, image, hash, extra "
            "FROM journal WHERE run_id = ?1 ORDER BY seq DESC");
        q.bind(1, *runId);
        while (q.next()) {
            // The column numbers below follow the order of the SELECT, so a column added there in
            // the middle shifts them all.
            JournalEntry e { int(q.int64(0)), q.int64(1) };
            auto opt = [&q](int c) { return q.isNull(c) ? std::nullopt : std::optional<QString>(q.text(c)); };
            auto optInt = [&q](int c) { return q.isNull(c) ? std::nullopt : std::optional<qint64>(q.int64(c)); };
            e.other = optInt(2);
            e.name = opt(3);
            e.asset = opt(4);
            e.notes = opt(5);
            e.type = opt(6);
            e.added = opt(7);
            if (!q.isNull(8))
                e.modified = q.real(8);
            e.status = optInt(9);
            e.flag = optInt(10);
            if (!q.isNull(11))
                e.image = q.blob(11);
            e.hash = optInt(12);
            e.extra = opt(13);
            entries.push_back(std::move(e));
        }
    }

    // Without a resolver the path is used as it stands. A path that cannot be resolved gives
    // nothing, which the check below treats like a file that is not there.
    auto native = [this](const QString& windowsPath) -> std::optional<QString> {
        if (!m_resolvePath)
            return windowsPath;
        try {
            return m_resolvePath(windowsPath);
        } catch (const Error&) {
            return std::nullopt;
        }
    };

    // Records whose files the run deleted: they can come back only as records, and only when the person agrees.
    QJsonArray deletedFiles;
    QSet<qint64> deletedWithoutFile;
    for (const JournalEntry& e : entries) {
        // A record that already carried the deleted flag when it was removed is not asked about.
        if (e.kind != RecordRemoved || e.flag.value_or(0) != 0)
            continue;
        const std::optional<QString> path = native(e.asset.value_or(QString()));
        if (!path || !QFileInfo::exists(*path)) {
            deletedFiles.append(e.asset.value_or(QString()));
            deletedWithoutFile.insert(e.item);
        }
    }
    QJsonObject report { { QStringLiteral("run"), *runId }, { QStringLiteral("deletedFiles"), deletedFiles } };
    // Returns before any file or record has been touched. The caller can show deletedFiles and
    // call again with another choice.
    if (!deletedWithoutFile.isEmpty() && deleted == DeletedRecords::Ask) {
        report.insert(QStringLiteral("needsAgreement"), true);
        return report;
    }

    // Files first, each whole in one place at every moment; then the records in one transaction.
    const QDateTime runStarted
        = QDateTime::fromString(target.value(QLatin1String("started")).toString(), Qt::ISODateWithMs);
    undofiles::Plan plan;
    QSet<qint64> stays;
    QJsonArray stayed;
    // Collects the file moves that the undo needs. An entry counts when the record still exists
    // and its present path has another key than the journaled one; changes to other fields need no
    // file work.
    for (const JournalEntry& e : entries) {
        if (e.kind != RecordFields || !e.asset)
            continue;
        Query q(db(), "SELECT asset, mac_file_type FROM records WHERE id = ?1");
        q.bind(1, e.item);
        if (!q.next())
            continue;
        const QString now = q.text(0);
        if (assetKey(now) == assetKey(*e.asset))
            continue;
        const undofiles::Decision decision
            = undofiles::decide(e.item, now, *e.asset, q.text(1), runStarted, native, plan);
        if (!decision.ok) {
            // A file that cannot go back keeps its record back too: the entries of that record are
            // skipped below, so the record does not point to a place where its file is not.
            stays.insert(e.item);
            stayed.append(QJsonObject { { QStringLiteral("id"), e.item }, { QStringLiteral("asset"), now },
                { QStringLiteral("reason"), decision.reason } });
        }
    }
    const undofiles::Outcome moved = undofiles::carryOut(plan);
    // A move can still fail after it was planned. Such a record joins those that stay, and the
    // undo goes on with the rest.
    for (const undofiles::Failure& f : moved.failures) {
        stays.insert(f.record);
        stayed.append(QJsonObject { { QStringLiteral("id"), f.record }, { QStringLiteral("asset"), f.asset },
            { QStringLiteral("reason"), f.reason } });
    }

    // A new key makes journalRun open a separate run instead of adding to the client's own. The
    // program name is read here, before the scope below replaces the current origin.
    RunOrigin origin { RunContext::newKey(), RunOrigin::Kind::Undo, RunContext::instance().current().program,
        QStringLiteral("Undo of run %1").arg(*runId) };
    qint64 undoId = 0;
    qint64 changes = 0;
    QJsonArray leftDeleted;
    {
        RunContext::Scope scope(origin);
        try {
            Change change(*this);
            // Called before any entry is applied, so the undo has a run and an id even when all
            // entries turn out to be skipped.
            OpenRun& run = journalRun();
            undoId = run.id;
            Query(db(),
                "UPDATE runs SET undoes = ?2, root = (SELECT coalesce(root, id) FROM runs WHERE id = ?2), "
                "depth = (SELECT depth + 1 FROM runs WHERE id = ?2) WHERE id = ?1")
                .bind(1, undoId)
                .bind(2, *runId)
                .run();
            for (const JournalEntry& e : entries) {
                // The limit on the kind matters because stays holds record ids. Without it, record
                // 12 staying would also skip an entry for category 12.
                if (stays.contains(e.item) && e.kind <= RecordRemoved)
                    continue;
                // The person chose to leave records without files deleted; their ids go into the
                // report.
                if (e.kind == RecordRemoved && deletedWithoutFile.contains(e.item)
                    && deleted == DeletedRecords::LeaveDeleted) {
                    leftDeleted.append(e.item);
                    continue;
                }
                applyInverse(e);
            }
            // Written in the same transaction as the inverses, so a run is not marked undone
            // without its undo. It is marked even if some of its records stayed as they were.
            Query(db(), "UPDATE runs SET undone_by = ?2 WHERE id = ?1").bind(1, *runId).bind(2, undoId).run();
            changes = run.changes;
            change.commit();
            // The files have moved already: the records follow them to the file now, batch or not.
            commitPending();
        } catch (...) {
            // The records stay as they were: so do the files.
            undofiles::putBack(plan, moved);
            throw;
        }
    }
    // Waits until the records are committed, the point after which putBack can no longer be
    // called.
    undofiles::dropDuplicates(plan);
    ++m_journalRevision;
    // A current set of all records is loaded afresh, which picks up records that came back. A
    // narrower one just loses those that are no longer live; restored records are not added to it.
    if (m_currentIsAll) {
        loadCurrentRecords();
    } else {
        std::erase_if(m_current, [this](qint64 id) { return !isLive(id); });
        ++m_dataRevision;
    }
    log(QStringLiteral("Undid run %1 as run %2").arg(*runId).arg(undoId));
    report.insert(QStringLiteral("undoRun"), undoId);
    // The number of journal rows the undo itself wrote, which can be lower than the number of
    // entries played back.
    report.insert(QStringLiteral("changes"), changes);
    report.insert(QStringLiteral("movedFiles"), moved.moved);
    report.insert(QStringLiteral("stayed"), stayed);
    report.insert(QStringLiteral("leftDeleted"), leftDeleted);
    return report;
}

} // namespace velmora::host
