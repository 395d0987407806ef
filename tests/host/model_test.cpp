// The object model: dispatch ids, the faults every member gives alike, live collections, users and
// status values, deletion and the selection, the clipboard members, the control members, and the
// in-process host that tool tests use.

#include "hosttest.h"

#include "host/catalogstore.h"
#include "host/hosterrors.h"
#include "host/hostmodel.h"
#include "host/testing/inprocesshost.h"
#include "host/thumbnail.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <array>

using namespace velmora::host;
using namespace velmora::host::test;
using velmora::host::testing::InProcessHost;
namespace err = velmora::automation::err;

namespace {

// Control members hand their listings back as JSON text inside a Variant. Text that does not parse
// gives a null document, whose array() and object() are empty, so a broken listing shows up in the
// tests as a wrong size or a missing key rather than as a parse error.
QJsonDocument jsonOf(const Variant& v)
{
    return QJsonDocument::fromJson(v.toString().toUtf8());
}

// A host with one catalog of three records, two selected, one category tree and two status values.
struct Env
{
    // Declared first because app's initialiser calls it, and because members are destroyed in
    // reverse order: the catalog and app handles go before the host they came from.
    InProcessHost host;
    DispatchPtr app = host.application();
    // The store's ids are 64-bit, while the object model speaks Int32; record() narrows them, and
    // tests compare through int() or qint32().
    qint64 r1 = 0, r2 = 0, r3 = 0;
    DispatchPtr catalog;

    // The tests count on this order. Top category 0 is Places (holding Coast) and 1 is Seasons
    // (holding Summer); status value 0 is Draft and 1 is Approved. r2 is the plain record: not
    // selected, without a category and without a status. Adding to the fixture or reordering it
    // shifts the indexes and counts expected below.
    Env()
    {
        auto cat = host.catalog(QStringLiteral("Main"));
        // The type is left out here, yet the listing test expects TIFF for this record, so that
        // test also depends on the type the builder fills in.
        r1 = cat.addRecord(QStringLiteral(R"(C:\Jobs\one.tif)"), {}, { QStringLiteral("Places\\Coast") });
        r2 = cat.addRecord(QStringLiteral(R"(C:\Jobs\two.eps)"), QStringLiteral("EPSF"));
        r3 = cat.addRecord(QStringLiteral(R"(C:\Jobs\three.jpg)"), QStringLiteral("JPEG"));
        cat.category(QStringLiteral("Seasons\\Summer"));
        cat.statusValue(QStringLiteral("Draft"));
        cat.statusValue(QStringLiteral("Approved"));
        cat.selectRecords({ r1, r3 });
        catalog = getObject(app, "FrontCatalog");
    }
    // Asks the catalog for its Records collection again on each call, so two results may be
    // compared as separate views of the same data.
    DispatchPtr records() { return object(catalog->get(Member::id(3))); }
    // Looks the record up by id and not by position, so it works whatever the order or selection.
    // A deleted record or an unknown id makes ItemByID fail with 9, so take the handle before
    // deleting.
    DispatchPtr record(qint64 id) { return object(call(records(), "ItemByID", { Variant(qint32(id)) })); }
};

// --- dispatch ids ---

struct IdCase
{
    // Serves twice: as the key into the test's table of live objects and as the type name that the
    // object itself must report.
    const char* object;
    qint32 id;
    const char* name;
};

// An id has a meaning only within its object: 7 is FrontCatalog on Application, SelectedRecords on
// Catalog and Right7 on User. The array size has to follow the rows. Too many rows do not compile;
// too few leave zeroed rows with a null object name, which stop the test at its ASSERT because no
// object is found.
constexpr std::array<IdCase, 45> kIds { {
    { "Application", 3, "Catalogs" },
    { "Application", 7, "FrontCatalog" },
    { "Application", 8, "CatalogingOptions" },
    { "Catalog", 3, "Records" },
    { "Catalog", 7, "SelectedRecords" },
    { "Catalog", 9, "Categories" },
    { "Catalog", 10, "SelectedCategories" },
    { "Catalog", 12, "StatusValues" },
    { "Catalog", 13, "CollectionFolderMode" },
    { "Catalog", 25, "FlushLogConstantly" },
    { "Catalog", 27, "KeepDeletedRecords" },
    { "Catalog", 28, "LoggingEnabled" },
    { "Catalog", 29, "SaveLogToFile" },
    { "Catalog", 30, "LogFileName" },
    { "Catalog", 33, "Users" },
    { "Catalog", 35, "SaveChangesImmediately" },
    { "Catalog", 45, "Find" },
    { "Catalog", 50, "CatalogAsset" },
    { "Record", 0, "Value" },
    { "Record", 11, "Asset" },
    { "Record", 23, "RecordID" },
    { "Record", 25, "Categories" },
    { "Record", 35, "Update" },
    { "Record", 41, "PasteThumbnail" },
    { "Category", 1, "Name" },
    { "Category", 5, "SubCategories" },
    { "User", 4, "Right4" },
    { "User", 5, "Right5" },
    { "User", 6, "Right6" },
    { "User", 7, "Right7" },
    { "User", 8, "Right8" },
    { "CatalogingOptions", 9, "CountAssetsFirst" },
    { "CatalogingOptions", 11, "ExcludeDamagedAssets" },
    { "CatalogingOptions", 14, "ColorThumbnailQuality" },
    { "CatalogingOptions", 15, "GrayscaleThumbnailQuality" },
    { "CatalogingOptions", 16, "LineArtThumbnailQuality" },
    { "CatalogingOptions", 19, "OptimizeThumbnails" },
    { "CatalogingOptions", 20, "StoredThumbnailUse" },
    { "CatalogingOptions", 23, "ExcludedAssets" },
    { "Catalogs", 0, "Item" },
    { "Records", 0, "Item" },
    { "SelectedRecords", 0, "Item" },
    { "StatusValues", 0, "Item" },
    { "Users", 0, "Item" },
    { "SubCategories", 0, "Item" },
} };

TEST(ObjectModel, EveryMemberAnswersToItsDispatchIdAndToItsNameInAnyCase)
{
    // For each row the member is looked up twice, by number and by its lower-cased name, and both
    // must give the one registered spelling. A renumbered or renamed member therefore fails here
    // before a client that calls by id notices.
    Env env;
    // The fixture has no users, so one is added to have a User object to ask.
    DispatchPtr user = object(call(getObject(env.catalog, "Users"), "Add", { text(QStringLiteral("ann")) }));
    const DispatchPtr top = getObject(env.catalog, "Categories");
    // Index 0 is Places. The same object later supplies the SubCategories collection for the
    // table.
    const DispatchPtr category = object(top->get(Member::id(0), { Variant(qint32(0)) }));
    const QHash<QString, DispatchPtr> objects {
        { QStringLiteral("Application"), env.app },
        { QStringLiteral("Catalog"), env.catalog },
        { QStringLiteral("Record"), env.record(env.r1) },
        { QStringLiteral("Category"), category },
        { QStringLiteral("User"), user },
        { QStringLiteral("CatalogingOptions"), object(env.app->get(Member::id(8))) },
        { QStringLiteral("Catalogs"), getObject(env.app, "Catalogs") },
        { QStringLiteral("Records"), env.records() },
        { QStringLiteral("SelectedRecords"), getObject(env.catalog, "SelectedRecords") },
        { QStringLiteral("StatusValues"), getObject(env.catalog, "StatusValues") },
        { QStringLiteral("Users"), getObject(env.catalog, "Users") },
        { QStringLiteral("SubCategories"), object(category->get(Member::id(5))) },
    };
    for (const IdCase& c : kIds) {
        SCOPED_TRACE(::testing::Message() << c.object << " [" << c.id << "] " << c.name);
        // A key missing from the hash gives a null pointer, which the ASSERT catches before it is
        // dereferenced.
        const DispatchPtr o = objects.value(QString::fromLatin1(c.object));
        ASSERT_TRUE(o);
        EXPECT_EQ(o->typeName(), QString::fromLatin1(c.object));
        EXPECT_EQ(o->memberName(Member::id(c.id)), QString::fromLatin1(c.name));
        // Asked in lower case, the object must answer with its own spelling and not echo the
        // caller's.
        EXPECT_EQ(o->memberName(Member::named(QString::fromLatin1(c.name).toLower())), QString::fromLatin1(c.name));
    }
    // Today Tagger spells it in lower case.
    EXPECT_EQ(get(getObject(env.catalog, "categories"), "COUNT").toInt(), 2);
}

TEST(ObjectModel, ValuesHaveTheirAutomationTypes)
{
    // Checks the exact Variant type and not just the value, since a conversion such as toInt()
    // would hide a change from Int16 to Int32. CollectionFolderMode is Int16, for example, while
    // CatalogingAction is Int32.
    Env env;
    const DispatchPtr options = object(env.app->get(Member::id(8)));
    const DispatchPtr record = env.record(env.r1);
    const std::array<std::pair<Variant, Variant::Type>, 8> cases { {
        { env.catalog->get(Member::id(13)), Variant::Type::Int16 },
        { env.catalog->get(Member::id(35)), Variant::Type::Bool },
        { env.catalog->get(Member::id(30)), Variant::Type::String },
        { record->get(Member::id(23)), Variant::Type::Int32 },
        { get(options, "CatalogingAction"), Variant::Type::Int32 },
        { options->get(Member::id(14)), Variant::Type::Int16 },
        { options->get(Member::id(23)), Variant::Type::String },
        { get(getObject(env.catalog, "Records"), "Count"), Variant::Type::Int32 },
    } };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The trace gives the row's position, counted from 0, since the rows carry no names.
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].first.type(), cases[i].second);
    }
}

TEST(ObjectModel, BadCallsFailWithTheClassicNumbers)
{
    // The numbers group by kind of fault. 438 is an unknown member or a write to RecordID, 450 a
    // wrong number of arguments, 13 a value of the wrong type, 9 an index or id that does not
    // exist, and 5 a value that the setting does not accept.
    Env env;
    const DispatchPtr records = env.records();
    const DispatchPtr record = env.record(env.r1);
    const DispatchPtr options = object(env.app->get(Member::id(8)));
    const DispatchPtr top = getObject(env.catalog, "Categories");
    const DispatchPtr places = object(top->get(Member::id(0), { Variant(qint32(0)) }));
    // Every collection counts from 0 to Count - 1: one past the end, for each of them.
    const auto pastTheEnd = [](const DispatchPtr& collection) {
        // The index is the count itself. With two status values the valid indexes are 0 and 1, so
        // 2 is tried; for collections that the fixture leaves empty, such as Users and
        // SelectedCategories, index 0 is already past the end.
        collection->get(Member::id(0), { Variant(qint32(get(collection, "Count").toInt())) });
    };
    // The calls are wrapped in lambdas so that nothing runs until errorOf invokes it. They capture
    // by reference, so the handles above must outlive the loop. The array size must match the
    // rows: a surplus slot would hold an empty std::function.
    const std::array<std::pair<int, std::function<void()>>, 27> cases { {
        { 438, [&] { get(record, "Colour"); } },
        { 438, [&] { env.catalog->get(Member::id(99)); } },
        { 438, [&] { put(record, "RecordID", Variant(qint32(5))); } },
        { 450, [&] { get(records, "Item"); } },
        { 450,
            [&] {
                // The query has the same shape as one that is accepted elsewhere, a leading tab
                // and then field, operator and value, so the two extra arguments are what gets
                // refused.
                call(env.catalog, "Find", { text(QStringLiteral("\tName\tis\tx")), Variant(false), Variant(false) });
            } },
        { 450, [&] { call(record, "Delete", { Variant(true) }); } },
        { 13, [&] { records->get(Member::id(0), { text(QStringLiteral("first")) }); } },
        { 13, [&] { record->putRef(named("Status"), text(QStringLiteral("Approved"))); } },
        { 13, [&] { call(getObject(record, "Categories"), "Add", { text(QStringLiteral("Places")) }); } },
        { 13, [&] { put(options, "ColorThumbnailQuality", text(QStringLiteral("best"))); } },
        { 9, [&] { records->get(Member::id(0), { Variant(qint32(3)) }); } },
        { 9, [&] { records->get(Member::id(0), { Variant(qint16(-1)) }); } },
        { 9, [&] { get(getObject(env.app, "Catalogs"), "Item", { Variant(qint32(1)) }); } },
        { 9, [&] { call(records, "ItemByID", { Variant(qint32(999)) }); } },
        { 9, [&] { getObject(record, "Categories")->get(Member::id(0), { Variant(qint32(1)) }); } },
        { 5, [&] { put(options, "CatalogingAction", Variant(qint32(2))); } },
        { 9, [&] { pastTheEnd(getObject(env.catalog, "SelectedRecords")); } },
        { 9, [&] { pastTheEnd(getObject(env.catalog, "SelectedCategories")); } },
        { 9, [&] { pastTheEnd(top); } },
        { 9, [&] { pastTheEnd(object(places->get(Member::id(5)))); } },
        { 9, [&] { pastTheEnd(getObject(env.catalog, "StatusValues")); } },
        { 9, [&] { pastTheEnd(getObject(env.catalog, "Users")); } },
        { 9, [&] { pastTheEnd(getObject(env.app, "Catalogs")); } },
        { 450, [&] { call(getObject(env.catalog, "Users"), "Add"); } },
        { 450, [&] { get(top, "Count", { Variant(qint32(0)) }); } },
        { 450, [&] { env.catalog->put(Member::id(35), Variant(false), { Variant(qint32(1)) }); } },
        { 450,
            [&] {
                record->call(Member::id(35), { Variant(true), Variant(true) });
            } },
    } };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(errorOf(cases[i].second), cases[i].first);
    }
}

// --- live collections ---

TEST(ObjectModel, CollectionsAreReadAtTheMomentOfTheCall)
{
    // The collection objects are taken before anything changes and are read again afterwards. An
    // object that copied its contents when it was created would keep the old counts and fail.
    Env env;
    const DispatchPtr records = env.records();
    const DispatchPtr selected = getObject(env.catalog, "SelectedRecords");
    const DispatchPtr top = getObject(env.catalog, "Categories");
    const DispatchPtr statuses = getObject(env.catalog, "StatusValues");
    // r2 starts without categories, so the count read through this object goes from 0 to 1.
    const DispatchPtr own = getObject(env.record(env.r2), "Categories");
    ASSERT_EQ(get(records, "Count").toInt(), 3);
    ASSERT_EQ(get(selected, "Count").toInt(), 2);

    auto cat = env.host.frontCatalog();
    const qint64 r4 = cat.addRecord(QStringLiteral(R"(C:\Jobs\four.tif)"));
    EXPECT_EQ(get(records, "Count").toInt(), 4);
    // Index 3 is the fourth place, so a new record joins at the end and the earlier indexes stay
    // valid.
    EXPECT_EQ(get(object(records->get(Member::id(0), { Variant(qint32(3)) })), "RecordID").toInt(), int(r4));

    // The list reads r4, r2, r4, with uneven spaces round the commas. Spaces are ignored and the
    // repeated id counts once, which gives 2 records, and r4 stays first because the order is the
    // caller's and not that of the ids.
    call(env.catalog, "SelectRecordsByID", { text(QStringLiteral("%1, %2 ,%3").arg(r4).arg(env.r2).arg(r4)) });
    EXPECT_EQ(get(selected, "Count").toInt(), 2);
    EXPECT_EQ(get(object(selected->get(Member::id(0), { Variant(qint32(0)) })), "RecordID").toInt(), int(r4));

    // A category added through one collection object shows in another, and in the record's own list.
    const DispatchPtr added = object(call(getObject(env.catalog, "Categories"), "Add"));
    // Add without an argument creates the category with an empty name; the name is put afterwards
    // through id 1.
    EXPECT_EQ(get(added, "Name").toString(), QString());
    added->put(Member::id(1), text(QStringLiteral("Fresh")));
    // Places, Seasons and the new one make 3, and the new one sits last, at index 2.
    EXPECT_EQ(get(top, "Count").toInt(), 3);
    EXPECT_EQ(object(top->get(Member::id(0), { Variant(qint32(2)) }))->get(Member::id(1)).toString(),
        QStringLiteral("Fresh"));
    EXPECT_EQ(get(own, "Count").toInt(), 0);
    // The record and its Categories collection are fetched anew here, so the entry is added
    // through a different object from the one that is read below.
    call(getObject(env.record(env.r2), "Categories"), "Add", { Variant(added) });
    call(getObject(env.record(env.r2), "Categories"), "Add", { Variant(added) }); // again: no second entry
    EXPECT_EQ(get(own, "Count").toInt(), 1);
    // The subcategory is added through the handle that Add returned and is then counted by walking
    // down from the top collection, so both routes must lead to the same category.
    const DispatchPtr sub = object(added->get(Member::id(5)));
    call(sub, "Add");
    EXPECT_EQ(
        get(object(object(top->get(Member::id(0), { Variant(qint32(2)) }))->get(Member::id(5))), "Count").toInt(), 1);

    // Added through the fixture's builder and not through the object model; the collection taken
    // earlier must still see it.
    cat.statusValue(QStringLiteral("Final"));
    EXPECT_EQ(get(statuses, "Count").toInt(), 3);
}

// --- users ---

TEST(ObjectModel, UsersAreFoundByNameAndTheLockRefusesLookups)
{
    Env env;
    const DispatchPtr users = object(env.catalog->get(Member::id(33)));
    QString description;
    // A lookup by an unknown name has a fault of its own, not the 9 that an unknown index gives,
    // and its description repeats the name that was asked for.
    EXPECT_EQ(errorOf([&] { call(users, "Item", { text(QStringLiteral("ann")) }); }, &description), 51037);
    EXPECT_TRUE(description.contains(QStringLiteral("ann")));
    const DispatchPtr ann = object(call(users, "Add", { text(QStringLiteral("Ann")) }));
    // The rights are set out of order and then read back in order, so no right may depend on
    // another being set first.
    for (int right : { 8, 5, 7, 6, 4 })
        ann->put(Member::id(right), Variant(true));
    // The lookup ignores case, while the name comes back as it was stored: ANN finds Ann.
    const DispatchPtr again = object(call(users, "Item", { text(QStringLiteral("ANN")) }));
    EXPECT_EQ(get(again, "Name").toString(), QStringLiteral("Ann"));
    for (int right = 4; right <= 8; ++right)
        EXPECT_TRUE(again->get(Member::id(right)).toBool()) << right;
    // The duplicate check ignores case as well, so ann collides with Ann.
    EXPECT_EQ(errorOf([&] { call(users, "Add", { text(QStringLiteral("ann")) }); }), 457);

    // With the list locked, both a lookup of a name that exists and an addition fail with 50035.
    // Count and the JSON listing still answer, and the count of 1 shows that Bob was not added
    // before the refusal.
    call(env.catalog, "SetSetting", { text(QStringLiteral("UserListLocked")), Variant(true) });
    EXPECT_EQ(errorOf([&] { call(users, "Item", { text(QStringLiteral("Ann")) }); }, &description), 50035);
    EXPECT_TRUE(description.contains(QStringLiteral("locked")));
    EXPECT_EQ(errorOf([&] { call(users, "Add", { text(QStringLiteral("Bob")) }); }), 50035);
    EXPECT_EQ(get(users, "Count").toInt(), 1);

    const QJsonArray listed = jsonOf(call(env.catalog, "UsersJson")).array();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Ann"));
    EXPECT_TRUE(listed[0].toObject().value(QStringLiteral("Right6")).toBool());
}

// Each right is a column of its own: a user given one right has that one and no other, read through the object, the
// listing and the store alike, and a right outside 4 to 8 is refused rather than read or written anywhere.
TEST(ObjectModel, EachUserRightIsItsOwnAndNoOtherNumberIsOne)
{
    Env env;
    const DispatchPtr users = object(env.catalog->get(Member::id(33)));
    // Reading the store directly, beneath the object model, catches a right that is mapped wrongly
    // in one place and mapped back the same way in another.
    CatalogStore& store = *env.host.store();
    for (int given = 4; given <= 8; ++given) {
        const QString name = QStringLiteral("Only%1").arg(given);
        const DispatchPtr user = object(call(users, "Add", { text(name) }));
        user->put(Member::id(given), Variant(true));
        QJsonObject listed;
        // Users from earlier passes are still in the catalog, so the entry is picked by name: in
        // the pass for right 6, Only4 and Only5 are listed too.
        for (const QJsonValue& v : jsonOf(call(env.catalog, "UsersJson")).array())
            if (v.toObject().value(QStringLiteral("name")).toString() == name)
                listed = v.toObject();
        ASSERT_FALSE(listed.isEmpty()) << name.toStdString() << " is not listed";
        // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, so an id of
        // ordinary size survives the round trip.
        const qint64 id = qint64(listed.value(QStringLiteral("id")).toDouble());
        // All five rights are read for each user and not just the one given. For Only6, 4, 5, 7
        // and 8 must be false in all three places; a column off by one would show as a wrong pair
        // in the message.
        for (int right = 4; right <= 8; ++right) {
            EXPECT_EQ(user->get(Member::id(right)).toBool(), right == given) << given << " " << right;
            EXPECT_EQ(store.userRight(id, right), right == given) << given << " " << right;
            EXPECT_EQ(listed.value(QStringLiteral("Right%1").arg(right)).toBool(), right == given)
                << given << " " << right;
        }
        // 3 and 9 are the nearest numbers outside the range and -1 is a negative one. Reading and
        // writing must both fail with 5, so that a bad number never reaches another column.
        for (int outside : { 3, 9, -1 }) {
            EXPECT_EQ(errorOf([&] { store.userRight(id, outside); }), 5) << outside;
            EXPECT_EQ(errorOf([&] { store.setUserRight(id, outside, true); }), 5) << outside;
        }
    }
}

// --- status values ---

TEST(ObjectModel, StatusIsAssignedByReference)
{
    Env env;
    const DispatchPtr statuses = object(env.catalog->get(Member::id(12)));
    // Index 1 is Approved, the second value that the fixture adds. It is then fetched again by id,
    // and the object found by id is the one assigned below.
    const DispatchPtr approved = object(statuses->get(Member::id(0), { Variant(qint32(1)) }));
    const qint32 approvedId = get(approved, "ID").toInt();
    const DispatchPtr byId = object(call(statuses, "ItemByID", { Variant(approvedId) }));
    EXPECT_EQ(get(byId, "Name").toString(), QStringLiteral("Approved"));

    const DispatchPtr record = env.record(env.r2);
    EXPECT_TRUE(get(record, "Status").isEmpty());
    // Nothing clears it, whether it comes as an empty value or as a null object, which is how an
    // object variable set to Nothing travels over the wire.
    for (const Variant& nothing : { Variant(), Variant(DispatchPtr()) }) {
        // Assigned anew in each pass so that there is something to clear. Without this, the second
        // pass would start from an empty status and prove nothing.
        record->putRef(named("Status"), Variant(byId));
        EXPECT_EQ(get(getObject(record, "Status"), "ID").toInt(), approvedId);
        record->putRef(named("Status"), nothing);
        EXPECT_TRUE(get(record, "Status").isEmpty());
    }

    // A status value of another catalog is not this catalog's.
    auto other = env.host.catalog(QStringLiteral("Other"));
    // This relies on the catalog just opened being the front one. If Main were still in front, the
    // new value would belong to Main and the refusal below would not come.
    const DispatchPtr foreign = object(getObject(object(env.app->get(Member::id(7))), "StatusValues")
                                           ->call(named("Add"), { text(QStringLiteral("Elsewhere")) }));
    // The type is right but the owner is wrong, so the fault is 5 and not the 13 that a plain
    // string gives.
    EXPECT_EQ(errorOf([&] { record->putRef(named("Status"), Variant(foreign)); }), 5);
    EXPECT_EQ(errorOf([&] { call(statuses, "ItemByID", { Variant(qint32(999)) }); }), 9);
}

// --- deletion ---

TEST(ObjectModel, DeleteRemovesOrKeepsTheRecordAsTheSettingSays)
{
    for (const bool keep : { false, true }) {
        SCOPED_TRACE(keep ? "kept as deleted" : "removed");
        // A fresh host for each setting, so that the record removed in the first pass does not
        // affect the counts of the second.
        Env env;
        // Set before the deletion, because the setting decides what Delete does with the record.
        env.catalog->put(Member::id(27), Variant(keep));
        const DispatchPtr records = env.records();
        // The handle is taken while the record still exists, since ItemByID refuses it afterwards.
        // The checks below ask what such an old handle still answers.
        const DispatchPtr gone = env.record(env.r2);
        call(gone, "Delete");
        EXPECT_EQ(get(records, "Count").toInt(), 2);
        // Kept in the file or not, the record is gone for every member but its id.
        EXPECT_EQ(errorOf([&] { get(gone, "Asset"); }), herr::RecordDeleted);
        EXPECT_EQ(get(gone, "RecordID").toInt(), int(env.r2));
        EXPECT_EQ(errorOf([&] { call(records, "ItemByID", { Variant(qint32(env.r2)) }); }), 9);
        // The argument asks for deleted records too. Three were added and one deleted, so the
        // listing has 3 when deleted records are kept and 2 when they are removed.
        const QJsonArray all = jsonOf(call(env.catalog, "RecordsJson", { text(QStringLiteral("all")) })).array();
        EXPECT_EQ(all.size(), keep ? 3 : 2);
        // The check inside the loop runs only if the record is listed. This flag makes its
        // absence, or its unexpected presence, a failure as well.
        bool seen = false;
        for (const QJsonValue& r : all)
            if (r.toObject().value(QStringLiteral("id")).toInteger() == env.r2) {
                seen = true;
                EXPECT_TRUE(r.toObject().value(QStringLiteral("deleted")).toBool());
            }
        EXPECT_EQ(seen, keep);
        // A deleted record is never found again.
        EXPECT_EQ(call(env.catalog, "Find", { text(QStringLiteral("\tName\tis\ttwo.eps")) }).toInt(), 0);
    }
}

// A tool that reads the selection's count once and deletes as it walks by index still reaches every
// selected record: a deleted record keeps its place in SelectedRecords.
TEST(ObjectModel, DeletingWhileWalkingTheSelectionReachesEverySelectedRecord)
{
    Env env;
    auto cat = env.host.frontCatalog();
    const qint64 r4 = cat.addRecord(QStringLiteral(R"(C:\Jobs\four.tif)"));
    // Selects all four records, so the deletions empty the catalog while the selection stays at
    // four places.
    cat.selectRecords({ env.r1, env.r2, env.r3, r4 });
    const DispatchPtr selected = getObject(env.catalog, "SelectedRecords");
    // Read once, before the first deletion, as such a tool does. If deletions closed the gaps,
    // index 1 would give r3 after r1 was deleted, r2 would be skipped, and index 2 would already
    // be past the end.
    const int last = get(selected, "Count").toInt() - 1;
    QList<qint64> reached;
    for (int i = 0; i <= last; ++i) {
        const DispatchPtr r = object(selected->get(Member::id(0), { Variant(qint32(i)) }));
        reached << get(r, "RecordID").toInt();
        get(r, "MacFileType"); // still readable at its turn
        call(r, "Delete");
    }
    EXPECT_EQ(reached, (QList<qint64> { env.r1, env.r2, env.r3, r4 }));
    // Records leaves out what was deleted while SelectedRecords keeps its places, so the two
    // counts differ on purpose: 0 and 4.
    EXPECT_EQ(get(env.records(), "Count").toInt(), 0);
    EXPECT_EQ(get(selected, "Count").toInt(), 4);

    // The deleted records answer with their id and say what happened to anything else.
    const DispatchPtr first = object(selected->get(Member::id(0), { Variant(qint32(0)) }));
    // Id 0 is the record's Value, which here answers with the record id as text. It and Deleted
    // still work on a deleted record, while Name is refused.
    EXPECT_EQ(first->get(Member::id(0)).toString(), QString::number(env.r1));
    EXPECT_TRUE(get(first, "Deleted").toBool());
    QString description;
    EXPECT_EQ(errorOf([&] { get(first, "Name"); }, &description), herr::RecordDeleted);
    EXPECT_TRUE(description.contains(QStringLiteral("deleted")));
    // A second deletion is an error and not a silent success, so a tool can tell that the record
    // was already gone.
    EXPECT_EQ(errorOf([&] { call(first, "Delete"); }), herr::RecordDeleted);

    // A new selection forgets them.
    EXPECT_EQ(call(env.catalog, "SelectAllRecords").toInt(), 0);
}

// --- clipboard ---

TEST(ObjectModel, ThumbnailsTravelThroughTheClipboardAsBitmaps)
{
    Env env;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The 4:3 shape gives the thumbnail size expected below: 400 wide shrinks to 128, a factor of
    // 0.32, and 300 becomes 96.
    const QImage picture = InProcessHost::testPicture(9, QSize(400, 300));
    clipboard->setImage(picture);
    const DispatchPtr target = env.record(env.r1);
    target->call(Member::id(41));
    // The expected hash is taken after the same shrinking, encoding and decoding, because those
    // steps may alter pixels. The two sides can then be compared for equality; hashing the picture
    // itself would not promise that.
    EXPECT_EQ(env.host.store()->thumbnailHash(env.r1),
        perceptualHash(decodeThumbnail(encodeThumbnail(makeThumbnail(picture, 128), false))));

    // Emptied first, so that the image read below can only have come from CopyThumbnail and not
    // from the picture put there for the paste.
    clipboard->clear();
    call(target, "CopyThumbnail");
    const QImage copied = clipboard->image();
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied.size(), QSize(128, 96));
    // The copy has been shrunk and encoded, so it is compared with the full picture by hash
    // distance within the similarity threshold and not bit by bit.
    EXPECT_LE(hammingDistance(perceptualHash(copied), perceptualHash(picture)), kSimilarityThreshold);

    // No thumbnail: the clipboard is emptied, so that no other record's picture stands in for it.
    call(env.record(env.r2), "CopyThumbnail");
    EXPECT_TRUE(clipboard->image().isNull());

    // Text makes the clipboard non-empty but offers no image. The paste must fail, and the record
    // must be left without a thumbnail hash.
    clipboard->setText(QStringLiteral("words, not a picture"));
    EXPECT_EQ(errorOf([&] { env.record(env.r2)->call(Member::id(41)); }), herr::NoPictureOnClipboard);
    EXPECT_FALSE(env.host.store()->thumbnailHash(env.r2));
}

// --- control members ---

TEST(ControlMembers, CatalogsOpenCloseAndComeToTheFront)
{
    Env env;
    const QString folder = env.host.root() + QStringLiteral("/catalogs/");
    // Creating a catalog opens it, names it after the file without its extension and brings it to
    // the front, as the next checks show.
    const DispatchPtr second = object(call(env.app, "CreateCatalog", { text(folder + QStringLiteral("Second.vcat")) }));
    EXPECT_EQ(get(second, "Name").toString(), QStringLiteral("Second"));
    EXPECT_EQ(get(getObject(env.app, "FrontCatalog"), "Name").toString(), QStringLiteral("Second"));
    // An existing path is refused with 58, so a create never replaces a catalog.
    EXPECT_EQ(errorOf([&] { call(env.app, "CreateCatalog", { text(folder + QStringLiteral("Second.vcat")) }); }), 58);

    // Names match in any case: main finds Main. Being in front is a flag that moves from one
    // catalog to the other, so one entry has it and the other does not.
    call(env.app, "BringToFront", { text(QStringLiteral("main")) });
    QJsonArray listed = jsonOf(call(env.app, "CatalogsJson")).array();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Main"));
    EXPECT_TRUE(listed[0].toObject().value(QStringLiteral("front")).toBool());
    EXPECT_FALSE(listed[1].toObject().value(QStringLiteral("front")).toBool());
    const DispatchPtr catalogs = getObject(env.app, "Catalogs");
    EXPECT_EQ(
        get(object(catalogs->get(Member::id(0), { Variant(qint32(1)) })), "Name").toString(), QStringLiteral("Second"));
    // Item takes a name as well as an index, and the name in any case.
    EXPECT_EQ(get(object(catalogs->get(Member::id(0), { text(QStringLiteral("second")) })), "Name").toString(),
        QStringLiteral("Second"));

    // Opening an open catalog brings it to the front; closing by path.
    call(env.app, "OpenCatalog", { text(folder + QStringLiteral("Second.vcat")) });
    EXPECT_EQ(get(getObject(env.app, "FrontCatalog"), "Name").toString(), QStringLiteral("Second"));
    call(env.app, "CloseCatalog", { text(folder + QStringLiteral("Second.vcat")) });
    // The collection object was taken while two catalogs were open; it now counts one, so it too
    // is read live.
    EXPECT_EQ(get(catalogs, "Count").toInt(), 1);
    QString description;
    // The handle outlives its catalog. Its members must fail with a fault that names the file,
    // even Name and a plain setting, which could otherwise have answered from old data.
    for (const char* member : { "Records", "Name", "SaveChangesImmediately" }) {
        SCOPED_TRACE(member);
        EXPECT_EQ(errorOf([&] { get(second, member); }, &description), herr::CatalogClosed);
        EXPECT_TRUE(description.contains(QStringLiteral("Second.vcat")));
    }
    EXPECT_EQ(errorOf([&] { call(env.app, "CloseCatalog", { text(QStringLiteral("Nowhere")) }); }, &description), 9);
    EXPECT_TRUE(description.contains(QStringLiteral("Nowhere")));

    call(env.app, "CloseCatalog", { text(QStringLiteral("Main")) });
    EXPECT_EQ(get(catalogs, "Count").toInt(), 0);
    // With nothing open, Count answers 0 but FrontCatalog raises an error instead of returning a
    // null object.
    EXPECT_EQ(errorOf([&] { get(env.app, "FrontCatalog"); }), herr::NoCatalogOpen);
}

TEST(ControlMembers, QuitReachesTheHandlerAndTheSignal)
{
    Env env;
    int handled = 0;
    env.host.host().setQuitHandler([&] { ++handled; });
    // The spy has to be connected before Quit is called, since it records only signals emitted
    // after that. The handler and the signal are separate notices, and each must come exactly
    // once.
    QSignalSpy spy(&env.host.host(), &Host::quitRequested);
    call(env.app, "Quit");
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(spy.count(), 1);
}

TEST(ControlMembers, SelectionsListingsAndSettings)
{
    Env env;
    // A bar separates the paths and a backslash the levels within a path, and case is ignored:
    // this selects Places\Coast and then Seasons.
    call(env.catalog, "SelectCategoriesByPath", { text(QStringLiteral("places\\COAST|Seasons")) });
    const DispatchPtr selectedCategories = object(env.catalog->get(Member::id(10)));
    ASSERT_EQ(get(selectedCategories, "Count").toInt(), 2);
    // The selection keeps the order of the argument, so Coast comes first.
    EXPECT_EQ(get(object(selectedCategories->get(Member::id(0), { Variant(qint32(0)) })), "Name").toString(),
        QStringLiteral("Coast"));
    QString description;
    EXPECT_EQ(
        errorOf([&] { call(env.catalog, "SelectCategoriesByPath", { text(QStringLiteral("Places\\Mountains")) }); },
            &description),
        9);
    EXPECT_TRUE(description.contains(QStringLiteral("Places\\Mountains")));
    EXPECT_EQ(get(selectedCategories, "Count").toInt(), 2); // a refused selection changes nothing
    // Text that is not a number is a bad argument and gives 5, while a well-formed id without a
    // record gives 9. Neither call changes the selection: the listings below still show r1
    // selected, r2 not, and two records in all.
    EXPECT_EQ(errorOf([&] { call(env.catalog, "SelectRecordsByID", { text(QStringLiteral("1, x")) }); }), 5);
    EXPECT_EQ(
        errorOf([&] { call(env.catalog, "SelectRecordsByID", { text(QStringLiteral("999")) }); }, &description), 9);
    EXPECT_TRUE(description.contains(QStringLiteral("999")));

    const QJsonArray records = jsonOf(call(env.catalog, "RecordsJson")).array();
    ASSERT_EQ(records.size(), 3);
    const QJsonObject one = records[0].toObject();
    EXPECT_EQ(one.value(QStringLiteral("id")).toInteger(), env.r1);
    // The fixture gave no name, so this one comes from the file name at the end of the asset path.
    EXPECT_EQ(one.value(QStringLiteral("name")).toString(), QStringLiteral("one.tif"));
    EXPECT_EQ(one.value(QStringLiteral("asset")).toString(), QStringLiteral(R"(C:\Jobs\one.tif)"));
    EXPECT_EQ(one.value(QStringLiteral("type")).toString(), QStringLiteral("TIFF"));
    EXPECT_EQ(one.value(QStringLiteral("categories")).toArray(), QJsonArray { QStringLiteral("Places\\Coast") });
    // Qt returns an undefined value for a missing key, and isNull() is false for that. The key
    // must therefore be present with an explicit null.
    EXPECT_TRUE(one.value(QStringLiteral("status")).isNull());
    EXPECT_EQ(one.value(QStringLiteral("notes")).toString(), QString());
    EXPECT_TRUE(one.value(QStringLiteral("selected")).toBool());
    EXPECT_FALSE(records[1].toObject().value(QStringLiteral("selected")).toBool());
    EXPECT_FALSE(one.value(QStringLiteral("deleted")).toBool());

    const QJsonArray tree = jsonOf(call(env.catalog, "CategoriesJson")).array();
    ASSERT_EQ(tree.size(), 2);
    EXPECT_EQ(tree[0].toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Places"));
    // Follows the first child of the first top category. Its path is the full one from the top, in
    // the form that SelectCategoriesByPath accepts.
    EXPECT_EQ(tree[0]
                  .toObject()
                  .value(QStringLiteral("children"))
                  .toArray()[0]
                  .toObject()
                  .value(QStringLiteral("path"))
                  .toString(),
        QStringLiteral("Places\\Coast"));

    const QJsonObject selection = jsonOf(call(env.catalog, "SelectionJson")).object();
    EXPECT_EQ(selection.value(QStringLiteral("records")).toArray().size(), 2);
    EXPECT_EQ(
        selection.value(QStringLiteral("categories")).toArray()[1].toObject().value(QStringLiteral("path")).toString(),
        QStringLiteral("Seasons"));

    // SetSetting takes the name in any case and converts text to the setting's own type, so a
    // caller that has only strings can use it. It reaches catalog settings and cataloging options
    // alike, though SettingsJson lists them in two groups.
    call(env.catalog, "SetSetting", { text(QStringLiteral("collectionfoldermode")), text(QStringLiteral("2")) });
    call(env.catalog, "SetSetting", { text(QStringLiteral("CatalogingAction")), text(QStringLiteral("1")) });
    call(env.catalog, "SetSetting", { text(QStringLiteral("SaveChangesImmediately")), text(QStringLiteral("false")) });
    // An unknown name is refused and not stored as a new setting.
    EXPECT_EQ(errorOf([&] { call(env.catalog, "SetSetting", { text(QStringLiteral("Speed")), Variant(true) }); }), 5);
    const QJsonObject settings = jsonOf(call(env.catalog, "SettingsJson")).object();
    EXPECT_EQ(
        settings.value(QStringLiteral("catalog")).toObject().value(QStringLiteral("CollectionFolderMode")).toInt(), 2);
    // The default of true matters: a missing key would read as true and fail, where a default of
    // false would let it pass.
    EXPECT_EQ(settings.value(QStringLiteral("catalog"))
                  .toObject()
                  .value(QStringLiteral("SaveChangesImmediately"))
                  .toBool(true),
        false);
    EXPECT_EQ(settings.value(QStringLiteral("catalogingOptions"))
                  .toObject()
                  .value(QStringLiteral("CatalogingAction"))
                  .toInt(),
        1);
    // Read once more through the object members, to show that the listing and the members share
    // one value and that the text "2" became a number.
    EXPECT_EQ(env.catalog->get(Member::id(13)).toInt16(), 2);
    EXPECT_EQ(get(object(env.app->get(Member::id(8))), "CatalogingAction").toInt(), 1);

    const QJsonArray statuses = jsonOf(call(env.catalog, "StatusValuesJson")).array();
    ASSERT_EQ(statuses.size(), 2);
    const DispatchPtr added = object(call(env.catalog, "AddStatusValue", { text(QStringLiteral("Final")) }));
    EXPECT_EQ(get(added, "Name").toString(), QStringLiteral("Final"));
    EXPECT_EQ(jsonOf(call(env.catalog, "StatusValuesJson")).array().size(), 3);
}

TEST(ControlMembers, TheLogSettingsDecideWhereTheLogGoes)
{
    Env env;
    const DispatchPtr record = env.record(env.r1);
    // Made while logging is off, so it must leave no trace in the log text.
    put(record, "Notes", text(QStringLiteral("before logging")));
    EXPECT_EQ(call(env.catalog, "LogText").toString(), QString());

    env.host.makeFolder(QStringLiteral(R"(C:\Logs)"));
    // The log file is named by its Windows path in the settings, and this is where the fixture's
    // drive map puts it on disk, so the test can read it directly.
    const QString logFile = env.host.nativePath(QStringLiteral(R"(C:\Logs\main.log)"));
    env.catalog->put(Member::id(28), Variant(true));
    env.catalog->put(Member::id(29), Variant(true));
    // Logging to a file is on but no file is named, so the line must be readable from LogText and
    // must also be held for the file.
    put(record, "Asset", text(QStringLiteral(R"(C:\Jobs\first.tif)")));
    EXPECT_TRUE(call(env.catalog, "LogText").toString().contains(QStringLiteral(R"(C:\Jobs\first.tif)")));
    EXPECT_FALSE(QFile::exists(logFile)); // no file named yet: the lines wait

    // Naming the file and turning on constant flushing must bring out the held line about
    // first.tif together with the new one.
    env.catalog->put(Member::id(30), text(QStringLiteral(R"(C:\Logs\main.log)")));
    env.catalog->put(Member::id(25), Variant(true));
    put(record, "Asset", text(QStringLiteral(R"(C:\Jobs\second.tif)")));
    // Opens and reads the file anew at each call. A file that does not exist reads as empty text,
    // so the checks for absent text mean something only after the earlier ones have shown that the
    // file is there.
    auto fileText = [&] {
        QFile f(logFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    EXPECT_TRUE(fileText().contains(QStringLiteral(R"(C:\Jobs\first.tif)")));
    EXPECT_TRUE(fileText().contains(QStringLiteral(R"(C:\Jobs\second.tif)")));

    // Without constant flushing the lines wait for the close, whether changes are saved at once or batched.
    env.catalog->put(Member::id(25), Variant(false));
    put(record, "Asset", text(QStringLiteral(R"(C:\Jobs\third.tif)")));
    // The third line was logged while changes were saved at once; from here they are batched.
    // SaveChanges then commits the data, and neither line may reach the file with it.
    env.catalog->put(Member::id(35), Variant(false));
    put(record, "Asset", text(QStringLiteral(R"(C:\Jobs\fourth.tif)")));
    call(env.catalog, "SaveChanges");
    EXPECT_FALSE(fileText().contains(QStringLiteral(R"(C:\Jobs\third.tif)")));
    EXPECT_FALSE(fileText().contains(QStringLiteral(R"(C:\Jobs\fourth.tif)")));
    // Switching constant flushing on writes what waited.
    env.catalog->put(Member::id(25), Variant(true));
    EXPECT_TRUE(fileText().contains(QStringLiteral(R"(C:\Jobs\fourth.tif)")));

    env.catalog->put(Member::id(25), Variant(false));
    put(record, "Asset", text(QStringLiteral(R"(C:\Jobs\fifth.tif)")));
    EXPECT_FALSE(fileText().contains(QStringLiteral(R"(C:\Jobs\fifth.tif)")));
    call(env.app, "CloseCatalog", { text(QStringLiteral("Main")) });
    // Closing is the last chance to write held lines, so it must do so even with constant flushing
    // off.
    EXPECT_TRUE(fileText().contains(QStringLiteral(R"(C:\Jobs\fifth.tif)"))) << "written at the close";
    // Counts the line as well as finding it, because a close that wrote the held lines twice would
    // still pass a plain contains().
    const QStringList lines = fileText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.filter(QStringLiteral("fifth.tif")).size(), 1) << "each line once";
}

TEST(ControlMembers, ANewCategoryNameIsLoggedOnlyWhileLoggingIsOn)
{
    Env env;
    const DispatchPtr categories = getObject(env.catalog, "Categories");
    // Named before logging is switched on. Switching it on must not bring earlier changes into the
    // log, so the quiet name stays out for good.
    const DispatchPtr quiet = object(call(categories, "Add"));
    put(quiet, "Name", text(QStringLiteral("Named quietly")));
    env.catalog->put(Member::id(28), Variant(true));
    const DispatchPtr loud = object(call(categories, "Add"));
    put(loud, "Name", text(QStringLiteral("Named aloud")));
    const QString log = call(env.catalog, "LogText").toString();
    EXPECT_FALSE(log.contains(QStringLiteral("Named quietly"))) << log.toStdString();
    // Pins the wording of the line, including the category's id, so a change of format shows up
    // here.
    EXPECT_TRUE(log.contains(QStringLiteral("Category %1: name Named aloud").arg(get(loud, "ID").toInt())))
        << log.toStdString();
}

TEST(ControlMembers, LogLinesWaitingForTheCloseAreBoundedAndFollowTheSettingsChanges)
{
    Env env;
    const DispatchPtr record = env.record(env.r1);
    env.host.makeFolder(QStringLiteral(R"(C:\Logs)"));
    const QString logFile = env.host.nativePath(QStringLiteral(R"(C:\Logs\main.log)"));
    // Counts line ends, and gives 0 for a file that does not exist yet, which is the state
    // expected while the lines wait.
    auto lineCount = [&] {
        QFile f(logFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).count(QLatin1Char('\n')) : 0;
    };
    // The file is named before logging starts, so the lines wait because constant flushing is off
    // and not for want of a name. Logging goes on before saving to a file, which is why that
    // second switch leaves a line of its own.
    env.catalog->put(Member::id(30), text(QStringLiteral(R"(C:\Logs\main.log)")));
    env.catalog->put(Member::id(28), Variant(true));
    env.catalog->put(Member::id(29), Variant(true));
    // With the line that says saving to a file is on, 999 lines wait.
    for (int i = 0; i < 998; ++i)
        put(record, "Asset", text(QStringLiteral(R"(C:\Jobs\note%1.tif)").arg(i)));
    EXPECT_EQ(lineCount(), 0) << "the lines wait";
    // Starting from 999 waiting lines, the first of these makes 1000 and sets off the write. The
    // check is for at least 1000 because the remaining four may still be waiting: up to 1004 lines
    // exist by then.
    for (int i = 0; i < 5; ++i)
        put(record, "Asset", text(QStringLiteral(R"(C:\Jobs\more%1.tif)").arg(i)));
    EXPECT_GE(lineCount(), 1000) << "a memory's worth of waiting lines is written";

    // Lines meant for the file go there before saving to a file is switched off; later ones stay in memory.
    put(record, "Asset", text(QStringLiteral(R"(C:\Jobs\last for the file.tif)")));
    // The order of these steps is the point. The line before the switch was meant for the file and
    // must be written although saving stops, while the line after it must not slip in when the
    // close writes what is left.
    env.catalog->put(Member::id(29), Variant(false));
    put(record, "Asset", text(QStringLiteral(R"(C:\Jobs\memory only.tif)")));
    call(env.app, "CloseCatalog", { text(QStringLiteral("Main")) });
    QFile f(logFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    EXPECT_TRUE(all.contains("last for the file"));
    EXPECT_FALSE(all.contains("memory only"));
}

// --- the in-process host for tool tests ---

TEST(InProcessHostFixture, LogsCallsInOrderAndFailsTheChosenOne)
{
    Env env;
    // The count starts at 1, so the second Item call on SelectedRecords fails. In the loop below
    // that is the call for index 1.
    env.host.failOn(QStringLiteral("SelectedRecords"), QStringLiteral("Item"), 2, 5, QStringLiteral("injected"));
    // Objects obtained through the connector are the ones whose calls are logged and can be made
    // to fail; env.app and env.catalog go past both.
    const DispatchPtr app = env.host.connector().createObject(QStringLiteral("Velmora.Application"));
    const DispatchPtr catalog = object(app->get(Member::id(7)));
    const DispatchPtr selected = object(catalog->get(Member::id(7)));
    const int count = get(selected, "Count").toInt();
    QStringList assets;
    for (int i = 0; i < count; ++i) {
        // Caught inside the loop, so one failing record leaves its mark in the list and the walk
        // goes on to the end.
        try {
            assets << object(selected->get(Member::id(0), { Variant(qint32(i)) }))->get(Member::id(11)).toString();
        } catch (const velmora::automation::Error& e) {
            assets << QStringLiteral("!%1 %2").arg(e.number()).arg(e.description());
        }
    }
    EXPECT_EQ(assets, (QStringList { QStringLiteral(R"(C:\Jobs\one.tif)"), QStringLiteral("!5 injected") }));
    // The calls were made partly by id and partly by name, but the log gives names throughout. The
    // failed call is logged with its error number, and no Asset read follows it because there was
    // no record to ask.
    EXPECT_EQ(env.host.callTexts(),
        (QStringList {
            QStringLiteral("Application.FrontCatalog() get"),
            QStringLiteral("Catalog.SelectedRecords() get"),
            QStringLiteral("SelectedRecords.Count() get"),
            QStringLiteral("SelectedRecords.Item(0) get"),
            QStringLiteral("Record.Asset() get"),
            QStringLiteral("SelectedRecords.Item(1) get !5"),
        }));

    // The fixture's own handles and builders do not show in the log.
    env.host.clearLog();
    // A builder call and reads through env.app, after the log was cleared: if the fixture's own
    // work were logged, tool tests would have to list calls that the tool never made.
    env.host.frontCatalog().addRecord(QStringLiteral(R"(C:\x.tif)"));
    get(getObject(env.app, "FrontCatalog"), "Name");
    EXPECT_TRUE(env.host.callTexts().isEmpty());

    // Objects that the code under test got through the connector go back to the host as themselves:
    // a status put by reference, a category passed to a record's Categories.Add.
    const DispatchPtr statuses = object(catalog->get(Member::id(12)));
    // The ID goes back exactly as the Variant it arrived in, as a script would pass it.
    const DispatchPtr approved = object(
        call(statuses, "ItemByID", { get(object(statuses->get(Member::id(0), { Variant(qint32(1)) })), "ID") }));
    const DispatchPtr first = object(selected->get(Member::id(0), { Variant(qint32(0)) }));
    first->putRef(named("Status"), Variant(approved));
    // Index 1 is Seasons. It is added to r1, which already has Places\Coast, so the listing must
    // show both, in that order.
    const DispatchPtr seasons = object(object(catalog->get(Member::id(9)))->get(Member::id(0), { Variant(qint32(1)) }));
    call(object(first->get(Member::id(25))), "Add", { Variant(seasons) });
    // Read through the fixture's own handle, so the check looks at the catalog's data and not at
    // the connector's view of it.
    const QJsonObject stamped = jsonOf(call(env.catalog, "RecordsJson")).array()[0].toObject();
    EXPECT_EQ(stamped.value(QStringLiteral("status")).toString(), QStringLiteral("Approved"));
    EXPECT_EQ(stamped.value(QStringLiteral("categories")).toArray(),
        (QJsonArray { QStringLiteral("Places\\Coast"), QStringLiteral("Seasons") }));

    // Stands for an application that is not running: creating the object fails with 429, while the
    // host itself stays alive.
    env.host.inProcessConnector().setRunning(false);
    EXPECT_EQ(errorOf([&] { env.host.connector().createObject(QStringLiteral("Velmora.Application")); }), 429);
}

TEST(InProcessHostFixture, FilesLandUnderTheDriveMap)
{
    InProcessHost host;
    // The file is written under drive D, which the fixture maps to a folder beneath its own root,
    // so nothing lands outside it.
    const QString native = host.writeFile(QStringLiteral(R"(D:\Some Folder\file.txt)"), "x");
    EXPECT_TRUE(native.startsWith(host.root()));
    // The same path with the case changed throughout must still be found, as it would be on
    // Windows, whatever file system the test runs on.
    EXPECT_TRUE(host.exists(QStringLiteral(R"(d:\some folder\FILE.TXT)")));
    host.writeEps(QStringLiteral(R"(\\server\share\Jobs\Cover.eps)"), true);
    // With the flag set, writeEps leaves five files: the EPS itself, checked by the empty suffix,
    // and one each with .C, .M, .Y and .K added after the full name, as in Cover.eps.C. The
    // network share path is mapped like a drive.
    for (const char* suffix : { "", ".C", ".M", ".Y", ".K" })
        EXPECT_TRUE(host.exists(QStringLiteral(R"(\\server\share\Jobs\Cover.eps)") + QLatin1String(suffix))) << suffix;
}

} // namespace
