/*
 * Runs the SQL behind a catalog's record rows and keeps lists of record and category ids in memory
 * beside it. A change to an existing record opens a Change, journals what is about to alter, runs
 * its statement and commits last; addRecord journals after its INSERT, because there is no id
 * before it. Field reads and writes treat a row marked deleted like one that is gone. The id lists
 * are not queried afresh on each read: addRecord and deleteRecord adjust the current set
 * themselves once their commit is through, and revision counters rise when a list is replaced.
 */
#include "catalogstore.h"

#include "assetpath.h"
#include "database.h"
#include "hosterrors.h"
#include "thumbnail.h"

#include <QDateTime>

#include <algorithm>

// Records with their fields, thumbnails and category assignments; the current record set and the
// selections that a catalog window holds in memory.
namespace velmora::host {

using automation::Error;

namespace {

// Always UTC and of one width, so two of these texts compare in time order as plain strings.
QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

} // namespace

// --- records ---

void CatalogStore::loadCurrentRecords()
{
    m_current.clear();
    Query q(db(), "SELECT id FROM records WHERE deleted = 0 ORDER BY id");
    while (q.next())
        m_current.push_back(q.int64(0));
    // From here on addRecord appends new ids to the set, until setCurrentRecords replaces it with
    // a chosen one.
    m_currentIsAll = true;
    ++m_dataRevision;
    ++m_currentSetRevision;
}

// The row, its thumbnail and its categories go under one outer Change; setThumbnail and
// addRecordCategory open their own inside it. An unknown category raises before the outer commit
// is reached, and the current set and the log are then left untouched.
qint64 CatalogStore::addRecord(const NewRecord& r)
{
    qint64 id = 0;
    {
        Change change(*this);
        Query q(db(),
            "INSERT INTO records(name, asset, asset_key, mac_file_type, asset_modified, notes, status_id, added) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        // A record the host makes names its file the one way: E:\\a.png is E:\a.png.
        const QString asset = normalizedAsset(r.asset);
        q.bind(1, r.name).bind(2, asset).bind(3, assetKey(asset)).bind(4, r.macFileType);
        // A missing date is stored as NULL, which assetModified() gives back as nullopt.
        if (r.assetModified)
            q.bind(5, *r.assetModified);
        else
            q.bindNull(5);
        q.bind(6, r.notes).bind(7, r.statusId).bind(8, nowText());
        q.run();
        // Taken straight after the INSERT: the category assignments below insert rows too and
        // would move the last row id on.
        id = db().lastInsertId();
        journalMade(Made::Record, id);
        if (!r.thumbnail.isNull())
            setThumbnail(id, r.thumbnail, r.optimizedThumbnail);
        for (qint64 category : r.categoryIds)
            addRecordCategory(id, category);
        change.commit();
    }
    // A set chosen through setCurrentRecords does not grow by itself; the new record joins it only
    // when the caller puts it there.
    if (m_currentIsAll)
        m_current.push_back(id);
    log(QStringLiteral("Added record %1: %2").arg(id).arg(r.asset.isEmpty() ? r.name : r.asset));
    return id;
}

// False both for a row marked deleted and for an id with no row; isMarkedDeleted() tells the two
// apart.
bool CatalogStore::isLive(qint64 recordId) const
{
    Query q(db(), "SELECT 1 FROM records WHERE id = ?1 AND deleted = 0");
    q.bind(1, recordId);
    return q.next();
}

bool CatalogStore::isMarkedDeleted(qint64 recordId) const
{
    Query q(db(), "SELECT 1 FROM records WHERE id = ?1 AND deleted = 1");
    q.bind(1, recordId);
    return q.next();
}

// The guard the writers call first. Readers that select with deleted = 0 call it only after
// finding no row, so the usual read costs one query; an id that never existed raises the same
// RecordDeleted.
void CatalogStore::requireLive(qint64 recordId) const
{
    if (!isLive(recordId))
        throw Error(herr::RecordDeleted,
            QStringLiteral("The record %1 is not in the catalog %2 (it was deleted)").arg(recordId).arg(name()));
}

QString CatalogStore::text(qint64 recordId, Field field) const
{
    // From memory while nothing was committed to the file since the record was read, by this host or
    // another; a read inside a transaction of ours (a batch) goes to the file, which may hold what is not
    // committed yet. The stamp is taken before the read, so a commit that slips in between lets go of it.
    Database& d = db();
    const std::optional<Database::CommitStamp> stamp = d.inTransaction() ? std::nullopt : d.commitStamp();
    if (stamp) {
        // One commit anywhere in the file drops the texts of every record, not just those of the
        // record it changed.
        if (!m_texts.valid || m_texts.stamp != *stamp) {
            m_texts.rows.clear();
            m_texts.stamp = *stamp;
            m_texts.valid = true;
        }
        // A hit needs no check that the record is live: deleting it would have been a commit, and
        // the stamp would no longer match.
        const auto it = m_texts.rows.constFind(recordId);
        if (it != m_texts.rows.cend())
            return (*it)[std::size_t(field)];
        // Reads the four texts at once, so asking for the name and then the notes of a record
        // takes one query. The column order must follow the values of Field, which index the row.
        Query q(d, "SELECT name, asset, notes, mac_file_type FROM records WHERE id = ?1 AND deleted = 0");
        q.bind(1, recordId);
        if (!q.next())
            requireLive(recordId);
        std::array<QString, 4> row { q.text(0), q.text(1), q.text(2), q.text(3) };
        constexpr qsizetype kMaxCachedRecords = 4096;
        // The cache is emptied whole rather than trimmed. A walk over 10000 uncached records
        // empties it at the 4097th and again at the 8193rd.
        if (m_texts.rows.size() >= kMaxCachedRecords)
            m_texts.rows.clear();
        // Copied out before the row is moved into the cache.
        const QString value = row[std::size_t(field)];
        m_texts.rows.insert(recordId, std::move(row));
        return value;
    }
    // One statement per field, each prepared once: a walk over the catalog reads one field per call.
    const char* sql = nullptr;
    switch (field) {
    case Field::Name:
        sql = "SELECT name FROM records WHERE id = ?1 AND deleted = 0";
        break;
    case Field::Asset:
        sql = "SELECT asset FROM records WHERE id = ?1 AND deleted = 0";
        break;
    case Field::Notes:
        sql = "SELECT notes FROM records WHERE id = ?1 AND deleted = 0";
        break;
    case Field::MacFileType:
        sql = "SELECT mac_file_type FROM records WHERE id = ?1 AND deleted = 0";
        break;
    }
    Query q(db(), sql);
    q.bind(1, recordId);
    if (!q.next())
        requireLive(recordId);
    return q.text(0);
}

// Changes one text field. Unlike addRecord, it does not normalize an asset's text, but it rewrites
// asset_key with it; the two must change together, or recordsWithAsset() would look the record up
// under its former file.
void CatalogStore::setText(qint64 recordId, Field field, const QString& value)
{
    requireLive(recordId);
    Change change(*this);
    // Journaled before the UPDATE, while the row still holds its old values.
    journalRecordFields(recordId);
    switch (field) {
    case Field::Name:
        Query(db(), "UPDATE records SET name = ?2 WHERE id = ?1").bind(1, recordId).bind(2, value).run();
        break;
    case Field::Notes:
        Query(db(), "UPDATE records SET notes = ?2 WHERE id = ?1").bind(1, recordId).bind(2, value).run();
        break;
    case Field::MacFileType:
        Query(db(), "UPDATE records SET mac_file_type = ?2 WHERE id = ?1").bind(1, recordId).bind(2, value).run();
        break;
    case Field::Asset:
        // The text stays as the caller wrote it (a tool reads back what it wrote); its key is the one file.
        Query(db(), "UPDATE records SET asset = ?2, asset_key = ?3 WHERE id = ?1")
            .bind(1, recordId)
            .bind(2, value)
            .bind(3, assetKey(value))
            .run();
        break;
    }
    change.commit();
    if (field == Field::Asset)
        log(QStringLiteral("Record %1: asset %2").arg(recordId).arg(value));
}

// nullopt means a live record without a date; a deleted or unknown record raises instead.
std::optional<double> CatalogStore::assetModified(qint64 recordId) const
{
    Query q(db(), "SELECT asset_modified FROM records WHERE id = ?1 AND deleted = 0");
    q.bind(1, recordId);
    if (!q.next())
        requireLive(recordId);
    if (q.isNull(0))
        return std::nullopt;
    return q.real(0);
}

void CatalogStore::setAssetModified(qint64 recordId, std::optional<double> date)
{
    requireLive(recordId);
    Change change(*this);
    journalRecordFields(recordId);
    Query q(db(), "UPDATE records SET asset_modified = ?2 WHERE id = ?1");
    q.bind(1, recordId);
    if (date)
        q.bind(2, *date);
    else
        q.bindNull(2);
    q.run();
    change.commit();
}

std::optional<qint64> CatalogStore::status(qint64 recordId) const
{
    Query q(db(), "SELECT status_id FROM records WHERE id = ?1 AND deleted = 0");
    q.bind(1, recordId);
    if (!q.next())
        requireLive(recordId);
    if (q.isNull(0))
        return std::nullopt;
    return q.int64(0);
}

// An empty statusId takes the status away. The status is checked before the Change opens, so an
// unknown one leaves nothing journaled or written.
void CatalogStore::setStatus(qint64 recordId, std::optional<qint64> statusId)
{
    requireLive(recordId);
    if (statusId)
        requireStatus(*statusId);
    Change change(*this);
    journalRecordFields(recordId);
    Query(db(), "UPDATE records SET status_id = ?2 WHERE id = ?1").bind(1, recordId).bind(2, statusId).run();
    change.commit();
    log(QStringLiteral("Record %1: status %2").arg(recordId).arg(statusId ? statusName(*statusId) : QString()));
}

// A live record without a thumbnail gives a null image; a deleted one raises.
QImage CatalogStore::thumbnail(qint64 recordId) const
{
    requireLive(recordId);
    Query q(db(), "SELECT image FROM thumbnails WHERE record_id = ?1");
    q.bind(1, recordId);
    if (!q.next())
        return {};
    return decodeThumbnail(q.blob(0));
}

// Does not raise for a deleted record, unlike thumbnail(): the join leaves it out, and the answer
// is nullopt as for a record with no thumbnail.
std::optional<quint64> CatalogStore::thumbnailHash(qint64 recordId) const
{
    Query q(db(),
        "SELECT t.phash FROM thumbnails t JOIN records r ON r.id = t.record_id "
        "WHERE t.record_id = ?1 AND r.deleted = 0");
    q.bind(1, recordId);
    if (!q.next())
        return std::nullopt;
    // The column is a signed 64-bit integer, so a hash with its top bit set is stored as a
    // negative number; the cast here undoes the one in setThumbnail and returns the same bits.
    return quint64(q.int64(0));
}

// A null image removes the stored thumbnail, so callers need not tell the two cases apart.
void CatalogStore::setThumbnail(qint64 recordId, const QImage& thumbnail, bool optimized)
{
    requireLive(recordId);
    if (thumbnail.isNull()) {
        clearThumbnail(recordId);
        return;
    }
    const QByteArray bytes = encodeThumbnail(thumbnail, optimized);
    // The hash of what is stored, so that a stored JPEG and its hash agree.
    const quint64 hash = perceptualHash(decodeThumbnail(bytes));
    Change change(*this);
    journalThumbnail(recordId);
    // Replaces the image and hash of an existing row in place, so a record keeps a single
    // thumbnail row. The conflict clause needs record_id to be unique in the table.
    Query(db(),
        "INSERT INTO thumbnails(record_id, image, phash) VALUES(?1, ?2, ?3) "
        "ON CONFLICT(record_id) DO UPDATE SET image = excluded.image, phash = excluded.phash")
        .bind(1, recordId)
        .bindBlob(2, bytes)
        .bind(3, qint64(hash))
        .run();
    change.commit();
}

// Does not check that the record is live; setThumbnail has done so before it calls here.
void CatalogStore::clearThumbnail(qint64 recordId)
{
    Change change(*this);
    journalThumbnail(recordId);
    Query(db(), "DELETE FROM thumbnails WHERE record_id = ?1").bind(1, recordId).run();
    change.commit();
}

void CatalogStore::deleteRecord(qint64 recordId)
{
    requireLive(recordId);
    {
        Change change(*this);
        // Keeping deleted records only sets the mark: the row stays and isMarkedDeleted() finds
        // it. Otherwise the row goes, and it has to be journaled while it is still there.
        if (keepDeletedRecords()) {
            journalRecordFields(recordId);
            Query(db(), "UPDATE records SET deleted = 1 WHERE id = ?1").bind(1, recordId).run();
        } else {
            journalRecordRemoved(recordId);
            Query(db(), "DELETE FROM records WHERE id = ?1").bind(1, recordId).run();
        }
        change.commit();
    }
    // Only the current set lets go of the id. The selection keeps it, and recordJson() then
    // reports a removed record as deleted and still selected.
    std::erase(m_current, recordId);
    log(QStringLiteral("Deleted record %1%2")
            .arg(recordId)
            .arg(keepDeletedRecords() ? QStringLiteral(" (kept)") : QString()));
}

// In the order the categories were assigned, not by name or category id.
QList<qint64> CatalogStore::recordCategories(qint64 recordId) const
{
    requireLive(recordId);
    QList<qint64> out;
    Query q(db(), "SELECT category_id FROM record_categories WHERE record_id = ?1 ORDER BY id");
    q.bind(1, recordId);
    while (q.next())
        out << q.int64(0);
    return out;
}

void CatalogStore::addRecordCategory(qint64 recordId, qint64 categoryId)
{
    requireLive(recordId);
    requireCategory(categoryId);
    // A category the record has already is no change, and no change writes nothing: the insert alone
    // would still touch the assignments' AUTOINCREMENT sequence and commit.
    Query has(db(), "SELECT 1 FROM record_categories WHERE record_id = ?1 AND category_id = ?2");
    has.bind(1, recordId).bind(2, categoryId);
    if (has.next())
        return;
    Change change(*this);
    // The last argument tells the journal the direction: true for an assignment made, false for
    // one taken away.
    journalAssignment(recordId, categoryId, true);
    Query(db(), "INSERT INTO record_categories(record_id, category_id) VALUES(?1, ?2)")
        .bind(1, recordId)
        .bind(2, categoryId)
        .run();
    change.commit();
}

void CatalogStore::removeRecordCategory(qint64 recordId, qint64 categoryId)
{
    requireLive(recordId);
    Change change(*this);
    journalAssignment(recordId, categoryId, false);
    Query(db(), "DELETE FROM record_categories WHERE record_id = ?1 AND category_id = ?2")
        .bind(1, recordId)
        .bind(2, categoryId)
        .run();
    change.commit();
}

// Compares keys, not texts, so a record is found even when its asset was written in another
// spelling of the same path. Several ids come back when a file was cataloged more than once,
// lowest first.
QList<qint64> CatalogStore::recordsWithAsset(const QString& asset) const
{
    QList<qint64> out;
    Query q(db(), "SELECT id FROM records WHERE asset_key = ?1 AND deleted = 0 ORDER BY id");
    q.bind(1, assetKey(asset));
    while (q.next())
        out << q.int64(0);
    return out;
}

qint64 CatalogStore::liveRecordCount() const
{
    return db().scalar("SELECT count(*) FROM records WHERE deleted = 0");
}

// --- current record set and selections ---

const std::vector<qint64>& CatalogStore::currentRecords() const
{
    db();
    // A reference to the live list: adding or deleting a record can change it, so a caller that
    // deletes while walking it must walk a copy.
    return m_current;
}

// Takes the ids as given: order and duplicates stay, and none is checked against the records
// table.
void CatalogStore::setCurrentRecords(std::vector<qint64> ids)
{
    db();
    m_current = std::move(ids);
    m_currentIsAll = false;
    ++m_dataRevision;
    ++m_currentSetRevision;
}

void CatalogStore::showAllRecords()
{
    loadCurrentRecords();
}

const std::vector<qint64>& CatalogStore::selectedRecords() const
{
    db();
    return m_selectedRecords;
}

// Shares its revision counter with setSelectedCategories, so a change of the counter does not say
// which selection moved.
void CatalogStore::setSelectedRecords(std::vector<qint64> ids)
{
    db();
    m_selectedRecords = std::move(ids);
    ++m_selectionRevision;
}

const std::vector<qint64>& CatalogStore::selectedCategories() const
{
    db();
    return m_selectedCategories;
}

void CatalogStore::setSelectedCategories(std::vector<qint64> ids)
{
    db();
    m_selectedCategories = std::move(ids);
    ++m_selectionRevision;
}

// Searches the list from the front, so the cost grows with the selection. It looks at memory alone
// and also answers true for a selected record that has since been deleted.
bool CatalogStore::isSelected(qint64 recordId) const
{
    return std::find(m_selectedRecords.begin(), m_selectedRecords.end(), recordId) != m_selectedRecords.end();
}

} // namespace velmora::host
