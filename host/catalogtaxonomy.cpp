/*
 * Keeps a catalog's category tree, status values and users in its database, each read going to the
 * tables with nothing held between calls. A write opens a Change, runs its statement, tells the
 * journal and then commits; an exception on the way ends the scope without commit() and rolls
 * everything back. What is made is journalled after its insert, because the journal needs the new
 * id, while renames and rights are journalled before the update, while the old value can still be
 * read. Lookups by id run one query and turn to the require form when it gives no row, so that
 * form's error is what a caller sees for a missing id.
 */
#include "catalogstore.h"

#include "assetpath.h"
#include "database.h"
#include "hosterrors.h"

#include <QHash>

#include <array>

// The catalog's taxonomy: the category tree, the status values and the users.
namespace velmora::host {

using automation::Error;
namespace err = automation::err;

// --- categories ---

qint64 CatalogStore::addCategory(std::optional<qint64> parentId, const QString& name)
{
    // The parent is checked by the insert itself (a foreign key): a missing one fails it, and the change is
    // rolled back with its message.
    Change change(*this);
    if (!Query(db(), "INSERT INTO categories(parent_id, name) VALUES(?1, ?2)")
             .bind(1, parentId)
             .bind(2, name)
             .runUnlessForeignKeyFails()) {
        // The insert says only that a foreign key failed. With a parent given, requireCategory()
        // turns that into the usual error naming the missing id; fail() is reached when there was
        // no parent or the parent does exist.
        if (parentId)
            requireCategory(*parentId);
        db().fail(QStringLiteral("cannot add a category"));
    }
    // Read before journalMade(): SQLite reports the connection's latest insert, so a row written
    // by the journal would put its own id here.
    const qint64 id = db().lastInsertId();
    journalMade(Made::Category, id);
    change.commit();
    return id;
}

bool CatalogStore::categoryExists(qint64 categoryId) const
{
    Query q(db(), "SELECT 1 FROM categories WHERE id = ?1");
    q.bind(1, categoryId);
    return q.next();
}

void CatalogStore::requireCategory(qint64 categoryId) const
{
    if (!categoryExists(categoryId))
        throw Error(
            err::InvalidProcedureCall, QStringLiteral("The catalog %1 has no category %2").arg(name()).arg(categoryId));
}

QString CatalogStore::categoryName(qint64 categoryId) const
{
    Query q(db(), "SELECT name FROM categories WHERE id = ?1");
    q.bind(1, categoryId);
    // requireCategory() throws when there is no row, so the read below happens only on a row. The
    // extra query is spent only in the failing case.
    if (!q.next())
        requireCategory(categoryId);
    return q.text(0);
}

void CatalogStore::setCategoryName(qint64 categoryId, const QString& name)
{
    Change change(*this);
    // The journal reads the name it had, which raises for a category that is not there; for one that this run
    // made or renamed already it reads nothing, and the update tells whether the category is there.
    journalCategoryName(categoryId);
    Query(db(), "UPDATE categories SET name = ?2 WHERE id = ?1").bind(1, categoryId).bind(2, name).run();
    // SQLite counts the rows an update matched, even when the value stays the same, so giving a
    // category the name it already has still counts 1. Zero therefore means that the id is not
    // there.
    if (db().changes() == 0)
        requireCategory(categoryId);
    change.commit();
    // Logged after commit(), so a rename that failed leaves no line. The name is filled in last,
    // which keeps a "%1" inside it from being taken for a place to fill.
    if (logging())
        log(QStringLiteral("Category %1: name %2").arg(categoryId).arg(name));
}

std::optional<qint64> CatalogStore::categoryParent(qint64 categoryId) const
{
    Query q(db(), "SELECT parent_id FROM categories WHERE id = ?1");
    q.bind(1, categoryId);
    if (!q.next())
        requireCategory(categoryId);
    // NULL marks a category at the top of the tree, so an empty result means "no parent"; a
    // missing category has already raised above.
    if (q.isNull(0))
        return std::nullopt;
    return q.int64(0);
}

QList<qint64> CatalogStore::childCategories(std::optional<qint64> parentId) const
{
    QList<qint64> out;
    // Two statements are needed because in SQL "parent_id = NULL" matches no row; the top level
    // has to be asked for with IS NULL.
    if (parentId) {
        Query q(db(), "SELECT id FROM categories WHERE parent_id = ?1 ORDER BY id");
        q.bind(1, *parentId);
        while (q.next())
            out << q.int64(0);
    } else {
        Query q(db(), "SELECT id FROM categories WHERE parent_id IS NULL ORDER BY id");
        while (q.next())
            out << q.int64(0);
    }
    return out;
}

QString CatalogStore::categoryPath(qint64 categoryId) const
{
    // Walks from the category up to the top, putting each name in front: for Lyon under France
    // under Places the list grows from "Lyon" to "France, Lyon" to all three, giving
    // "Places\France\Lyon". An id that does not exist raises from categoryName().
    QStringList names;
    std::optional<qint64> at = categoryId;
    // A tree made through this class has no cycles; the bound guards against a hand-edited file.
    for (int depth = 0; at && depth < 10000; ++depth) {
        names.prepend(categoryName(*at));
        at = categoryParent(*at);
    }
    return names.join(u'\\');
}

std::vector<CatalogStore::CategoryRow> CatalogStore::categoryOutline() const
{
    // One read of the table, then the tree walked in memory without recursion: linear in the number of
    // categories however deep the tree is (an outline of thousands of levels is one staircase of lines).
    std::vector<CategoryRow> rows;
    // Maps an id to its place in rows, since ids may have gaps. It is filled completely before any
    // linking, so a parent may have a higher id than its child.
    QHash<qint64, qsizetype> indexOf;
    {
        Query q(db(), "SELECT id, parent_id, name FROM categories ORDER BY id");
        while (q.next()) {
            CategoryRow row;
            row.id = q.int64(0);
            if (!q.isNull(1))
                row.parent = q.int64(1);
            row.name = q.text(2);
            indexOf.insert(row.id, qsizetype(rows.size()));
            rows.push_back(std::move(row));
        }
    }
    // Children in the order of their ids, as childCategories() gives them.
    std::vector<qsizetype> firstChild(rows.size(), -1);
    // These arrays form linked lists of children by index into rows, with -1 for none. Take ids 1,
    // 2, 3, 4 where 2 and 4 lie under 1: firstChild[0] is 1, nextSibling[1] is 3, lastChild[0] is
    // 3, and tops holds 0 and 2. The walk below then gives ids 1, 2, 4, 3 with depths 0, 1, 1, 0.
    std::vector<qsizetype> nextSibling(rows.size(), -1);
    std::vector<qsizetype> lastChild(rows.size(), -1);
    std::vector<qsizetype> tops;
    for (qsizetype i = 0; i < qsizetype(rows.size()); ++i) {
        const CategoryRow& row = rows[std::size_t(i)];
        if (!row.parent) {
            tops.push_back(i);
            continue;
        }
        // A row whose parent is not in the table is linked nowhere, so its whole subtree stays out
        // of the walk. Rows that form a cycle are not reached from a top either, so the walk still
        // ends.
        const auto parent = indexOf.constFind(*row.parent);
        if (parent == indexOf.cend())
            continue;
        const std::size_t p = std::size_t(*parent);
        if (lastChild[p] < 0)
            firstChild[p] = i;
        else
            nextSibling[std::size_t(lastChild[p])] = i;
        lastChild[p] = i;
    }
    std::vector<CategoryRow> out;
    out.reserve(rows.size());
    // The last one pushed is taken first, so tops and children go on in reverse to come out in
    // rising id order, each subtree finished before the next sibling.
    std::vector<qsizetype> stack;
    for (auto top = tops.rbegin(); top != tops.rend(); ++top)
        stack.push_back(*top);
    std::vector<int> depthOf(rows.size(), 0);
    while (!stack.empty()) {
        const qsizetype i = stack.back();
        stack.pop_back();
        CategoryRow& row = rows[std::size_t(i)];
        row.depth = depthOf[std::size_t(i)];
        // The sibling links run forwards only, so the children are gathered first in order to be
        // pushed backwards.
        std::vector<qsizetype> children;
        for (qsizetype c = firstChild[std::size_t(i)]; c >= 0; c = nextSibling[std::size_t(c)])
            children.push_back(c);
        for (auto c = children.rbegin(); c != children.rend(); ++c) {
            depthOf[std::size_t(*c)] = row.depth + 1;
            stack.push_back(*c);
        }
        // The row can be moved out because each index is pushed at most once, having a single
        // parent, and the rest of the walk uses only the index arrays and depthOf.
        out.push_back(std::move(row));
    }
    return out;
}

std::optional<qint64> CatalogStore::findCategoryPath(const QString& path) const
{
    // split() keeps empty parts and gives at least one segment: "France\" asks for a child of
    // France with an empty name, and an empty path for a top category with one.
    const QStringList segments = path.split(u'\\');
    std::optional<qint64> parent;
    for (const QString& segment : segments) {
        std::optional<qint64> found;
        // Children come in id order, so among names that differ only in case the lowest id wins.
        for (qint64 child : childCategories(parent)) {
            if (categoryName(child).compare(segment, Qt::CaseInsensitive) == 0) {
                found = child;
                break;
            }
        }
        // A path matched only in part counts as not found; the deepest match is not handed back.
        if (!found)
            return std::nullopt;
        parent = found;
    }
    return parent;
}

qint64 CatalogStore::ensureCategoryPath(const QString& path)
{
    std::optional<qint64> parent;
    // This outer scope makes the whole path one change: the scopes inside addCategory() only nest
    // in it, so a failure at a later segment also takes back the categories made for earlier ones.
    Change change(*this);
    for (const QString& segment : path.split(u'\\')) {
        std::optional<qint64> found;
        for (qint64 child : childCategories(parent)) {
            if (categoryName(child).compare(segment, Qt::CaseInsensitive) == 0) {
                found = child;
                break;
            }
        }
        // With only Places present, "places\France\Lyon" finds Places, which keeps its spelling,
        // then adds France under it and Lyon under France.
        parent = found ? *found : addCategory(parent, segment);
    }
    change.commit();
    // Holds a value here, since split() gives at least one segment and every pass sets parent.
    return *parent;
}

// --- status values ---

QList<qint64> CatalogStore::statusValues() const
{
    QList<qint64> out;
    Query q(db(), "SELECT id FROM status_values ORDER BY id");
    while (q.next())
        out << q.int64(0);
    return out;
}

qint64 CatalogStore::addStatusValue(const QString& name)
{
    Change change(*this);
    Query(db(), "INSERT INTO status_values(name) VALUES(?1)").bind(1, name).run();
    const qint64 id = db().lastInsertId();
    journalMade(Made::Status, id);
    change.commit();
    log(QStringLiteral("Status value %1: %2").arg(id).arg(name));
    return id;
}

bool CatalogStore::statusExists(qint64 statusId) const
{
    Query q(db(), "SELECT 1 FROM status_values WHERE id = ?1");
    q.bind(1, statusId);
    return q.next();
}

void CatalogStore::requireStatus(qint64 statusId) const
{
    if (!statusExists(statusId))
        throw Error(err::InvalidProcedureCall,
            QStringLiteral("The catalog %1 has no status value %2").arg(name()).arg(statusId));
}

QString CatalogStore::statusName(qint64 statusId) const
{
    Query q(db(), "SELECT name FROM status_values WHERE id = ?1");
    q.bind(1, statusId);
    if (!q.next())
        requireStatus(statusId);
    return q.text(0);
}

void CatalogStore::setStatusName(qint64 statusId, const QString& newName)
{
    // Raises for a missing id before a change is opened, so the update below needs no check of the
    // rows it touched.
    requireStatus(statusId);
    Change change(*this);
    journalStatusName(statusId);
    Query(db(), "UPDATE status_values SET name = ?2 WHERE id = ?1").bind(1, statusId).bind(2, newName).run();
    change.commit();
}

// --- users ---

QList<qint64> CatalogStore::users() const
{
    QList<qint64> out;
    Query q(db(), "SELECT id FROM users ORDER BY id");
    while (q.next())
        out << q.int64(0);
    return out;
}

std::optional<qint64> CatalogStore::findUser(const QString& userName) const
{
    Query q(db(), "SELECT id FROM users WHERE name_key = ?1");
    // name_key holds what foldText() made of the name in addUser(); both sides must fold the same
    // way or existing users are no longer found.
    q.bind(1, foldText(userName));
    if (!q.next())
        return std::nullopt;
    return q.int64(0);
}

qint64 CatalogStore::addUser(const QString& userName)
{
    if (userName.isEmpty())
        throw Error(err::InvalidProcedureCall, QStringLiteral("A user needs a name"));
    // Names that fold to the same key count as one user, so the clash is raised here before
    // anything is written. In the message, name() is the catalog's name.
    if (findUser(userName))
        throw Error(
            herr::KeyAlreadyExists, QStringLiteral("The catalog %1 already has a user %2").arg(name(), userName));
    Change change(*this);
    Query(db(), "INSERT INTO users(name, name_key) VALUES(?1, ?2)").bind(1, userName).bind(2, foldText(userName)).run();
    const qint64 id = db().lastInsertId();
    journalMade(Made::User, id);
    change.commit();
    log(QStringLiteral("User added: %1").arg(userName));
    return id;
}

bool CatalogStore::userExists(qint64 userId) const
{
    Query q(db(), "SELECT 1 FROM users WHERE id = ?1");
    q.bind(1, userId);
    return q.next();
}

void CatalogStore::requireUser(qint64 userId) const
{
    if (!userExists(userId))
        throw Error(err::InvalidProcedureCall, QStringLiteral("The catalog %1 has no user %2").arg(name()).arg(userId));
}

QString CatalogStore::userName(qint64 userId) const
{
    Query q(db(), "SELECT name FROM users WHERE id = ?1");
    q.bind(1, userId);
    if (!q.next())
        requireUser(userId);
    return q.text(0);
}

const char* CatalogStore::userRightStatement(int right, RightAccess access)
{
    // A right is a column; a column cannot be a bound value, so each has its statement written out here, and no
    // number a caller gives ever becomes part of SQL.
    static constexpr std::array<const char*, 5> kRead { "SELECT right4 FROM users WHERE id = ?1",
        "SELECT right5 FROM users WHERE id = ?1", "SELECT right6 FROM users WHERE id = ?1",
        "SELECT right7 FROM users WHERE id = ?1", "SELECT right8 FROM users WHERE id = ?1" };
    static constexpr std::array<const char*, 5> kWrite { "UPDATE users SET right4 = ?2 WHERE id = ?1",
        "UPDATE users SET right5 = ?2 WHERE id = ?1", "UPDATE users SET right6 = ?2 WHERE id = ?1",
        "UPDATE users SET right7 = ?2 WHERE id = ?1", "UPDATE users SET right8 = ?2 WHERE id = ?1" };
    // The range check must come before the subtraction below, which serves as the array index:
    // right 6 gives index 2, the right6 statement. Both arrays have to stay in column order from
    // right4 to right8.
    if (right < kFirstUserRight || right > kLastUserRight)
        throw Error(err::InvalidProcedureCall, QStringLiteral("Users have the rights 4 to 8, not %1").arg(right));
    return (access == RightAccess::Read ? kRead : kWrite)[std::size_t(right - kFirstUserRight)];
}

bool CatalogStore::userRight(qint64 userId, int right) const
{
    // A number outside 4 to 8 raises here, before the user is looked up.
    Query q(db(), userRightStatement(right, RightAccess::Read));
    q.bind(1, userId);
    if (!q.next())
        requireUser(userId);
    return q.int64(0) != 0;
}

void CatalogStore::setUserRight(qint64 userId, int right, bool on)
{
    // Fetched first, so a bad right raises before the user is checked or a change is opened.
    const char* sql = userRightStatement(right, RightAccess::Write);
    requireUser(userId);
    Change change(*this);
    journalUserRight(userId, right);
    Query(db(), sql).bind(1, userId).bind(2, on).run();
    change.commit();
}

} // namespace velmora::host
