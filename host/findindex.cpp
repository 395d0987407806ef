/*
 * Keeps a case-folded, in-memory copy of the live records for searching and brings it up to date
 * on demand. SQLite's update hook notes the ids of touched rows; refresh() then either re-reads
 * those ids or loads everything, and the searches work on what the last refresh left. Rows stay in
 * ascending id order, which the binary searches and the ascending results rely on. Status names
 * are held apart from the rows, so renaming a status needs no record to be read again.
 */
#include "findindex.h"

#include "assetpath.h"
#include "database.h"
#include "thumbnail.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace velmora::host {

namespace {

// Past this many touched records one full read is quicker than reading each of them.
constexpr std::size_t kRereadLimit = 2000;

// The column order is what fill() reads by number, here and in kOneRow. The left join keeps
// records without a thumbnail, with a null hash, and the order by id gives m_rows its sorting.
const char* const kAllRows
    = "SELECT r.id, r.name, r.asset, r.notes, r.mac_file_type, r.status_id, t.phash FROM records r "
      "LEFT JOIN thumbnails t ON t.record_id = r.id WHERE r.deleted = 0 ORDER BY r.id";
const char* const kOneRow
    = "SELECT r.id, r.name, r.asset, r.notes, r.mac_file_type, r.status_id, t.phash FROM records r "
      "LEFT JOIN thumbnails t ON t.record_id = r.id WHERE r.deleted = 0 AND r.id = ?1";

} // namespace

FindIndex::FindIndex(Database& db)
    : m_db(db)
{
    sqlite3_update_hook(m_db.handle(), &FindIndex::onUpdate, this);
}

FindIndex::~FindIndex()
{
    // The hook holds a pointer to this index, so it is taken off before the index goes; the
    // database must still be open then.
    sqlite3_update_hook(m_db.handle(), nullptr, nullptr);
}

// Runs inside SQLite's write: only notes what changed; the rows are read at the next refresh.
void FindIndex::onUpdate(void* self, int, const char*, const char* table, long long rowid)
{
    auto* index = static_cast<FindIndex*>(self);
    if (std::strcmp(table, "categories") == 0 || std::strcmp(table, "record_categories") == 0)
        ++index->m_categoryChanges;
    // Before the first load there is nothing to patch: that load reads every live row anyway.
    if (!index->m_loaded)
        return;
    // A thumbnail's row id is its record's id.
    if (std::strcmp(table, "records") == 0 || std::strcmp(table, "thumbnails") == 0)
        index->m_dirtyRecords.insert(rowid);
    else if (std::strcmp(table, "status_values") == 0)
        index->m_statusDirty = true;
}

qint64 FindIndex::dataVersion() const
{
    return m_db.scalar("PRAGMA data_version");
}

void FindIndex::refresh()
{
    // data_version moves only when another connection committed to the file.
    if (!m_loaded || dataVersion() != m_dataVersion || m_dirtyRecords.size() > kRereadLimit) {
        loadAll();
        return;
    }
    if (m_statusDirty)
        loadStatusNames();
    if (m_dirtyRecords.empty())
        return;
    std::vector<qint64> dirty(m_dirtyRecords.begin(), m_dirtyRecords.end());
    m_dirtyRecords.clear();
    // In ascending order, new records with the highest ids go to the end of m_rows one after
    // another, with no rows to shift.
    std::sort(dirty.begin(), dirty.end());
    for (qint64 id : dirty)
        reread(id);
}

namespace {

template <class Row> void fill(Row& row, const Query& q)
{
    row.id = q.int64(0);
    row.name = foldText(q.text(1));
    const QString asset = q.text(2);
    row.asset = foldText(asset);
    const AssetPathParts parts = splitAssetPath(asset);
    row.volume = foldText(parts.volume);
    row.folder = foldText(parts.folder);
    row.fileName = foldText(parts.fileName);
    row.notes = foldText(q.text(3));
    row.type = foldText(q.text(4));
    row.statusId = q.isNull(5) ? std::nullopt : std::optional<qint64>(q.int64(5));
    // SQLite integers are signed; the cast keeps all 64 bits of the hash, whose top bit may be
    // set.
    row.hash = q.isNull(6) ? std::nullopt : std::optional<quint64>(quint64(q.int64(6)));
}

} // namespace

void FindIndex::loadAll()
{
    m_rows.clear();
    m_dirtyRecords.clear();
    Query q(m_db, kAllRows);
    while (q.next()) {
        Row row;
        fill(row, q);
        m_rows.push_back(std::move(row));
    }
    loadStatusNames();
    m_dataVersion = dataVersion();
    m_loaded = true;
    ++m_fullLoads;
}

void FindIndex::loadStatusNames()
{
    m_statusNames.clear();
    Query q(m_db, "SELECT id, name FROM status_values");
    while (q.next())
        m_statusNames.insert(q.int64(0), foldText(q.text(1)));
    m_statusDirty = false;
}

// Handles a change, an insertion and a removal alike by comparing what memory holds with what the
// query finds. With rows 2, 5, 9 and id 7, the lower bound is row 9, and inserting before it keeps
// the order.
void FindIndex::reread(qint64 id)
{
    const auto at = std::lower_bound(
        m_rows.begin(), m_rows.end(), id, [](const Row& row, qint64 wanted) { return row.id < wanted; });
    const bool present = at != m_rows.end() && at->id == id;
    Query q(m_db, kOneRow);
    q.bind(1, id);
    if (!q.next()) {
        // Deleted, marked deleted, or added and rolled back.
        if (present)
            m_rows.erase(at);
        return;
    }
    if (present) {
        fill(*at, q);
    } else {
        Row row;
        fill(row, q);
        m_rows.insert(at, std::move(row));
    }
}

const FindIndex::Row* FindIndex::find(qint64 id) const
{
    const auto at = std::lower_bound(
        m_rows.begin(), m_rows.end(), id, [](const Row& row, qint64 wanted) { return row.id < wanted; });
    return at != m_rows.end() && at->id == id ? &*at : nullptr;
}

const QString& FindIndex::text(const Row& row, Column column) const
{
    switch (column) {
    case Column::Name:
        return row.name;
    case Column::Asset:
        return row.asset;
    case Column::Volume:
        return row.volume;
    case Column::Folder:
        return row.folder;
    case Column::FileName:
        return row.fileName;
    case Column::Notes:
        return row.notes;
    case Column::Type:
        return row.type;
    case Column::Status: {
        // A record with no status, or with one that has no name here, compares as empty text, so
        // "is not" with some status name matches it.
        if (!row.statusId)
            return m_empty;
        const auto it = m_statusNames.constFind(*row.statusId);
        return it == m_statusNames.cend() ? m_empty : *it;
    }
    }
    return m_empty;
}

// The result refers into the index, so the next refresh() may invalidate it; copy it to keep it
// longer.
const QString& FindIndex::folded(qint64 id, Column column) const
{
    const Row* row = find(id);
    return row ? text(*row, column) : m_empty;
}

std::vector<qint64> FindIndex::liveIds() const
{
    std::vector<qint64> ids;
    ids.reserve(m_rows.size());
    for (const Row& row : m_rows)
        ids.push_back(row.id);
    return ids;
}

std::optional<quint64> FindIndex::hashOf(qint64 id) const
{
    const Row* row = find(id);
    return row ? row->hash : std::nullopt;
}

std::vector<qint64> FindIndex::similarToAny(const std::vector<quint64>& hashes, int threshold) const
{
    std::vector<quint64> wanted = hashes;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<qint64> ids;
    if (wanted.empty())
        return ids;
    for (const Row& row : m_rows) {
        if (!row.hash)
            continue;
        const quint64 hash = *row.hash;
        for (quint64 other : wanted) {
            // The distance is the number of differing bits: 1011 and 0001 differ in 1010, so 2,
            // which matches at a threshold of 2 or more. The first hit ends the inner loop, so an
            // id is added once.
            if (std::popcount(hash ^ other) <= threshold) {
                ids.push_back(row.id);
                break;
            }
        }
    }
    return ids;
}

} // namespace velmora::host
