#include "findindex.h"

#include "assetpath.h"
#include "database.h"
#include "thumbnail.h"

#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace velmora::host {

namespace {

// Past this many touched records one full read is quicker than reading each of them.
constexpr std::size_t kRereadLimit = 2000;

const char* const kAllRows
    = "SELECT r.id, r.name, r.asset, r.notes, r.mac_file_type, r.status_id, t.phash FROM records r "
      "LEFT JOIN thumbnails t ON t.record_id = r.id WHERE r.deleted = 0 ORDER BY r.id";
// A slice: what one turn of the event loop reads while the index is read a slice at a time; about 10 ms.
constexpr int kSliceRecords = 4000;
const char* const kSliceRows
    = "SELECT r.id, r.name, r.asset, r.notes, r.mac_file_type, r.status_id, t.phash FROM records r "
      "LEFT JOIN thumbnails t ON t.record_id = r.id WHERE r.deleted = 0 AND r.id > ?1 ORDER BY r.id LIMIT ?2";
const char* const kOneRow
    = "SELECT r.id, r.name, r.asset, r.notes, r.mac_file_type, r.status_id, t.phash FROM records r "
      "LEFT JOIN thumbnails t ON t.record_id = r.id WHERE r.deleted = 0 AND r.id = ?1";

} // namespace

namespace {

template <class Fields> qint64 fill(Fields& f, const Query& q)
{
    f.texts[int(FindIndex::Column::Name)] = foldText(q.text(1));
    const QString asset = q.text(2);
    f.texts[int(FindIndex::Column::Asset)] = foldText(asset);
    const AssetPathParts parts = splitAssetPath(asset);
    f.texts[int(FindIndex::Column::Volume)] = foldText(parts.volume);
    f.texts[int(FindIndex::Column::Folder)] = foldText(parts.folder);
    f.texts[int(FindIndex::Column::FileName)] = foldText(parts.fileName);
    f.texts[int(FindIndex::Column::Notes)] = foldText(q.text(3));
    f.texts[int(FindIndex::Column::Type)] = foldText(q.text(4));
    f.statusId = q.isNull(5) ? qint64(-1) : q.int64(5);
    f.hasHash = !q.isNull(6);
    f.hash = f.hasHash ? quint64(q.int64(6)) : 0;
    return q.int64(0);
}

} // namespace

FindIndex::FindIndex(Database& db)
    : m_db(db)
{
    sqlite3_update_hook(m_db.handle(), &FindIndex::onUpdate, this);
}

FindIndex::~FindIndex()
{
    m_sliceTimer.reset();
    sqlite3_update_hook(m_db.handle(), nullptr, nullptr);
}

// Runs inside SQLite's write: only notes what changed; the rows are read at the next refresh.
void FindIndex::onUpdate(void* self, int, const char*, const char* table, long long rowid)
{
    auto* index = static_cast<FindIndex*>(self);
    if (std::strcmp(table, "categories") == 0 || std::strcmp(table, "record_categories") == 0)
        ++index->m_categoryChanges;
    if (!index->m_loaded && !index->m_slicing)
        return;
    // A thumbnail's row id is its record's id. While slices are read, a record past them is read as it is
    // when its slice comes; one already read must be read again.
    if (std::strcmp(table, "records") == 0 || std::strcmp(table, "thumbnails") == 0) {
        if (!index->m_slicing || rowid <= index->m_slicedUpTo)
            index->m_dirtyRecords.insert(rowid);
    } else if (std::strcmp(table, "status_values") == 0)
        index->m_statusDirty = true;
}

qint64 FindIndex::dataVersion() const
{
    return m_db.scalar("PRAGMA data_version");
}

void FindIndex::loadInSlices()
{
    if (m_loaded || m_slicing)
        return;
    clearRows();
    m_dirtyRecords.clear();
    m_slicing = true;
    m_slicedUpTo = 0;
    m_slicingVersion = dataVersion();
    m_sliceTimer = std::make_unique<QTimer>();
    m_sliceTimer->setInterval(0);
    QObject::connect(m_sliceTimer.get(), &QTimer::timeout, [this] {
        try {
            if (loadSlice())
                finishLoading();
        } catch (const std::exception& e) {
            // The file went away or broke: the next find reads it (and says what is wrong) itself.
            qWarning("velmora: reading the find index: %s", e.what());
            m_slicing = false;
            m_sliceTimer->stop();
            clearRows();
            // Whoever waits reads the index itself, and hears what is wrong.
            std::vector<std::function<void()>> waiting = std::move(m_whenLoaded);
            m_whenLoaded.clear();
            for (const auto& then : waiting)
                then();
        }
    });
    m_sliceTimer->start();
}

bool FindIndex::loadSlice()
{
    Query q(m_db, kSliceRows);
    q.bind(1, m_slicedUpTo).bind(2, kSliceRecords);
    Fields fields;
    int read = 0;
    while (q.next()) {
        const qint64 id = fill(fields, q);
        // Past what the slices read already: a record a change brought back lower down is read again
        // at the next refresh, as it is dirty.
        if (m_ids.empty() || id > m_ids.back())
            append(id, fields);
        m_slicedUpTo = id;
        ++read;
    }
    return read < kSliceRecords;
}

void FindIndex::finishLoading()
{
    m_slicing = false;
    if (m_sliceTimer)
        m_sliceTimer->stop();
    // Another connection committed while the slices were read: what they hold may be of two moments.
    if (dataVersion() != m_slicingVersion) {
        loadAll();
    } else {
        for (TextColumn& c : m_texts)
            c.chars.squeeze();
        loadStatusNames();
        m_dataVersion = m_slicingVersion;
        m_loaded = true;
        ++m_fullLoads;
    }
    std::vector<std::function<void()>> waiting = std::move(m_whenLoaded);
    m_whenLoaded.clear();
    for (const auto& then : waiting)
        then();
}

void FindIndex::whenLoaded(std::function<void()> then)
{
    if (m_loaded) {
        then();
        return;
    }
    m_whenLoaded.push_back(std::move(then));
    if (!m_slicing)
        loadInSlices();
}

void FindIndex::refresh()
{
    if (m_slicing) {
        while (!loadSlice()) { }
        finishLoading();
    }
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
    std::sort(dirty.begin(), dirty.end());
    for (qint64 id : dirty)
        reread(id);
}

namespace {

// Past this share of characters that no record points at any more, a column's buffer is made anew.
constexpr qsizetype kMinCompactChars = 1 << 16;

} // namespace

void FindIndex::clearRows()
{
    m_ids.clear();
    for (TextColumn& c : m_texts) {
        c.chars.clear();
        c.spans.clear();
        c.live = 0;
    }
    m_statusIds.clear();
    m_hashes.clear();
    m_hashed.clear();
}

FindIndex::Span FindIndex::store(TextColumn& column, const QString& text)
{
    const Span span { quint32(column.chars.size()), quint32(text.size()) };
    column.chars.append(text);
    column.live += text.size();
    return span;
}

void FindIndex::compact(TextColumn& column)
{
    const qsizetype garbage = column.chars.size() - column.live;
    if (garbage < kMinCompactChars || garbage < column.live)
        return;
    QString chars;
    chars.reserve(column.live);
    for (Span& span : column.spans) {
        const quint32 start = quint32(chars.size());
        chars.append(QStringView(column.chars.constData() + span.start, qsizetype(span.length)));
        span.start = start;
    }
    column.chars = std::move(chars);
}

void FindIndex::append(qint64 id, const Fields& fields)
{
    m_ids.push_back(id);
    for (int i = 0; i < kTextColumns; ++i)
        m_texts[i].spans.push_back(store(m_texts[i], fields.texts[i]));
    m_statusIds.push_back(fields.statusId);
    m_hashes.push_back(fields.hasHash ? fields.hash : kNoHash);
    m_hashed.push_back(fields.hasHash);
}

void FindIndex::put(std::size_t at, const Fields& fields)
{
    for (int i = 0; i < kTextColumns; ++i) {
        TextColumn& c = m_texts[i];
        Span& span = c.spans[at];
        c.live -= span.length;
        const QString& text = fields.texts[i];
        if (QStringView(c.chars.constData() + span.start, qsizetype(span.length)) == text) {
            c.live += span.length; // unchanged: it stays where it is
            continue;
        }
        span = store(c, text);
        compact(c);
    }
    m_statusIds[at] = fields.statusId;
    m_hashes[at] = fields.hasHash ? fields.hash : kNoHash;
    m_hashed[at] = fields.hasHash;
}

void FindIndex::insertAt(std::size_t at, qint64 id, const Fields& fields)
{
    m_ids.insert(m_ids.begin() + qsizetype(at), id);
    for (int i = 0; i < kTextColumns; ++i)
        m_texts[i].spans.insert(m_texts[i].spans.begin() + qsizetype(at), store(m_texts[i], fields.texts[i]));
    m_statusIds.insert(m_statusIds.begin() + qsizetype(at), fields.statusId);
    m_hashes.insert(m_hashes.begin() + qsizetype(at), fields.hasHash ? fields.hash : kNoHash);
    m_hashed.insert(m_hashed.begin() + qsizetype(at), fields.hasHash);
}

void FindIndex::eraseAt(std::size_t at)
{
    m_ids.erase(m_ids.begin() + qsizetype(at));
    for (TextColumn& c : m_texts) {
        c.live -= c.spans[at].length;
        c.spans.erase(c.spans.begin() + qsizetype(at));
        compact(c);
    }
    m_statusIds.erase(m_statusIds.begin() + qsizetype(at));
    m_hashes.erase(m_hashes.begin() + qsizetype(at));
    m_hashed.erase(m_hashed.begin() + qsizetype(at));
}

void FindIndex::loadAll()
{
    clearRows();
    m_dirtyRecords.clear();
    Query q(m_db, kAllRows);
    Fields fields;
    while (q.next()) {
        const qint64 id = fill(fields, q);
        append(id, fields);
    }
    for (TextColumn& c : m_texts)
        c.chars.squeeze();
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

void FindIndex::reread(qint64 id)
{
    const auto at = std::lower_bound(m_ids.begin(), m_ids.end(), id);
    const std::size_t index = std::size_t(at - m_ids.begin());
    const bool present = at != m_ids.end() && *at == id;
    Query q(m_db, kOneRow);
    q.bind(1, id);
    if (!q.next()) {
        // Deleted, marked deleted, or added and rolled back.
        if (present)
            eraseAt(index);
        return;
    }
    Fields fields;
    fill(fields, q);
    if (present)
        put(index, fields);
    else if (index == m_ids.size())
        append(id, fields);
    else
        insertAt(index, id, fields);
}

qsizetype FindIndex::position(qint64 id) const
{
    const auto at = std::lower_bound(m_ids.begin(), m_ids.end(), id);
    return at != m_ids.end() && *at == id ? qsizetype(at - m_ids.begin()) : -1;
}

QStringView FindIndex::statusText(qint64 statusId) const
{
    if (statusId == kNoStatus)
        return {};
    const auto it = m_statusNames.constFind(statusId);
    return it == m_statusNames.cend() ? QStringView() : QStringView(*it);
}

QStringView FindIndex::textAt(std::size_t at, Column column) const
{
    if (column == Column::Status)
        return statusText(m_statusIds[at]);
    const TextColumn& c = m_texts[std::size_t(column)];
    return QStringView(c.chars.constData() + c.spans[at].start, qsizetype(c.spans[at].length));
}

QString FindIndex::folded(qint64 id, Column column) const
{
    const qsizetype at = position(id);
    return at < 0 ? QString() : textAt(std::size_t(at), column).toString();
}

std::vector<qint64> FindIndex::liveIds() const
{
    return m_ids;
}

std::optional<quint64> FindIndex::hashOf(qint64 id) const
{
    const qsizetype at = position(id);
    if (at < 0 || !m_hashed[std::size_t(at)])
        return std::nullopt;
    return m_hashes[std::size_t(at)];
}

namespace {

// The records whose hash lies within `threshold` bits of one of `wanted`, in order. Where the processor
// counts bits in one instruction the pass uses it: the portable count takes a dozen.
template <class Found>
inline void scanNearPortable(
    const quint64* all, std::size_t count, const std::vector<quint64>& wanted, int threshold, Found&& found)
{
    for (std::size_t i = 0; i < count; ++i)
        for (quint64 other : wanted)
            if (std::popcount(all[i] ^ other) <= threshold) {
                found(i);
                break;
            }
}

#if defined(__x86_64__) && defined(__GNUC__)
template <class Found>
__attribute__((target("popcnt"))) void scanNearCounting(
    const quint64* all, std::size_t count, const std::vector<quint64>& wanted, int threshold, Found&& found)
{
    if (wanted.size() == 1) {
        const quint64 other = wanted.front();
        for (std::size_t i = 0; i < count; ++i)
            if (__builtin_popcountll(all[i] ^ other) <= threshold)
                found(i);
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        for (quint64 other : wanted)
            if (__builtin_popcountll(all[i] ^ other) <= threshold) {
                found(i);
                break;
            }
}
#endif

template <class Found>
void scanNear(const quint64* all, std::size_t count, const std::vector<quint64>& wanted, int threshold, Found&& found)
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool counts = __builtin_cpu_supports("popcnt");
    if (counts) {
        scanNearCounting(all, count, wanted, threshold, found);
        return;
    }
#endif
    scanNearPortable(all, count, wanted, threshold, found);
}

} // namespace

std::vector<qint64> FindIndex::similarToAny(const std::vector<quint64>& hashes, int threshold) const
{
    std::vector<quint64> wanted = hashes;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<qint64> ids;
    if (wanted.empty())
        return ids;
    // One pass over the hashes alone, eight bytes a record; the flags are looked at only for a hash that
    // matches the no-thumbnail value.
    scanNear(m_hashes.data(), m_hashes.size(), wanted, threshold, [&](std::size_t i) {
        if (m_hashes[i] != kNoHash || m_hashed[i])
            ids.push_back(m_ids[i]);
    });
    return ids;
}

} // namespace velmora::host
