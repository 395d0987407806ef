#include "catalogstore.h"

#include "database.h"

#include "automation/error.h"
#include "automation/protocol.h"

#include <algorithm>
#include <unordered_set>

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

namespace {

// A JSON reader follows about a thousand levels of nesting (Qt's stops at 1024), and each level of the
// tree is two of them (the category and its list of children).
constexpr int kMaxNestedDepth = 500;

// What a listing's text may take at most: the answer travels as UTF-16 within one message, with room
// for the frame's own bytes.
constexpr qint64 kMaxListingChars = qint64(automation::wire::kMaxFrameSize) / 2 - 4096;

// The characters a category takes in a listing besides its name and path (its keys, id and flags). A name
// full of characters that JSON escapes takes more; such an answer is refused when it is framed.
constexpr qint64 kCategoryOverhead = 96;

} // namespace

QJsonArray CatalogStore::categoriesJson() const
{
    const std::vector<CategoryRow> outline = categoryOutline();
    // Refused before anything is built: each path repeats its ancestors' names, so a deep tree's listing
    // grows with the square of its depth.
    int deepest = 0;
    qint64 chars = 0;
    std::vector<qint64> pathChars;
    std::vector<qint64> pathAt; // path length at each depth of the category being walked
    pathChars.reserve(outline.size());
    for (const CategoryRow& row : outline) {
        deepest = std::max(deepest, row.depth);
        pathAt.resize(std::size_t(row.depth) + 1);
        pathAt[std::size_t(row.depth)] = (row.depth > 0 ? pathAt[std::size_t(row.depth) - 1] + 1 : 0) + row.name.size();
        chars += kCategoryOverhead + 2 * row.name.size() + pathAt[std::size_t(row.depth)];
    }
    if (deepest + 1 > kMaxNestedDepth)
        throw automation::Error(automation::err::OutOfMemory,
            QStringLiteral("The category tree of %1 is %2 levels deep, too deep for CategoriesJson to nest; ask "
                           "CategoriesJson(first, count) for it in pages")
                .arg(name())
                .arg(deepest + 1));
    if (chars > kMaxListingChars)
        throw automation::Error(automation::err::OutOfMemory,
            QStringLiteral("The category tree of %1 (%2 categories) takes about %3 characters, more than one "
                           "answer may carry; ask CategoriesJson(first, count) for it in pages")
                .arg(name())
                .arg(outline.size())
                .arg(chars));

    const std::unordered_set<qint64> selected(m_selectedCategories.begin(), m_selectedCategories.end());
    // Built from the bottom up: each category's children are complete once the walk leaves its level.
    struct Open
    {
        QJsonObject node;
        QJsonArray children;
        QString path;
    };
    std::vector<Open> open;
    QJsonArray top;
    const auto closeTo = [&](int depth) {
        while (int(open.size()) > depth) {
            Open done = std::move(open.back());
            open.pop_back();
            done.node.insert(QStringLiteral("children"), done.children);
            (open.empty() ? top : open.back().children).append(done.node);
        }
    };
    for (const CategoryRow& row : outline) {
        closeTo(row.depth);
        Open o;
        o.path = open.empty() ? row.name : open.back().path + u'\\' + row.name;
        o.node.insert(QStringLiteral("id"), row.id);
        o.node.insert(QStringLiteral("name"), row.name);
        o.node.insert(QStringLiteral("path"), o.path);
        o.node.insert(QStringLiteral("selected"), selected.count(row.id) > 0);
        open.push_back(std::move(o));
    }
    closeTo(0);
    return top;
}

QJsonArray CatalogStore::categoriesPage(qint64 first, qint64 count) const
{
    const std::vector<CategoryRow> outline = categoryOutline();
    const qint64 begin = std::min<qint64>(first, qint64(outline.size()));
    const qint64 end = count < 0 ? qint64(outline.size()) : std::min<qint64>(qint64(outline.size()), begin + count);
    qint64 chars = 0;
    for (qint64 i = begin; i < end; ++i)
        chars += kCategoryOverhead + outline[std::size_t(i)].name.size();
    if (chars > kMaxListingChars)
        throw automation::Error(automation::err::OutOfMemory,
            QStringLiteral("%1 categories of %2 from %3 on take about %4 characters, more than one answer may "
                           "carry; ask for fewer at a time")
                .arg(end - begin)
                .arg(name())
                .arg(begin)
                .arg(chars));
    const std::unordered_set<qint64> selected(m_selectedCategories.begin(), m_selectedCategories.end());
    QJsonArray out;
    for (qint64 i = begin; i < end; ++i) {
        const CategoryRow& row = outline[std::size_t(i)];
        out.append(QJsonObject { { QStringLiteral("id"), row.id }, { QStringLiteral("name"), row.name },
            { QStringLiteral("parent"), row.parent ? QJsonValue(*row.parent) : QJsonValue() },
            { QStringLiteral("depth"), row.depth }, { QStringLiteral("selected"), selected.count(row.id) > 0 } });
    }
    return out;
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
