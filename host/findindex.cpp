#include "findindex.h"

#include "assetpath.h"
#include "database.h"
#include "threadgate.h"

#include "automation/error.h"

#include <QStringMatcher>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>

namespace velmora::host {

namespace {

// Past this many touched records one full read is quicker than reading each of them.
constexpr std::size_t kRereadLimit = 2000;
// Past this many records that joined or left, the columns are made again in one pass rather than moved
// for each of them.
constexpr std::size_t kMostSingleMoves = 16;

const char* const kAllRows
    = "SELECT r.id, r.name, r.asset, r.notes, r.mac_file_type, r.status_id, t.phash FROM records r "
      "LEFT JOIN thumbnails t ON t.record_id = r.id WHERE r.deleted = 0 ORDER BY r.id";
const char* const kOneRow
    = "SELECT r.id, r.name, r.asset, r.notes, r.mac_file_type, r.status_id, t.phash FROM records r "
      "LEFT JOIN thumbnails t ON t.record_id = r.id WHERE r.deleted = 0 AND r.id = ?1";
const char* const kStatusNames = "SELECT id, name FROM status_values";

// Tests hold the reads of every index at once.
ThreadGate g_readGate;

} // namespace

void FindIndex::holdReads(bool hold)
{
    g_readGate.hold(hold);
}

int FindIndex::readsHeld()
{
    return g_readGate.held();
}

// One record as read, its texts folded and split.
struct FindIndex::Fields
{
    qint64 id = 0;
    std::array<QString, 7> texts; // Name .. Type
    std::optional<qint64> statusId;
    std::optional<quint64> hash;

    explicit Fields(const Query& q)
    {
        id = q.int64(0);
        texts[int(Column::Name)] = foldText(q.text(1));
        const QString asset = q.text(2);
        texts[int(Column::Asset)] = foldText(asset);
        const AssetPathParts parts = splitAssetPath(asset);
        texts[int(Column::Volume)] = foldText(parts.volume);
        texts[int(Column::Folder)] = foldText(parts.folder);
        texts[int(Column::FileName)] = foldText(parts.fileName);
        texts[int(Column::Notes)] = foldText(q.text(3));
        texts[int(Column::Type)] = foldText(q.text(4));
        statusId = q.isNull(5) ? std::nullopt : std::optional<qint64>(q.int64(5));
        hash = q.isNull(6) ? std::nullopt : std::optional<quint64>(quint64(q.int64(6)));
    }
};

// --- the columns ---

namespace {

void appendChars(std::vector<char16_t>& chars, QStringView text)
{
    if (chars.size() + std::size_t(text.size()) > std::numeric_limits<quint32>::max())
        throw automation::Error(automation::err::OutOfMemory,
            QStringLiteral("Find: the catalog's texts are too large to be held for finding"));
    const char16_t* from = text.utf16();
    chars.insert(chars.end(), from, from + text.size());
}

} // namespace

void FindIndex::Texts::append(QStringView text)
{
    begin.push_back(quint32(chars.size()));
    size.push_back(quint32(text.size()));
    appendChars(chars, text);
}

void FindIndex::Texts::set(std::size_t row, QStringView text)
{
    if (at(row) == text)
        return;
    if (std::size_t(text.size()) <= size[row]) {
        std::copy(text.utf16(), text.utf16() + text.size(), chars.begin() + begin[row]);
        if (std::size_t(text.size()) < size[row])
            ordered = false;
        size[row] = quint32(text.size());
        return;
    }
    // Longer: written after everything else. The row stays in order only if it is the last one and ends
    // the buffer.
    const bool last = row + 1 == begin.size() && begin[row] + size[row] == chars.size();
    if (last) {
        chars.resize(begin[row]);
    } else {
        ordered = false;
        begin[row] = quint32(chars.size());
    }
    size[row] = quint32(text.size());
    appendChars(chars, text);
}

void FindIndex::Texts::compact()
{
    if (ordered)
        return;
    std::vector<char16_t> out;
    std::size_t total = 0;
    for (quint32 n : size)
        total += n;
    out.reserve(total);
    for (std::size_t row = 0; row < begin.size(); ++row) {
        const quint32 at = quint32(out.size());
        out.insert(out.end(), chars.begin() + begin[row], chars.begin() + begin[row] + size[row]);
        begin[row] = at;
    }
    chars = std::move(out);
    ordered = true;
}

quint32 FindIndex::Columns::statusCode(std::optional<qint64> statusId)
{
    if (!statusId)
        return 0;
    const auto it = statusCodeOf.constFind(*statusId);
    if (it != statusCodeOf.cend())
        return *it;
    const quint32 code = quint32(statusIds.size());
    statusIds.push_back(*statusId);
    statusCodeOf.insert(*statusId, code);
    return code;
}

void FindIndex::Columns::append(const Fields& f)
{
    ids.push_back(f.id);
    for (std::size_t c = 0; c < texts.size(); ++c)
        texts[c].append(f.texts[c]);
    statusCodes.push_back(statusCode(f.statusId));
    hashes.push_back(f.hash.value_or(0));
    hasHash.push_back(f.hash ? 1 : 0);
}

void FindIndex::Columns::set(std::size_t row, const Fields& f)
{
    for (std::size_t c = 0; c < texts.size(); ++c)
        texts[c].set(row, f.texts[c]);
    statusCodes[row] = statusCode(f.statusId);
    hashes[row] = f.hash.value_or(0);
    hasHash[row] = f.hash ? 1 : 0;
}

// --- following the catalog ---

FindIndex::FindIndex(Database& db)
    : m_db(db)
{
    sqlite3_update_hook(m_db.handle(), &FindIndex::onUpdate, this);
    QObject::connect(
        &m_context, &FindIndexReadEnded::ended, &m_context,
        [this] {
            quint64 read = 0;
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                read = m_readEnded;
            }
            install(read);
        },
        Qt::QueuedConnection);
}

FindIndex::~FindIndex()
{
    sqlite3_update_hook(m_db.handle(), nullptr, nullptr);
    m_stop = true;
    if (m_reader.joinable())
        m_reader.join();
}

// Runs inside SQLite's write: only notes what changed; the rows are read at the next refresh.
void FindIndex::onUpdate(void* self, int, const char*, const char* table, long long rowid)
{
    auto* index = static_cast<FindIndex*>(self);
    if (std::strcmp(table, "categories") == 0 || std::strcmp(table, "record_categories") == 0)
        ++index->m_categoryChanges;
    // Before the first read nothing is held that could go stale; from the moment a read begins, what is
    // written beside it is read again once it is in.
    if (!index->m_loaded && !index->m_building)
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

bool FindIndex::dueForFullRead()
{
    // data_version moves only when another connection committed to the file.
    return !m_loaded || dataVersion() != m_dataVersion || m_dirtyRecords.size() > kRereadLimit;
}

bool FindIndex::ready()
{
    return !m_building && !dueForFullRead();
}

void FindIndex::buildInBackground()
{
    if (m_building || m_db.inTransaction() || !dueForFullRead())
        return;
    m_building = true;
    const quint64 number = ++m_readNumber;
    m_buildVersion = dataVersion();
    m_dirtyRecords.clear();
    m_statusDirty = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_read = false;
        m_readColumns.reset();
    }
    m_reader = std::thread([this, number, path = m_db.path()] {
        std::optional<Columns> columns;
        try {
            // A read transaction of its own: one snapshot of the file, whatever is committed meanwhile.
            Database db(path, Database::Mode::ReadOnly);
            db.run("BEGIN");
            Columns read;
            Query q(db, kAllRows);
            // The first row fixes the snapshot: what is committed from here on is the host's to read again.
            bool more = q.next();
            g_readGate.pass();
            for (; more && !m_stop.load(std::memory_order_relaxed); more = q.next())
                read.append(Fields(q));
            Query names(db, kStatusNames);
            while (names.next())
                read.statusNames.insert(names.int64(0), foldText(names.text(1)));
            db.run("COMMIT");
            if (!m_stop)
                columns = std::move(read);
        } catch (const automation::Error& e) {
            // Read again on the host's thread, where the same failure reaches whoever asked.
            qWarning("velmora: %s", qPrintable(e.description()));
        } catch (const std::exception& e) {
            qWarning("velmora: reading the catalog for Find: %s", e.what());
        }
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_readColumns = std::move(columns);
            m_read = true;
            m_readEnded = number;
        }
        m_readDone.notify_all();
        emit m_context.ended();
    });
}

void FindIndex::install(quint64 read)
{
    if (!m_building || read != m_readNumber)
        return; // taken in already, by a refresh() that waited for it
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_readDone.wait(lock, [this] { return m_read; });
    }
    m_reader.join();
    m_building = false;
    if (m_readColumns) {
        m_columns = std::move(*m_readColumns);
        m_readColumns.reset();
        m_loaded = true;
        m_dataVersion = m_buildVersion;
        ++m_fullLoads;
    } else {
        m_loaded = false;
    }
    std::vector<std::function<void()>> waiting = std::move(m_waiting);
    m_waiting.clear();
    for (const std::function<void()>& then : waiting)
        then();
}

void FindIndex::whenReady(std::function<void()> then)
{
    if (!m_building && dueForFullRead())
        buildInBackground();
    if (!m_building) {
        then();
        return;
    }
    m_waiting.push_back(std::move(then));
}

void FindIndex::refresh()
{
    if (m_building)
        install(m_readNumber);
    if (dueForFullRead()) {
        loadAll();
        return;
    }
    if (m_statusDirty)
        loadStatusNames();
    rereadDirty();
    for (Texts& texts : m_columns.texts)
        texts.compact();
}

void FindIndex::loadAll()
{
    Columns read;
    m_dirtyRecords.clear();
    {
        Query q(m_db, kAllRows);
        while (q.next())
            read.append(Fields(q));
    }
    m_columns = std::move(read);
    loadStatusNames();
    m_dataVersion = dataVersion();
    m_loaded = true;
    ++m_fullLoads;
}

void FindIndex::loadStatusNames()
{
    m_columns.statusNames.clear();
    Query q(m_db, kStatusNames);
    while (q.next())
        m_columns.statusNames.insert(q.int64(0), foldText(q.text(1)));
    m_statusDirty = false;
}

void FindIndex::rereadDirty()
{
    if (m_dirtyRecords.empty())
        return;
    std::vector<qint64> dirty(m_dirtyRecords.begin(), m_dirtyRecords.end());
    m_dirtyRecords.clear();
    std::sort(dirty.begin(), dirty.end());
    // Records whose row stays are written in place; those that joined or left are collected, and moved in
    // one by one when they are few, or else the columns are made again in one pass.
    std::vector<Fields> joined;
    std::vector<qint64> left;
    for (qint64 id : dirty) {
        const qint64 row = rowOf(id);
        Query q(m_db, kOneRow);
        q.bind(1, id);
        if (!q.next()) {
            // Deleted, marked deleted, or added and rolled back.
            if (row >= 0)
                left.push_back(id);
            continue;
        }
        Fields f(q);
        if (row >= 0)
            m_columns.set(std::size_t(row), f);
        else
            joined.push_back(std::move(f));
    }
    if (joined.empty() && left.empty())
        return;
    Columns& c = m_columns;
    if (joined.size() + left.size() <= kMostSingleMoves) {
        for (qint64 id : left) {
            const std::size_t row = std::size_t(rowOf(id));
            c.ids.erase(c.ids.begin() + qsizetype(row));
            for (Texts& t : c.texts) {
                t.ordered = t.ordered && row + 1 == t.begin.size() && t.begin[row] + t.size[row] == t.chars.size();
                if (t.ordered)
                    t.chars.resize(t.begin[row]);
                t.begin.erase(t.begin.begin() + qsizetype(row));
                t.size.erase(t.size.begin() + qsizetype(row));
            }
            c.statusCodes.erase(c.statusCodes.begin() + qsizetype(row));
            c.hashes.erase(c.hashes.begin() + qsizetype(row));
            c.hasHash.erase(c.hasHash.begin() + qsizetype(row));
        }
        for (const Fields& f : joined) {
            const auto at = std::lower_bound(c.ids.begin(), c.ids.end(), f.id);
            const qsizetype row = at - c.ids.begin();
            if (std::size_t(row) == c.ids.size()) {
                c.append(f);
                continue;
            }
            c.ids.insert(at, f.id);
            for (std::size_t k = 0; k < c.texts.size(); ++k) {
                Texts& t = c.texts[k];
                t.begin.insert(t.begin.begin() + row, quint32(t.chars.size()));
                t.size.insert(t.size.begin() + row, quint32(f.texts[k].size()));
                appendChars(t.chars, f.texts[k]);
                t.ordered = false;
            }
            c.statusCodes.insert(c.statusCodes.begin() + row, c.statusCode(f.statusId));
            c.hashes.insert(c.hashes.begin() + row, f.hash.value_or(0));
            c.hasHash.insert(c.hasHash.begin() + row, f.hash ? 1 : 0);
        }
        return;
    }
    // Many: one pass over the old rows, leaving out those that left and merging in those that joined.
    Columns next;
    next.statusNames = std::move(c.statusNames);
    std::size_t j = 0, l = 0;
    const auto take = [&](std::size_t row) {
        Columns& n = next;
        n.ids.push_back(c.ids[row]);
        for (std::size_t k = 0; k < c.texts.size(); ++k)
            n.texts[k].append(c.texts[k].at(row));
        n.statusCodes.push_back(
            n.statusCode(c.statusCodes[row] ? std::optional<qint64>(c.statusIds[c.statusCodes[row]]) : std::nullopt));
        n.hashes.push_back(c.hashes[row]);
        n.hasHash.push_back(c.hasHash[row]);
    };
    for (std::size_t row = 0; row < c.ids.size(); ++row) {
        const qint64 id = c.ids[row];
        while (j < joined.size() && joined[j].id < id)
            next.append(joined[j++]);
        if (l < left.size() && left[l] == id) {
            ++l;
            continue;
        }
        take(row);
    }
    while (j < joined.size())
        next.append(joined[j++]);
    m_columns = std::move(next);
}

// --- answering ---

qint64 FindIndex::rowOf(qint64 id) const
{
    const auto at = std::lower_bound(m_columns.ids.begin(), m_columns.ids.end(), id);
    return at != m_columns.ids.end() && *at == id ? qint64(at - m_columns.ids.begin()) : -1;
}

const QString& FindIndex::statusName(quint32 code) const
{
    if (code == 0)
        return m_empty;
    const auto it = m_columns.statusNames.constFind(m_columns.statusIds[code]);
    return it == m_columns.statusNames.cend() ? m_empty : *it;
}

namespace {

bool matches(FindIndex::Op op, QStringView text, QStringView value)
{
    using Op = FindIndex::Op;
    switch (op) {
    case Op::Is:
        return text == value;
    case Op::IsNot:
        return text != value;
    case Op::Contains:
        return text.contains(value);
    case Op::NotContains:
        return !text.contains(value);
    case Op::StartsWith:
        return text.startsWith(value);
    case Op::EndsWith:
        return text.endsWith(value);
    }
    return false;
}

bool sameChars(const char16_t* a, const char16_t* b, std::size_t n)
{
    return std::memcmp(a, b, n * sizeof(char16_t)) == 0;
}

// Values up to this long are looked for by their first characters rather than skipped ahead by.
constexpr std::size_t kShortValue = 4;

// The first place at or after `from` where the `n` characters of `v` (1 <= n) begin in `all`, or -1.
qsizetype findShort(const char16_t* all, std::size_t size, std::size_t from, const char16_t* v, std::size_t n)
{
    std::size_t i = from;
#if defined(__SSE2__)
    // Eight places at a time: where the first character stands and the second follows it.
    const __m128i first = _mm_set1_epi16(short(v[0]));
    const __m128i second = _mm_set1_epi16(short(n > 1 ? v[1] : 0));
    for (; i + 9 <= size; i += 8) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(all + i));
        __m128i hits = _mm_cmpeq_epi16(here, first);
        if (n > 1) {
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(all + i + 1));
            hits = _mm_and_si128(hits, _mm_cmpeq_epi16(next, second));
        }
        unsigned mask = unsigned(_mm_movemask_epi8(hits));
        while (mask) {
            const unsigned bit = unsigned(std::countr_zero(mask));
            const std::size_t at = i + bit / 2;
            if (at + n <= size && sameChars(all + at, v, n))
                return qsizetype(at);
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; i + n <= size; ++i)
        if (all[i] == v[0] && sameChars(all + i, v, n))
            return qsizetype(i);
    return -1;
}

} // namespace

std::vector<qint64> FindIndex::select(Column column, Op op, const QString& value) const
{
    const Columns& c = m_columns;
    const std::size_t rows = c.rows();
    std::vector<qint64> ids;
    if (column == Column::Status) {
        // Few status values: each is matched once, then the records are picked by their status's code.
        std::vector<quint8> matching(c.statusIds.size());
        for (std::size_t code = 0; code < matching.size(); ++code)
            matching[code] = matches(op, statusName(quint32(code)), value) ? 1 : 0;
        for (std::size_t row = 0; row < rows; ++row)
            if (matching[c.statusCodes[row]])
                ids.push_back(c.ids[row]);
        return ids;
    }
    const Texts& t = c.texts[std::size_t(column)];
    const char16_t* v = reinterpret_cast<const char16_t*>(value.utf16());
    const std::size_t n = std::size_t(value.size());
    const char16_t* chars = t.chars.data();
    switch (op) {
    case Op::Is:
    case Op::IsNot: {
        const bool want = op == Op::Is;
        if (!want)
            ids.reserve(rows);
        for (std::size_t row = 0; row < rows; ++row)
            if ((t.size[row] == n && sameChars(chars + t.begin[row], v, n)) == want)
                ids.push_back(c.ids[row]);
        return ids;
    }
    case Op::StartsWith:
        for (std::size_t row = 0; row < rows; ++row)
            if (t.size[row] >= n && sameChars(chars + t.begin[row], v, n))
                ids.push_back(c.ids[row]);
        return ids;
    case Op::EndsWith:
        for (std::size_t row = 0; row < rows; ++row)
            if (t.size[row] >= n && sameChars(chars + t.begin[row] + t.size[row] - n, v, n))
                ids.push_back(c.ids[row]);
        return ids;
    case Op::Contains:
    case Op::NotContains:
        break;
    }
    const bool want = op == Op::Contains;
    if (n == 0 || !t.ordered) {
        // Everything contains nothing; and a buffer out of order (not after refresh()) is read row by row.
        for (std::size_t row = 0; row < rows; ++row)
            if (t.at(row).contains(value) == want)
                ids.push_back(c.ids[row]);
        return ids;
    }
    // One search through the whole buffer: each place found belongs to the row whose text holds it, unless
    // it runs on into the next row's; after a match the search goes on from the next row. A long value skips
    // ahead by what it holds (Boyer-Moore); a short one skips little, and its first characters are looked for
    // several places at a time instead.
    const QStringView all(chars, qsizetype(t.chars.size()));
    const QStringMatcher matcher(value, Qt::CaseSensitive);
    const bool shortValue = n <= kShortValue;
    std::size_t row = 0;
    qsizetype from = 0;
    while (row < rows) {
        const qsizetype at
            = shortValue ? findShort(chars, t.chars.size(), std::size_t(from), v, n) : matcher.indexIn(all, from);
        if (at < 0)
            break;
        // The row holding `at`: the last whose text begins at or before it.
        row = std::size_t(
                  std::upper_bound(t.begin.begin() + qsizetype(row), t.begin.end(), quint32(at)) - t.begin.begin())
            - 1;
        // Empty rows begin where the next one does; the one found is the last of them, which holds `at`.
        const std::size_t end = t.begin[row] + t.size[row];
        if (std::size_t(at) + n <= end)
            ids.push_back(c.ids[row]);
        ++row;
        if (row >= rows)
            break;
        from = qsizetype(t.begin[row]);
    }
    return want ? ids : liveIdsBut(ids);
}

std::vector<qint64> FindIndex::liveIdsBut(const std::vector<qint64>& ids) const
{
    std::vector<qint64> out;
    out.reserve(m_columns.ids.size());
    std::set_difference(m_columns.ids.begin(), m_columns.ids.end(), ids.begin(), ids.end(), std::back_inserter(out));
    return out;
}

QString FindIndex::folded(qint64 id, Column column) const
{
    const qint64 row = rowOf(id);
    if (row < 0)
        return QString();
    if (column == Column::Status)
        return statusName(m_columns.statusCodes[std::size_t(row)]);
    return m_columns.texts[std::size_t(column)].at(std::size_t(row)).toString();
}

std::vector<QString> FindIndex::folded(
    const std::vector<qint64>& ids, Column column, const std::vector<QString>* known) const
{
    const Columns& c = m_columns;
    std::vector<QString> out;
    out.reserve(ids.size());
    std::size_t row = 0; // where the last id was found: the next one, in ascending order, is after it
    for (qint64 id : ids) {
        if (row >= c.ids.size() || c.ids[row] > id) {
            const auto at = std::lower_bound(c.ids.begin(), c.ids.end(), id);
            row = std::size_t(at - c.ids.begin());
        } else if (c.ids[row] < id) {
            // A short look ahead, then a binary search over the rest.
            std::size_t ahead = row + 1;
            while (ahead < c.ids.size() && ahead < row + 8 && c.ids[ahead] < id)
                ++ahead;
            row = ahead < c.ids.size() && c.ids[ahead] < id
                ? std::size_t(std::lower_bound(c.ids.begin() + qsizetype(ahead), c.ids.end(), id) - c.ids.begin())
                : ahead;
        }
        if (row >= c.ids.size() || c.ids[row] != id) {
            out.emplace_back();
            continue;
        }
        if (column == Column::Status) {
            out.push_back(statusName(c.statusCodes[row]));
            continue;
        }
        const QStringView text = c.texts[std::size_t(column)].at(row);
        const std::size_t i = out.size();
        if (known && i < known->size() && !(*known)[i].isNull() && (*known)[i] == text)
            out.push_back((*known)[i]);
        else
            out.push_back(text.toString());
    }
    return out;
}

std::optional<quint64> FindIndex::hashOf(qint64 id) const
{
    const qint64 row = rowOf(id);
    if (row < 0 || !m_columns.hasHash[std::size_t(row)])
        return std::nullopt;
    return m_columns.hashes[std::size_t(row)];
}

namespace {

// The same pass twice: built for any x86-64, and for one with its own bit count instruction (nearly every one
// made since 2008), where a bit count is one instruction instead of a dozen. Which one runs is asked of the
// processor once, at the first pass (not by an ifunc resolver, which would run before a sanitizer's runtime).
// Always inlined, so that each of the two passes is compiled for its own processor.
template <class Out>
[[gnu::always_inline]] inline void similarRowsOf(const quint64* hashes, const quint8* has, const qint64* ids,
    std::size_t rows, const std::vector<quint64>& wanted, int threshold, Out& out)
{
    if (wanted.size() == 1) {
        const quint64 w = wanted.front();
        for (std::size_t row = 0; row < rows; ++row)
            if (has[row] & quint8(std::popcount(hashes[row] ^ w) <= threshold))
                out.push_back(ids[row]);
        return;
    }
    for (std::size_t row = 0; row < rows; ++row) {
        if (!has[row])
            continue;
        for (quint64 other : wanted) {
            if (std::popcount(hashes[row] ^ other) <= threshold) {
                out.push_back(ids[row]);
                break;
            }
        }
    }
}

void similarRowsPortable(const quint64* hashes, const quint8* has, const qint64* ids, std::size_t rows,
    const std::vector<quint64>& wanted, int threshold, std::vector<qint64>& out)
{
    similarRowsOf(hashes, has, ids, rows, wanted, threshold, out);
}

#if defined(__GNUC__) && defined(__x86_64__)
__attribute__((target("popcnt"))) void similarRowsCounting(const quint64* hashes, const quint8* has, const qint64* ids,
    std::size_t rows, const std::vector<quint64>& wanted, int threshold, std::vector<qint64>& out)
{
    similarRowsOf(hashes, has, ids, rows, wanted, threshold, out);
}
#endif

void similarRows(const quint64* hashes, const quint8* has, const qint64* ids, std::size_t rows,
    const std::vector<quint64>& wanted, int threshold, std::vector<qint64>& out)
{
#if defined(__GNUC__) && defined(__x86_64__)
    static const bool counting = __builtin_cpu_supports("popcnt");
    if (counting) {
        similarRowsCounting(hashes, has, ids, rows, wanted, threshold, out);
        return;
    }
#endif
    similarRowsPortable(hashes, has, ids, rows, wanted, threshold, out);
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
    const Columns& c = m_columns;
    similarRows(c.hashes.data(), c.hasHash.data(), c.ids.data(), c.rows(), wanted, threshold, ids);
    return ids;
}

} // namespace velmora::host
