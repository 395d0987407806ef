/*
 * Defines the members that automation callers can use on a catalog's lists: records, categories,
 * status values, users and the current selections. Each table() builds its MemberTable once, on
 * first use, and the lambdas in it receive the collection instance, so one table serves all
 * instances of a class. The lambdas ask the store for ids on each call, check the argument, and
 * wrap the chosen id in an object for the caller. Bad arguments leave as an Error, which the
 * helpers in objects throw for indexes and categories.
 */
#include "catalogstore.h"
#include "hosterrors.h"
#include "hostmodel.h"
#include "objects.h"

namespace velmora::host {

using automation::DispatchPtr;
using automation::Error;
using automation::MemberTable;
using automation::Variant;
using automation::VariantList;
namespace err = automation::err;

namespace objects {

// Returns a position with 0 <= i < count, so callers subscript with the result directly. With a
// count of 3, 0 to 2 pass and 3 throws; with a count of 0 nothing passes.
qsizetype index(const Variant& v, qsizetype count, const char* collection)
{
    const qint32 i = v.toInt();
    // The lower bound needs its own test: both types are signed, so -1 >= count is false.
    if (i < 0 || i >= count)
        throw Error(err::SubscriptOutOfRange,
            QStringLiteral("Subscript out of range: %1 has %2 %3, numbered from 0; %4 is not one of them")
                .arg(QLatin1String(collection))
                .arg(count)
                .arg(count == 1 ? QStringLiteral("item") : QStringLiteral("items"))
                .arg(i));
    return i;
}

// Turns a Category object passed by the caller into an id valid in this store. The order matters:
// first the type, then the owning store, then existence, because an id means something only within
// its own catalog.
qint64 categoryArgument(const Variant& v, const StorePtr& store)
{
    // dynamic_cast of a null pointer gives null, so an argument that is no object and an object of
    // another class both end in the type mismatch below.
    auto* category = v.isObject() ? dynamic_cast<CategoryObject*>(v.toObject().get()) : nullptr;
    if (!category)
        throw Error(err::TypeMismatch, QStringLiteral("Type mismatch: a Category is needed here"));
    // This compares which store the objects point to, not its name or contents. Without it, id 5
    // of another catalog could silently pick an unrelated category 5 here.
    if (category->store != store)
        throw Error(
            err::InvalidProcedureCall, QStringLiteral("The category %1 belongs to another catalog").arg(category->id));
    // The object carries just a store and an id, so holding one does not prove that the category
    // is still there; the store is asked before the id is used.
    store->requireCategory(category->id);
    return category->id;
}

} // namespace objects

namespace {

// Makes a new object per call, so two lookups of one category give separate objects with the same
// id. The return type does the conversion to DispatchPtr that the status and user lambdas spell
// out.
DispatchPtr categoryObject(const StorePtr& store, qint64 id)
{
    return std::make_shared<CategoryObject>(store, id);
}

} // namespace

const MemberTable<RecordsCollection>& RecordsCollection::table()
{
    using C = RecordsCollection;
    static const MemberTable<C> t = [] {
        MemberTable<C> m(QStringLiteral("Records"));
        m.property(QStringLiteral("Count"), automation::kNoDispId,
            [](C& c, const VariantList&) { return Variant(qint32(c.store->currentRecords().size())); });
        m.property(
            QStringLiteral("Item"), automation::kDefaultDispId,
            [](C& c, const VariantList& args) {
                // The same list serves the bounds check and the subscript, and the id is copied
                // out of it before the record object is requested.
                const auto& ids = c.store->currentRecords();
                const qint64 id = ids[std::size_t(objects::index(args[0], qsizetype(ids.size()), "Records"))];
                return Variant(objects::record(c.store, c.model, id));
            },
            {}, {}, 1, 1);
        // Looks up by id through isLive and does not consult currentRecords, so the position in
        // the list plays no part.
        m.method(QStringLiteral("ItemByID"), automation::kNoDispId, 1, 1, [](C& c, const VariantList& args) {
            const qint64 id = args[0].toInt();
            if (!c.store->isLive(id))
                throw Error(err::SubscriptOutOfRange,
                    QStringLiteral("The catalog %1 has no record with the id %2").arg(c.store->name()).arg(id));
            return Variant(objects::record(c.store, c.model, id));
        });
        return m;
    }();
    return t;
}

// Positions count within the selection: Item(0) is the first selected record, whatever its place
// in Records. The selection is read anew on each call, so an index kept across a selection change
// may name another record.
const MemberTable<SelectedRecordsCollection>& SelectedRecordsCollection::table()
{
    using C = SelectedRecordsCollection;
    static const MemberTable<C> t = [] {
        MemberTable<C> m(QStringLiteral("SelectedRecords"));
        m.property(QStringLiteral("Count"), automation::kNoDispId,
            [](C& c, const VariantList&) { return Variant(qint32(c.store->selectedRecords().size())); });
        m.property(
            QStringLiteral("Item"), automation::kDefaultDispId,
            [](C& c, const VariantList& args) {
                const auto& ids = c.store->selectedRecords();
                const qint64 id = ids[std::size_t(objects::index(args[0], qsizetype(ids.size()), "SelectedRecords"))];
                return Variant(objects::record(c.store, c.model, id));
            },
            {}, {}, 1, 1);
        return m;
    }();
    return t;
}

// A parent of 0 stands for the top level. The name depends on the instance because both kinds
// share one table, whose own name is fixed.
QString CategoriesCollection::typeName() const
{
    return parent ? QStringLiteral("SubCategories") : QStringLiteral("Categories");
}

const MemberTable<CategoriesCollection>& CategoriesCollection::table()
{
    using C = CategoriesCollection;
    static const MemberTable<C> t = [] {
        MemberTable<C> m(QStringLiteral("Categories"));
        m.property(QStringLiteral("Count"), automation::kNoDispId,
            [](C& c, const VariantList&) { return Variant(qint32(c.store->childCategories(c.parent).size())); });
        m.property(
            QStringLiteral("Item"), automation::kDefaultDispId,
            [](C& c, const VariantList& args) {
                // Fetched once and kept, so that the size checked and the list subscripted are the
                // same.
                const QList<qint64> ids = c.store->childCategories(c.parent);
                return Variant(categoryObject(
                    c.store, ids[objects::index(args[0], ids.size(), c.parent ? "SubCategories" : "Categories")]));
            },
            {}, {}, 1, 1);
        // A new category, unnamed unless a name is given, at the end of its level.
        // The parent is checked inside the adding transaction, once: checked here as well, every outline line
        // would cost a read transaction more.
        m.method(QStringLiteral("Add"), automation::kNoDispId, 0, 1, [](C& c, const VariantList& args) {
            // The argument is optional here, so args[0] may be read only after the isEmpty test.
            const qint64 id = c.store->addCategory(c.parent, args.isEmpty() ? QString() : args[0].toString());
            return Variant(categoryObject(c.store, id));
        });
        return m;
    }();
    return t;
}

// These are the categories assigned to the one record in recordId. Add therefore takes an existing
// Category object, where CategoriesCollection takes a name and creates one.
const MemberTable<RecordCategoriesCollection>& RecordCategoriesCollection::table()
{
    using C = RecordCategoriesCollection;
    static const MemberTable<C> t = [] {
        MemberTable<C> m(QStringLiteral("Categories"));
        m.property(QStringLiteral("Count"), automation::kNoDispId,
            [](C& c, const VariantList&) { return Variant(qint32(c.store->recordCategories(c.recordId).size())); });
        m.property(
            QStringLiteral("Item"), automation::kDefaultDispId,
            [](C& c, const VariantList& args) {
                const QList<qint64> ids = c.store->recordCategories(c.recordId);
                return Variant(categoryObject(c.store, ids[objects::index(args[0], ids.size(), "Categories")]));
            },
            {}, {}, 1, 1);
        // Assigning a category the record already has is accepted and changes nothing.
        m.method(QStringLiteral("Add"), automation::kNoDispId, 1, 1, [](C& c, const VariantList& args) {
            // Resolved before the store is changed, so a wrong argument throws with the record's
            // assignments untouched.
            const qint64 category = objects::categoryArgument(args[0], c.store);
            c.store->addRecordCategory(c.recordId, category);
            return Variant(categoryObject(c.store, category));
        });
        m.method(QStringLiteral("Remove"), automation::kNoDispId, 1, 1, [](C& c, const VariantList& args) {
            c.store->removeRecordCategory(c.recordId, objects::categoryArgument(args[0], c.store));
            return Variant();
        });
        return m;
    }();
    return t;
}

const MemberTable<SelectedCategoriesCollection>& SelectedCategoriesCollection::table()
{
    using C = SelectedCategoriesCollection;
    static const MemberTable<C> t = [] {
        MemberTable<C> m(QStringLiteral("SelectedCategories"));
        m.property(QStringLiteral("Count"), automation::kNoDispId,
            [](C& c, const VariantList&) { return Variant(qint32(c.store->selectedCategories().size())); });
        m.property(
            QStringLiteral("Item"), automation::kDefaultDispId,
            [](C& c, const VariantList& args) {
                const auto& ids = c.store->selectedCategories();
                return Variant(categoryObject(
                    c.store, ids[std::size_t(objects::index(args[0], qsizetype(ids.size()), "SelectedCategories"))]));
            },
            {}, {}, 1, 1);
        return m;
    }();
    return t;
}

// Position and id are separate numbers. With the ids 4, 7 and 9, Item(1) and ItemByID(7) both give
// status 7, while Item(7) throws.
const MemberTable<StatusValuesCollection>& StatusValuesCollection::table()
{
    using C = StatusValuesCollection;
    static const MemberTable<C> t = [] {
        MemberTable<C> m(QStringLiteral("StatusValues"));
        m.property(QStringLiteral("Count"), automation::kNoDispId,
            [](C& c, const VariantList&) { return Variant(qint32(c.store->statusValues().size())); });
        m.property(
            QStringLiteral("Item"), automation::kDefaultDispId,
            [](C& c, const VariantList& args) {
                const QList<qint64> ids = c.store->statusValues();
                return Variant(DispatchPtr(std::make_shared<StatusValueObject>(
                    c.store, ids[objects::index(args[0], ids.size(), "StatusValues")])));
            },
            {}, {}, 1, 1);
        m.method(QStringLiteral("ItemByID"), automation::kNoDispId, 1, 1, [](C& c, const VariantList& args) {
            const qint64 id = args[0].toInt();
            // Tested before the object is made, so an unknown id fails at the lookup and not at
            // some later use of the object.
            if (!c.store->statusExists(id))
                throw Error(err::SubscriptOutOfRange,
                    QStringLiteral("The catalog %1 has no status value with the id %2").arg(c.store->name()).arg(id));
            return Variant(DispatchPtr(std::make_shared<StatusValueObject>(c.store, id)));
        });
        m.method(QStringLiteral("Add"), automation::kNoDispId, 1, 1, [](C& c, const VariantList& args) {
            return Variant(
                DispatchPtr(std::make_shared<StatusValueObject>(c.store, c.store->addStatusValue(args[0].toString()))));
        });
        return m;
    }();
    return t;
}

namespace {

// Guards lookup by name and Add. Count and Item with a number do not call it, so a locked list can
// still be counted and read by position.
void requireUnlocked(const CatalogStore& store)
{
    if (store.userListLocked())
        throw Error(automation::err::UserImportLocked,
            QStringLiteral("The user list of the catalog %1 is locked; users cannot be looked up or added")
                .arg(store.name()));
}

} // namespace

const MemberTable<UsersCollection>& UsersCollection::table()
{
    using C = UsersCollection;
    static const MemberTable<C> t = [] {
        MemberTable<C> m(QStringLiteral("Users"));
        m.property(QStringLiteral("Count"), automation::kNoDispId,
            [](C& c, const VariantList&) { return Variant(qint32(c.store->users().size())); });
        // By name (regardless of case), or by a 0-based index when the argument is a number.
        m.property(
            QStringLiteral("Item"), automation::kDefaultDispId,
            [](C& c, const VariantList& args) {
                // The argument's type decides, not its content: the string "3" is looked up as a
                // user name, the number 3 as a position.
                if (args[0].type() == Variant::Type::String) {
                    // Comes before the search, so a locked list gives the same error whether or
                    // not the name exists.
                    requireUnlocked(*c.store);
                    const QString name = args[0].toString();
                    const std::optional<qint64> id = c.store->findUser(name);
                    // An unknown name has its own error code, distinct from the subscript error of
                    // a bad index, and must be caught before *id is read.
                    if (!id)
                        throw Error(automation::err::NoSuchUser,
                            QStringLiteral("The catalog %1 has no user %2").arg(c.store->name(), name));
                    return Variant(DispatchPtr(std::make_shared<UserObject>(c.store, *id)));
                }
                const QList<qint64> ids = c.store->users();
                return Variant(DispatchPtr(
                    std::make_shared<UserObject>(c.store, ids[objects::index(args[0], ids.size(), "Users")])));
            },
            {}, {}, 1, 1);
        m.method(QStringLiteral("Add"), automation::kNoDispId, 1, 1, [](C& c, const VariantList& args) {
            // Checked before addUser runs, so a refused call adds nobody.
            requireUnlocked(*c.store);
            return Variant(DispatchPtr(std::make_shared<UserObject>(c.store, c.store->addUser(args[0].toString()))));
        });
        return m;
    }();
    return t;
}

} // namespace velmora::host
