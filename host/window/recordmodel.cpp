#include "recordmodel.h"

#include "host/catalogstore.h"

#include "automation/error.h"

#include <QApplication>
#include <QPixmap>
#include <QStyle>

#include <algorithm>

namespace velmora::host {

namespace {

// Enough rows for a few screens of icons; beyond it the cache starts again rather than grow with the catalog.
constexpr qsizetype kCacheRows = 2000;

} // namespace

RecordModel::RecordModel(QObject* parent)
    : QAbstractTableModel(parent)
    , m_noThumbnail(QApplication::style()->standardIcon(QStyle::SP_FileIcon))
{
}

void RecordModel::setCatalog(std::shared_ptr<CatalogStore> store)
{
    beginResetModel();
    m_store = std::move(store);
    m_ids.clear();
    m_rows.clear();
    m_cache.clear();
    if (m_store && m_store->isOpen())
        m_ids = m_store->currentRecords();
    for (std::size_t i = 0; i < m_ids.size(); ++i)
        m_rows.insert(m_ids[i], int(i));
    endResetModel();
}

bool RecordModel::refresh()
{
    if (!m_store || !m_store->isOpen()) {
        setCatalog(nullptr);
        return false;
    }
    const std::vector<qint64>& now = m_store->currentRecords();
    if (now != m_ids && !followRows(now)) {
        setCatalog(m_store);
        return false;
    }
    m_cache.clear();
    return true;
}

bool RecordModel::followRows(const std::vector<qint64>& now)
{
    // Records cataloged while every record shows join at the end; deleted ones leave their rows. Either is
    // told to the views as what it is, so they keep their place and their selection instead of starting over.
    if (now.size() > m_ids.size() && std::equal(m_ids.begin(), m_ids.end(), now.begin())) {
        beginInsertRows({}, int(m_ids.size()), int(now.size()) - 1);
        for (std::size_t i = m_ids.size(); i < now.size(); ++i) {
            m_rows.insert(now[i], int(i));
            m_ids.push_back(now[i]);
        }
        endInsertRows();
        return true;
    }
    if (now.size() >= m_ids.size())
        return false;
    // Rows that go, as runs [first, last], if `now` is what is left of the rows in their order.
    std::vector<std::pair<int, int>> runs;
    std::size_t j = 0;
    for (std::size_t i = 0; i < m_ids.size(); ++i) {
        if (j < now.size() && m_ids[i] == now[j]) {
            ++j;
            continue;
        }
        if (!runs.empty() && runs.back().second == int(i) - 1)
            runs.back().second = int(i);
        else
            runs.emplace_back(int(i), int(i));
    }
    constexpr std::size_t kMostRuns = 64; // beyond this a fresh start is cheaper than telling each run
    if (j != now.size() || runs.size() > kMostRuns)
        return false;
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        beginRemoveRows({}, it->first, it->second);
        m_ids.erase(m_ids.begin() + it->first, m_ids.begin() + it->second + 1);
        endRemoveRows();
    }
    m_rows.clear();
    for (std::size_t i = 0; i < m_ids.size(); ++i)
        m_rows.insert(m_ids[i], int(i));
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
