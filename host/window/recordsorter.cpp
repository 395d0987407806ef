#include "recordsorter.h"

#include "host/assetpath.h"
#include "host/catalogstore.h"
#include "host/database.h"
#include "host/findindex.h"

#include <QHash>

#include <algorithm>

namespace velmora::host::recordsort {

namespace {

std::vector<QString> categoryKeys(const CatalogStore& store, const std::vector<qint64>& ids)
{
    // The categories as the list shows them: each record's paths in the order assigned, joined.
    QHash<qint64, QString> joined;
    QHash<qint64, QString> paths;
    Query q(store.database(), "SELECT record_id, category_id FROM record_categories ORDER BY record_id, id");
    while (q.next()) {
        const qint64 category = q.int64(1);
        auto path = paths.find(category);
        if (path == paths.end())
            path = paths.insert(category, foldText(store.categoryPath(category)));
        QString& key = joined[q.int64(0)];
        if (!key.isEmpty())
            key += QLatin1String(", ");
        key += *path;
    }
    std::vector<QString> out;
    out.reserve(ids.size());
    for (qint64 id : ids)
        out.push_back(joined.value(id));
    return out;
}

} // namespace

std::vector<QString> keys(const CatalogStore& store, const std::vector<qint64>& ids, RecordModel::Column column)
{
    FindIndex::Column field = FindIndex::Column::Name;
    switch (column) {
    case RecordModel::Categories:
        return categoryKeys(store, ids);
    case RecordModel::Name:
        field = FindIndex::Column::Name;
        break;
    case RecordModel::Type:
        field = FindIndex::Column::Type;
        break;
    case RecordModel::Status:
        field = FindIndex::Column::Status;
        break;
    case RecordModel::Asset:
        field = FindIndex::Column::Asset;
        break;
    case RecordModel::Notes:
        field = FindIndex::Column::Notes;
        break;
    case RecordModel::ColumnCount:
        return std::vector<QString>(ids.size());
    }
    // Reads again only what changed since the index last looked (what the next Find would read anyway).
    FindIndex& index = store.findIndex();
    index.refresh();
    return index.folded(ids, field);
}

bool before(const std::vector<QString>& keys, int a, int b, Qt::SortOrder direction)
{
    const int c = keys[std::size_t(a)].compare(keys[std::size_t(b)]);
    if (c != 0)
        return direction == Qt::AscendingOrder ? c < 0 : c > 0;
    return a < b;
}

std::vector<int> order(const std::vector<QString>& keys, Qt::SortOrder direction)
{
    std::vector<int> places(keys.size());
    for (std::size_t i = 0; i < places.size(); ++i)
        places[i] = int(i);
    std::sort(places.begin(), places.end(), [&](int a, int b) { return before(keys, a, b, direction); });
    return places;
}

} // namespace velmora::host::recordsort
