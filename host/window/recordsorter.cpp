/*
 * Turns a record set into sort keys and sort keys into an order. keys() takes a text column's
 * case-folded texts from the Find index or builds category keys from SQL, and order() sorts places
 * with before() as its comparison. Place i stands for both ids[i] and keys[i], so the key vector
 * has to stay in the order of the ids while its places are sorted.
 */
#include "recordsorter.h"

#include "host/assetpath.h"
#include "host/catalogstore.h"
#include "host/database.h"
#include "host/findindex.h"

#include <QHash>

#include <algorithm>

namespace velmora::host::recordsort {

namespace {

std::vector<QString> storeCategoryKeys(const CatalogStore& store, const std::vector<qint64>& ids)
{
    return recordsort::categoryKeys(store.database(), recordsort::categoryPaths(store), ids);
}

} // namespace

std::vector<QString> keys(const CatalogStore& store, const std::vector<qint64>& ids, RecordModel::Column column,
    const std::vector<QString>* known)
{
    FindIndex::Column field = FindIndex::Column::Name;
    switch (column) {
    case RecordModel::Categories:
        // `known` plays no part here: category keys are built anew from all assignments.
        return storeCategoryKeys(store, ids);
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
        // Equal keys for all ids, so the host's order stands.
        return std::vector<QString>(ids.size());
    }
    // Reads again only what changed since the index last looked (what the next Find would read anyway).
    FindIndex& index = store.findIndex();
    index.refresh();
    return index.folded(ids, field, known);
}

std::vector<QString> categoryKeys(Database& db, const QHash<qint64, QString>& paths, const std::vector<qint64>& ids)
{
    // The categories as the list shows them: each record's paths in the order assigned, joined.
    QHash<qint64, QString> joined;
    Query q(db, "SELECT record_id, category_id FROM record_categories ORDER BY record_id, id");
    while (q.next()) {
        QString& key = joined[q.int64(0)];
        if (!key.isEmpty())
            key += QLatin1String(", ");
        // A category missing from `paths` adds empty text rather than failing.
        key += paths.value(q.int64(1));
    }
    std::vector<QString> out;
    out.reserve(ids.size());
    for (qint64 id : ids)
        out.push_back(joined.value(id));
    return out;
}

QHash<qint64, QString> categoryPaths(const CatalogStore& store)
{
    std::vector<qint64> categories;
    {
        Query q(store.database(), "SELECT id FROM categories");
        while (q.next())
            categories.push_back(q.int64(0));
    }
    QHash<qint64, QString> paths;
    paths.reserve(qsizetype(categories.size()));
    // Folded once per category, not per record, because before() compares case-sensitively.
    for (qint64 category : categories)
        paths.insert(category, foldText(store.categoryPath(category)));
    return paths;
}

bool before(const std::vector<QString>& keys, int a, int b, Qt::SortOrder direction)
{
    const int c = keys[std::size_t(a)].compare(keys[std::size_t(b)]);
    if (c != 0)
        return direction == Qt::AscendingOrder ? c < 0 : c > 0;
    // The places also make the order total, so std::sort gives one result although it is not
    // stable.
    return a < b;
}

std::vector<int> order(const std::vector<QString>& keys, Qt::SortOrder direction)
{
    std::vector<int> places(keys.size());
    for (std::size_t i = 0; i < places.size(); ++i)
        places[i] = int(i);
    // Keys b, a, b give 1, 0, 2 ascending and 0, 2, 1 descending: the two b keep their order both
    // ways.
    std::sort(places.begin(), places.end(), [&](int a, int b) { return before(keys, a, b, direction); });
    return places;
}

} // namespace velmora::host::recordsort
