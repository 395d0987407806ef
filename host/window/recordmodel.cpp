#include "recordmodel.h"

#include "recordsorter.h"

#include "host/catalogstore.h"
#include "host/database.h"
#include "host/findindex.h"
#include "host/threadgate.h"

#include "automation/error.h"

#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QScopeGuard>
#include <QStyle>

#include <algorithm>

namespace velmora::host {

namespace {

// Enough rows for a few screens of icons; beyond it the cache starts again rather than grow with the catalog.
constexpr qsizetype kCacheRows = 2000;

// Tests hold the sorting threads of every model at once.
ThreadGate g_sortGate;

} // namespace

RecordModel::RecordModel(QObject* parent)
    : QAbstractTableModel(parent)
    , m_noThumbnail(QApplication::style()->standardIcon(QStyle::SP_FileIcon))
{
    connect(this, &RecordModel::sortResultReady, this, &RecordModel::takeSortResults, Qt::QueuedConnection);
}

RecordModel::~RecordModel()
{
    {
        const std::lock_guard<std::mutex> lock(m_sortMutex);
        m_sorterStop = true;
    }
    m_sortWake.notify_all();
    if (m_sorter.joinable())
        m_sorter.join();
}

void RecordModel::holdSorts(bool hold)
{
    g_sortGate.hold(hold);
}

int RecordModel::sortsHeld()
{
    return g_sortGate.held();
}

void RecordModel::setCatalog(std::shared_ptr<CatalogStore> store)
{
    beginResetModel();
    m_store = std::move(store);
    m_hostIds.clear();
    m_cache.clear();
    m_categoriesRead = { 0, -1 };
    // A sort still on its way was for the rows before. A new catalog's rows come in the host's order at first;
    // a short list is then sorted at once, a long one the way a click sorts it.
    ++m_sortGeneration;
    m_resorting = false;
    m_sortColumn = -1;
    m_sortOrder = m_wantOrder;
    if (m_store && m_store->isOpen())
        m_hostIds = m_store->currentRecords();
    m_ids = m_hostIds;
    m_places.clear();
    m_keys.clear();
    indexRows();
    endResetModel();
    if (m_wantColumn < 0 || !m_store || !m_store->isOpen()) {
        m_sortColumn = m_wantColumn;
        return;
    }
    try {
        startSort();
    } catch (const automation::Error&) {
        // The rows still show, in the host's order, rather than none at all.
        m_wantColumn = -1;
        ++m_sortGeneration;
        emit sorted();
    }
}

bool RecordModel::refresh()
{
    if (!m_store || !m_store->isOpen()) {
        setCatalog(nullptr);
        return false;
    }
    const std::vector<qint64>& now = m_store->currentRecords();
    const bool sameSet = now == m_hostIds;
    if (m_sortColumn < 0) {
        if (!sameSet) {
            m_hostIds = now;
            if (!followRows(now)) {
                setCatalog(m_store);
                return false;
            }
        }
        m_cache.clear();
        return true;
    }
    // Sorted: a change may have moved records in the order, and the set may have changed as well.
    Arrangement next = rearranged(now);
    m_hostIds = now;
    const bool provisional = next.provisional;
    const auto sortAfresh = qScopeGuard([&] {
        if (provisional && !sorting()) // (not when the rows started over, which sorts them anyway)
            resort();
    });
    if (next.ids == m_ids) {
        m_places = std::move(next.places);
        m_keys = std::move(next.keys);
    } else if (sameSet) {
        reorder(std::move(next));
    } else {
        std::vector<int> places = std::move(next.places);
        std::vector<QString> keys = std::move(next.keys);
        if (!followRows(next.ids)) {
            setCatalog(m_store);
            return false;
        }
        m_places = std::move(places);
        m_keys = std::move(keys);
    }
    m_cache.clear();
    return true;
}

std::vector<QString> RecordModel::keysOf(int column, const std::vector<qint64>& now, const std::vector<int>& from) const
{
    if (column == Categories) {
        // Reading every record's categories is one statement over all assignments; it is made again only
        // when categories changed (or another host wrote to the file).
        FindIndex& index = m_store->findIndex();
        index.refresh();
        const std::pair<quint64, int> counters { index.categoryChanges(), index.fullLoads() };
        if (!from.empty() && m_sortColumn == Categories && counters == m_categoriesRead
            && from.size() == m_keys.size()) {
            // A record that joined has no categories yet: assigning one would have moved the counter.
            std::vector<QString> keys(now.size());
            for (std::size_t i = 0; i < from.size(); ++i)
                if (from[i] >= 0)
                    keys[std::size_t(from[i])] = m_keys[i];
            return keys;
        }
        std::vector<QString> keys = recordsort::keys(*m_store, now, Categories);
        m_categoriesRead = counters;
        return keys;
    }
    if (!from.empty() && column == m_sortColumn && from.size() == m_keys.size()) {
        // The keys of the last look, where they stand now: most are still right, and are kept rather than made
        // again.
        std::vector<QString> known(now.size());
        for (std::size_t i = 0; i < from.size(); ++i)
            if (from[i] >= 0)
                known[std::size_t(from[i])] = m_keys[i];
        return recordsort::keys(*m_store, now, Column(column), &known);
    }
    return recordsort::keys(*m_store, now, Column(column));
}

RecordModel::Arrangement RecordModel::rearranged(const std::vector<qint64>& now) const
{
    // Where each record of the last look stands in `now`: what is left of the old order keeps its places in
    // turn; whatever follows the last of them is placed anew (records that joined, or moved in the host).
    std::vector<int> from(m_hostIds.size(), -1);
    std::size_t matched = 0;
    for (std::size_t i = 0; i < m_hostIds.size() && matched < now.size(); ++i)
        if (now[matched] == m_hostIds[i])
            from[i] = int(matched++);
    Arrangement next;
    next.keys = keysOf(m_sortColumn, now, from);

    std::vector<int> kept; // new places, in the order shown
    std::vector<int> placed; // new places of records whose place must be found
    kept.reserve(now.size());
    for (int place : m_places) {
        const int to = from[std::size_t(place)];
        if (to < 0)
            continue;
        if (next.keys[std::size_t(to)] == m_keys[std::size_t(place)])
            kept.push_back(to);
        else
            placed.push_back(to);
    }
    for (std::size_t to = matched; to < now.size(); ++to)
        placed.push_back(int(to));

    // A few are put in their places among the others (whose keys and order stayed); many, and a fresh sort
    // is as quick.
    constexpr std::size_t kMostPlaced = 256;
    if (placed.size() > kMostPlaced && now.size() < m_backgroundFrom)
        return sortedBy(now, std::move(next.keys), m_sortOrder);
    if (placed.size() > kMostPlaced) {
        // As long as a sort: the others keep their order and these follow them, until sorted afresh.
        kept.insert(kept.end(), placed.begin(), placed.end());
        placed.clear();
        next.provisional = true;
    }
    for (int to : placed) {
        const auto at = std::lower_bound(kept.begin(), kept.end(), to,
            [&](int a, int b) { return recordsort::before(next.keys, a, b, m_sortOrder); });
        kept.insert(at, to);
    }
    next.places = std::move(kept);
    next.ids.reserve(now.size());
    for (int place : next.places)
        next.ids.push_back(now[std::size_t(place)]);
    return next;
}

RecordModel::Arrangement RecordModel::sortedBy(
    const std::vector<qint64>& hostIds, std::vector<QString> keys, Qt::SortOrder order)
{
    Arrangement out;
    out.places = recordsort::order(keys, order);
    out.keys = std::move(keys);
    out.ids.reserve(hostIds.size());
    for (int place : out.places)
        out.ids.push_back(hostIds[std::size_t(place)]);
    return out;
}

void RecordModel::sortBy(int column, Qt::SortOrder direction)
{
    if (column < 0 || column >= ColumnCount)
        column = -1;
    if (column == m_wantColumn && (column < 0 || direction == m_wantOrder))
        return;
    m_wantColumn = column;
    m_wantOrder = direction;
    ++m_sortGeneration;
    m_resorting = false;
    if (!m_store || !m_store->isOpen()) {
        m_sortColumn = column;
        m_sortOrder = direction;
        return;
    }
    try {
        startSort();
    } catch (const automation::Error&) {
        // The rows stay in the order they stand in.
        m_wantColumn = m_sortColumn;
        m_wantOrder = m_sortOrder;
        ++m_sortGeneration;
        throw;
    }
}

void RecordModel::startSort(bool mayWait)
{
    const quint64 generation = m_sortGeneration;
    if (m_wantColumn < 0 || m_hostIds.size() < m_backgroundFrom) {
        // The host's order needs no sort, and a short list is sorted before a thread could take it.
        const int column = m_wantColumn;
        const Qt::SortOrder order = m_wantOrder;
        Arrangement next = column < 0 ? Arrangement { m_hostIds, {}, {} }
                                      : sortedBy(m_hostIds, keysOf(column, m_hostIds, {}), order);
        m_sortColumn = column;
        m_sortOrder = order;
        reorder(std::move(next));
        emit sorted();
        return;
    }
    FindIndex& index = m_store->findIndex();
    if (mayWait && !index.ready())
        index.buildInBackground();
    if (mayWait && index.building()) {
        // The keys come from Find's index: sorted once it is in.
        index.whenReady([self = QPointer<RecordModel>(this), generation] {
            if (!self || self->m_sortGeneration != generation || !self->m_store || !self->m_store->isOpen())
                return;
            try {
                self->startSort(false);
            } catch (const automation::Error& e) {
                qWarning("velmora: the records could not be sorted: %s", qPrintable(e.description()));
                self->m_wantColumn = self->m_sortColumn;
                self->m_wantOrder = self->m_sortOrder;
                ++self->m_sortGeneration;
                emit self->sorted();
            }
        });
        return;
    }
    SortJob job;
    job.generation = generation;
    job.order = m_wantOrder;
    if (m_wantColumn == Categories && !m_store->database().inTransaction()) {
        // Every record's categories are one statement over all assignments, too long for this thread: it
        // runs on the sorting thread, through a connection of its own. Another connection sees what this one
        // committed, and it has nothing uncommitted.
        FindIndex& index = m_store->findIndex();
        m_categoriesRead = { index.categoryChanges(), index.fullLoads() };
        job.readKeys
            = [path = m_store->database().path(), paths = recordsort::categoryPaths(*m_store), ids = m_hostIds] {
                  Database db(path, Database::Mode::ReadOnly);
                  return recordsort::categoryKeys(db, paths, ids);
              };
    } else {
        job.keys = keysOf(m_wantColumn, m_hostIds, {});
    }
    job.hostIds = m_hostIds;
    m_sortedHostIds = m_hostIds;
    m_keysRevision = m_store->dataRevision();
    {
        const std::lock_guard<std::mutex> lock(m_sortMutex);
        m_sortJob = std::move(job); // one that has not begun yet is not wanted any more
    }
    m_sortWake.notify_all();
    if (!m_sorter.joinable())
        m_sorter = std::thread([this] { sortThread(); });
}

void RecordModel::sortThread()
{
    for (;;) {
        SortJob job;
        {
            std::unique_lock<std::mutex> lock(m_sortMutex);
            m_sortWake.wait(lock, [this] { return m_sorterStop || m_sortJob; });
            if (m_sorterStop)
                return;
            job = std::move(*m_sortJob);
            m_sortJob.reset();
        }
        g_sortGate.pass();
        if (job.readKeys) {
            try {
                job.keys = job.readKeys();
            } catch (const automation::Error& e) {
                // Given up on the host's thread, as a sort whose keys could not be read there.
                {
                    const std::lock_guard<std::mutex> lock(m_sortMutex);
                    m_sortResults.push_back({ job.generation, std::nullopt, {}, e.description() });
                }
                emit sortResultReady();
                continue;
            }
        }
        Arrangement next = sortedBy(job.hostIds, std::move(job.keys), job.order);
        QHash<qint64, int> rows = rowsOf(next.ids);
        {
            const std::lock_guard<std::mutex> lock(m_sortMutex);
            m_sortResults.push_back({ job.generation, std::move(next), std::move(rows), {} });
        }
        emit sortResultReady();
    }
}

void RecordModel::takeSortResults()
{
    std::vector<SortResult> results;
    {
        const std::lock_guard<std::mutex> lock(m_sortMutex);
        results.swap(m_sortResults);
    }
    for (SortResult& result : results) {
        if (result.next) {
            finishSort(result.generation, std::move(*result.next), std::move(result.rows));
            continue;
        }
        if (result.generation != m_sortGeneration)
            continue;
        qWarning("velmora: the records could not be sorted: %s", qPrintable(result.problem));
        m_wantColumn = m_sortColumn;
        m_wantOrder = m_sortOrder;
        ++m_sortGeneration;
        emit sorted();
    }
}

void RecordModel::finishSort(quint64 generation, Arrangement next, QHash<qint64, int> rows)
{
    if (generation != m_sortGeneration || !m_store || !m_store->isOpen())
        return; // another sort was asked for since, or another catalog is shown
    try {
        if (m_hostIds != m_sortedHostIds) {
            // Records came or went meanwhile: this order is not of the rows shown. Sorted again.
            startSort();
            return;
        }
        m_sortColumn = m_wantColumn;
        m_sortOrder = m_wantOrder;
        m_resorting = false;
        reorder(std::move(next), std::move(rows));
        if (m_store->dataRevision() != m_keysRevision) {
            // Records changed while the sort ran: those whose keys moved are placed again, as a look would.
            Arrangement again = rearranged(m_hostIds);
            const bool provisional = again.provisional;
            if (again.ids == m_ids) {
                m_places = std::move(again.places);
                m_keys = std::move(again.keys);
            } else {
                reorder(std::move(again));
            }
            if (provisional) {
                resort();
                return;
            }
        }
    } catch (const automation::Error& e) {
        qWarning("velmora: the records could not be sorted: %s", qPrintable(e.description()));
        m_wantColumn = m_sortColumn;
        m_wantOrder = m_sortOrder;
        ++m_sortGeneration;
    }
    emit sorted();
}

void RecordModel::resort()
{
    ++m_sortGeneration;
    m_resorting = true;
    try {
        startSort();
    } catch (const automation::Error& e) {
        // The rows stay as they stand; the next change sorts them again.
        qWarning("velmora: the records could not be sorted: %s", qPrintable(e.description()));
        m_resorting = false;
    }
}

QHash<qint64, int> RecordModel::rowsOf(const std::vector<qint64>& ids)
{
    QHash<qint64, int> rows;
    rows.reserve(qsizetype(ids.size()));
    for (std::size_t i = 0; i < ids.size(); ++i)
        rows.insert(ids[i], int(i));
    return rows;
}

void RecordModel::reorder(Arrangement next, std::optional<QHash<qint64, int>> rows)
{
    emit aboutToReorder();
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<qint64> was = std::move(m_ids);
    m_ids = std::move(next.ids);
    m_places = std::move(next.places);
    m_keys = std::move(next.keys);
    if (rows)
        m_rows = std::move(*rows);
    else
        indexRows();
    // Whatever a view holds on to (the current row, what is selected) follows its record.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from) {
        const int row = i.row() >= 0 && std::size_t(i.row()) < was.size() ? rowOf(was[std::size_t(i.row())]) : -1;
        to << (row < 0 ? QModelIndex() : index(row, i.column()));
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void RecordModel::indexRows()
{
    m_rows = rowsOf(m_ids);
}

bool RecordModel::followRows(const std::vector<qint64>& next)
{
    // Records cataloged join where the order puts them (at the end, unsorted); deleted ones leave their rows.
    // Either is told to the views as what it is, so they keep their place and their selection instead of
    // starting over.
    constexpr std::size_t kMostRuns = 64; // beyond this a fresh start is cheaper than telling each run
    const bool growing = next.size() > m_ids.size();
    if (next.size() == m_ids.size())
        return false;
    // The longer list's runs [first, last] that the shorter one lacks, if the shorter one is what is left
    // of the longer one in its order.
    const std::vector<qint64>& longer = growing ? next : m_ids;
    const std::vector<qint64>& shorter = growing ? m_ids : next;
    std::vector<std::pair<int, int>> runs;
    std::size_t j = 0;
    for (std::size_t i = 0; i < longer.size(); ++i) {
        if (j < shorter.size() && longer[i] == shorter[j]) {
            ++j;
            continue;
        }
        if (!runs.empty() && runs.back().second == int(i) - 1)
            runs.back().second = int(i);
        else
            runs.emplace_back(int(i), int(i));
    }
    if (j != shorter.size() || runs.size() > kMostRuns)
        return false;
    if (growing) {
        // In ascending order each run's place is already its final one.
        for (const auto& [first, last] : runs) {
            beginInsertRows({}, first, last);
            m_ids.insert(m_ids.begin() + first, next.begin() + first, next.begin() + last + 1);
            endInsertRows();
        }
    } else {
        for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
            beginRemoveRows({}, it->first, it->second);
            m_ids.erase(m_ids.begin() + it->first, m_ids.begin() + it->second + 1);
            endRemoveRows();
        }
    }
    indexRows();
    return true;
}

void RecordModel::rowsChanged(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, int(m_ids.size()) - 1);
    if (first <= last)
        emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

int RecordModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

int RecordModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const RecordModel::Row& RecordModel::row(qint64 id) const
{
    auto it = m_cache.find(id);
    if (it != m_cache.end())
        return *it;
    if (m_cache.size() >= kCacheRows)
        m_cache.clear();
    Row r;
    try {
        if (m_store->isLive(id)) {
            r.texts[Name] = m_store->text(id, CatalogStore::Field::Name);
            r.texts[Type] = m_store->text(id, CatalogStore::Field::MacFileType);
            r.texts[Asset] = m_store->text(id, CatalogStore::Field::Asset);
            QString notes = m_store->text(id, CatalogStore::Field::Notes);
            notes.replace(QLatin1String("\r\n"), QLatin1String(" / "));
            notes.replace(QLatin1Char('\r'), QLatin1String(" / "));
            notes.replace(QLatin1Char('\n'), QLatin1String(" / "));
            r.texts[Notes] = notes;
            if (const auto status = m_store->status(id))
                r.texts[Status] = m_store->statusName(*status);
            QStringList paths;
            for (qint64 category : m_store->recordCategories(id))
                paths << m_store->categoryPath(category);
            r.texts[Categories] = paths.join(QLatin1String(", "));
            const QImage thumbnail = m_store->thumbnail(id);
            r.icon = thumbnail.isNull() ? m_noThumbnail : QIcon(QPixmap::fromImage(thumbnail));
        }
    } catch (const automation::Error& e) {
        // Shown in the row rather than lost: the catalog could not be read for this record just now.
        r.texts[Notes] = e.description();
    }
    return *m_cache.insert(id, r);
}

QVariant RecordModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_ids.size()))
        return {};
    const qint64 id = m_ids[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return row(id).texts[index.column()];
    case Qt::DecorationRole:
        if (index.column() == Name)
            return row(id).icon;
        return {};
    case kIdRole:
        return id;
    default:
        return {};
    }
}

QVariant RecordModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Name:
        return tr("Name");
    case Type:
        return tr("Type");
    case Status:
        return tr("Status");
    case Categories:
        return tr("Categories");
    case Asset:
        return tr("Asset");
    case Notes:
        return tr("Notes");
    default:
        return {};
    }
}

} // namespace velmora::host
