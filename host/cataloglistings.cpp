/*
 * Shapes records, the category tree, status values and users as JSON, changing nothing in the
 * catalog. recordJson queries the record's row itself, while the other listings go through lists
 * of ids and ask the store for the details of each. What is selected comes from the ids held in
 * memory, not from the database.
 */
#include "catalogstore.h"

#include "database.h"

#include <algorithm>

// The JSON listings of the control verbs.
namespace velmora::host {

// --- listings ---

QJsonObject CatalogStore::recordJson(qint64 recordId) const
{
    // There is no filter on `deleted`: a record kept but marked deleted is listed with its fields,
    // and only a missing row takes the short form below.
    Query q(db(),
        "SELECT name, asset, mac_file_type, notes, status_id, deleted, asset_modified FROM records WHERE id = ?1");
    q.bind(1, recordId);
    QJsonObject o;
    o.insert(QStringLiteral("id"), recordId);
    if (!q.next()) {
        // A selected record that was removed keeps its place in the selection; say what it is.
        o.insert(QStringLiteral("deleted"), true);
        o.insert(QStringLiteral("selected"), isSelected(recordId));
        return o;
    }
    o.insert(QStringLiteral("name"), q.text(0));
    o.insert(QStringLiteral("asset"), q.text(1));
    o.insert(QStringLiteral("type"), q.text(2));
    o.insert(QStringLiteral("notes"), q.text(3));
    // A record without a status gets an explicit null, whereas one without a date has no
    // "modified" key at all.
    o.insert(QStringLiteral("status"), q.isNull(4) ? QJsonValue() : QJsonValue(statusName(q.int64(4))));
    o.insert(QStringLiteral("deleted"), q.int64(5) != 0);
    o.insert(QStringLiteral("selected"), isSelected(recordId));
    if (!q.isNull(6))
        o.insert(QStringLiteral("modified"), automation::Variant::fromDate(q.real(6)).toString());
    QJsonArray categories;
    // Ordering by the assignment's id lists the categories in the order they were assigned.
    Query c(db(), "SELECT category_id FROM record_categories WHERE record_id = ?1 ORDER BY id");
    c.bind(1, recordId);
    while (c.next())
        categories.append(categoryPath(c.int64(0)));
    o.insert(QStringLiteral("categories"), categories);
    Query t(db(), "SELECT 1 FROM thumbnails WHERE record_id = ?1");
    t.bind(1, recordId);
    o.insert(QStringLiteral("thumbnail"), t.next());
    return o;
}

QJsonArray CatalogStore::categoriesJson() const
{
    // Held in a std::function so that the lambda can call itself for the children. It starts
    // without a parent, at the top level, and a category without children gets an empty array,
    // which ends the recursion.
    std::function<QJsonArray(std::optional<qint64>)> level = [&](std::optional<qint64> parent) {
        QJsonArray out;
        for (qint64 id : childCategories(parent)) {
            QJsonObject o;
            o.insert(QStringLiteral("id"), id);
            o.insert(QStringLiteral("name"), categoryName(id));
            o.insert(QStringLiteral("path"), categoryPath(id));
            o.insert(QStringLiteral("selected"),
                std::find(m_selectedCategories.begin(), m_selectedCategories.end(), id) != m_selectedCategories.end());
            o.insert(QStringLiteral("children"), level(id));
            out.append(o);
        }
        return out;
    };
    return level(std::nullopt);
}

QJsonArray CatalogStore::statusValuesJson() const
{
    QJsonArray out;
    for (qint64 id : statusValues())
        out.append(QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("name"), statusName(id) } });
    return out;
}

QJsonArray CatalogStore::usersJson() const
{
    QJsonArray out;
    for (qint64 id : users()) {
        QJsonObject o { { QStringLiteral("id"), id }, { QStringLiteral("name"), userName(id) } };
        // Each user gets five keys, Right4 to Right8, named after the numbers userRight takes.
        for (int right = 4; right <= 8; ++right)
            o.insert(QStringLiteral("Right%1").arg(right), userRight(id, right));
        out.append(o);
    }
    return out;
}

} // namespace velmora::host
