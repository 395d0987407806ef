#pragma once

#include "recordmodel.h"

#include <QHash>
#include <QString>

#include <vector>

namespace velmora::host {

class CatalogStore;
class Database;

// The order of a record list sorted by one column: by the column's text regardless of case, ties in the
// host's order. The keys come from what the catalog holds in memory for Find (names, types, statuses,
// assets, notes) and, for categories, from one read of the assignments, so that sorting 100,000 records
// reads no record one by one.
namespace recordsort {

// One key per id, in the same order. Raises what the catalog raises (closed, unreadable).
// `known`, when given, holds a key per id that may still be right (null where none is known): those still
// right are handed back as they are, which saves making them again.
std::vector<QString> keys(const CatalogStore& store, const std::vector<qint64>& ids, RecordModel::Column column,
    const std::vector<QString>* known = nullptr);

// The categories' keys read through `db` (a connection to the catalog's file, of any thread), given every
// category's path as the key shows it (case folded).
std::vector<QString> categoryKeys(Database& db, const QHash<qint64, QString>& paths, const std::vector<qint64>& ids);
// Those paths, read through the catalog.
QHash<qint64, QString> categoryPaths(const CatalogStore& store);

// Whether the record at place a goes before the one at place b: by key, the host's order breaking ties in
// both directions.
bool before(const std::vector<QString>& keys, int a, int b, Qt::SortOrder direction);

// The places 0 .. n-1 of `keys` in sorted order.
std::vector<int> order(const std::vector<QString>& keys, Qt::SortOrder direction);

} // namespace recordsort

} // namespace velmora::host
