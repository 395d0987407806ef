/*
 * Turns typed C++ calls into automation calls on the host's objects. A wrapper method passes a
 * dispatch id and a name to get, call, put or putRef; member() picks which of the two is used, and
 * target() supplies the object or raises the error for Nothing. Results are converted to a plain
 * type or wrapped again, and a new wrapper takes over its parent's call style, so a style chosen
 * at the application carries down to catalogs, records and categories. Nothing is cached: reading
 * a property twice asks the host twice.
 */
#include "hostobjects.h"

namespace velmora::common {

using automation::Error;
using automation::InvokeKind;
using automation::kNoDispId;
using automation::Member;

namespace {
constexpr int kObjectNotSet = 91;
}

// The single gate to the held object. get, call, put, putRef and the ByName variants all come
// through here, so the null test protects every one of them from dereferencing an empty pointer,
// and callers see an automation error they can catch instead of a crash.
automation::Dispatch& HostObject::target() const
{
    if (!m_object)
        throw Error(kObjectNotSet, QStringLiteral("Object variable or With block variable not set"));
    return *m_object;
}

// Decides how a member is addressed. With ById, get(11, "Asset") goes out as id 11; with ByName
// the same call goes out as "Asset". A member passed with kNoDispId goes by name in both styles,
// so its name must be spelled as the host knows it.
Member HostObject::member(qint32 dispId, const QString& name) const
{
    if (m_style == CallStyle::ByName || dispId == kNoDispId)
        return Member::named(name);
    // The name travels along with the id here, although the id is what selects the member.
    return Member::id(dispId, name);
}

Variant HostObject::get(qint32 dispId, const QString& name, const VariantList& args) const
{
    return target().get(member(dispId, name), args);
}

Variant HostObject::call(qint32 dispId, const QString& name, const VariantList& args) const
{
    return target().call(member(dispId, name), args);
}

void HostObject::put(qint32 dispId, const QString& name, const Variant& value) const
{
    target().put(member(dispId, name), value);
}

// Assigns an object reference, where put assigns a value. Automation treats the two as different
// kinds of invoke, so a property that takes an object has to be set through this one.
void HostObject::putRef(qint32 dispId, const QString& name, const Variant& value) const
{
    target().putRef(member(dispId, name), value);
}

// Unpacks an object result for the wrapper constructors. If the pointer comes out null, the new
// wrapper is Nothing, and the error appears only when a member of that wrapper is used.
DispatchPtr HostObject::object(const Variant& v) const
{
    return v.toObject();
}

// Skips member() on purpose: even a ById wrapper sends the name here, which lets a tool reach
// members that have no typed method.
Variant HostObject::getByName(const QString& name, const VariantList& args) const
{
    return target().get(Member::named(name), args);
}

Variant HostObject::callByName(const QString& name, const VariantList& args) const
{
    return target().call(Member::named(name), args);
}

void HostObject::putByName(const QString& name, const Variant& value) const
{
    target().put(Member::named(name), value);
}

// Categories ---------------------------------------------------------------------------------------

Category Categories::add() const
{
    // The host creates the category and returns it; the caller then names it through setName on
    // the returned wrapper.
    return Category(object(call(kNoDispId, QStringLiteral("Add"))), m_style);
}

QString Category::name() const
{
    return get(1, QStringLiteral("Name")).toString();
}

// Const like the other setters: the change happens in the host's object, while the wrapper's
// pointer and style stay as they are.
void Category::setName(const QString& name) const
{
    put(1, QStringLiteral("Name"), Variant(name));
}

Categories Category::subCategories() const
{
    return Categories(object(get(5, QStringLiteral("SubCategories"))), m_style);
}

// Passes the category's own automation object, not its name, so the category must already exist in
// the host. Unlike Categories::add, this creates nothing and returns nothing.
void RecordCategories::add(const Category& category) const
{
    call(kNoDispId, QStringLiteral("Add"), { Variant(category.dispatch()) });
}

QString StatusValue::name() const
{
    return get(kNoDispId, QStringLiteral("Name")).toString();
}

qint32 StatusValue::id() const
{
    return get(kNoDispId, QStringLiteral("ID")).toInt();
}

// Record -------------------------------------------------------------------------------------------

QString Record::asset() const
{
    return get(11, QStringLiteral("Asset")).toString();
}

void Record::setAsset(const QString& path) const
{
    put(11, QStringLiteral("Asset"), Variant(path));
}

qint32 Record::recordID() const
{
    return get(23, QStringLiteral("RecordID")).toInt();
}

RecordCategories Record::categories() const
{
    return RecordCategories(object(get(25, QStringLiteral("Categories"))), m_style);
}

void Record::update(bool reread) const
{
    // The flag is sent on each call, including when the caller relies on the declared default of
    // true.
    call(35, QStringLiteral("Update"), { Variant(reread) });
}

void Record::pasteThumbnail() const
{
    call(41, QStringLiteral("PasteThumbnail"));
}

void Record::copyThumbnail() const
{
    call(kNoDispId, QStringLiteral("CopyThumbnail"));
}

QString Record::name() const
{
    return get(kNoDispId, QStringLiteral("Name")).toString();
}

void Record::setName(const QString& name) const
{
    put(kNoDispId, QStringLiteral("Name"), Variant(name));
}

QString Record::notes() const
{
    return get(kNoDispId, QStringLiteral("Notes")).toString();
}

QString Record::macFileType() const
{
    return get(kNoDispId, QStringLiteral("MacFileType")).toString();
}

QDateTime Record::assetModificationDate() const
{
    return get(kNoDispId, QStringLiteral("AssetModificationDate")).toDateTime();
}

// Status holds an object, so it is set by reference with the StatusValue's dispatch pointer. Such
// a value comes from the catalog's statusValues(), by index or by id.
void Record::setStatus(const StatusValue& status) const
{
    putRef(kNoDispId, QStringLiteral("Status"), Variant(status.dispatch()));
}

void Record::deleteRecord() const
{
    call(kNoDispId, QStringLiteral("Delete"));
}

// Addresses the default member by id directly, without member(), because there is no name to send.
// This call therefore goes by id even when the wrapper's style is ByName.
QString Record::text() const
{
    return target().get(Member::id(automation::kDefaultDispId)).toString();
}

// Takes an id, whereas the inherited item() takes a 0-based position. The two numbers must not be
// swapped: item(0) is the first record, while itemByID(0) asks for the record whose id is 0.
Record Records::itemByID(qint32 id) const
{
    return Record(object(call(kNoDispId, QStringLiteral("ItemByID"), { Variant(id) })), m_style);
}

StatusValue StatusValues::itemByID(qint32 id) const
{
    return StatusValue(object(call(kNoDispId, QStringLiteral("ItemByID"), { Variant(id) })), m_style);
}

// Users --------------------------------------------------------------------------------------------

bool User::right(int n) const
{
    return get(n, QStringLiteral("Right%1").arg(n)).toBool();
}

void User::setRight(int n, bool value) const
{
    put(n, QStringLiteral("Right%1").arg(n), Variant(value));
}

qint32 Users::count() const
{
    return get(kNoDispId, QStringLiteral("Count")).toInt();
}

// Users are looked up by name, not by position, which is why Users has its own count() and item()
// instead of deriving from HostCollection.
User Users::item(const QString& name) const
{
    return User(object(call(kNoDispId, QStringLiteral("Item"), { Variant(name) })), m_style);
}

User Users::add(const QString& name) const
{
    return User(object(call(kNoDispId, QStringLiteral("Add"), { Variant(name) })), m_style);
}

// Cataloging options -------------------------------------------------------------------------------

#define VELMORA_OPTION(Type, getter, setter, id, name, conv)                                                           \
    Type CatalogingOptions::getter() const                                                                             \
    {                                                                                                                  \
        return get(id, QStringLiteral(name)).conv();                                                                   \
    }                                                                                                                  \
    void CatalogingOptions::setter(Type value) const                                                                   \
    {                                                                                                                  \
        put(id, QStringLiteral(name), Variant(value));                                                                 \
    }

// Each line below defines one getter and setter pair sharing an id and a name. Type and the
// conversion must agree, such as qint16 with toInt16, since the getter returns the converted
// result and the setter builds its Variant from Type.
VELMORA_OPTION(qint32, catalogingAction, setCatalogingAction, kNoDispId, "CatalogingAction", toInt)
VELMORA_OPTION(bool, addDuplicateAssets, setAddDuplicateAssets, kNoDispId, "AddDuplicateAssets", toBool)
VELMORA_OPTION(bool, countAssetsFirst, setCountAssetsFirst, 9, "CountAssetsFirst", toBool)
VELMORA_OPTION(bool, excludeDamagedAssets, setExcludeDamagedAssets, 11, "ExcludeDamagedAssets", toBool)
VELMORA_OPTION(bool, optimizeThumbnails, setOptimizeThumbnails, 19, "OptimizeThumbnails", toBool)
VELMORA_OPTION(qint16, colorThumbnailQuality, setColorThumbnailQuality, 14, "ColorThumbnailQuality", toInt16)
VELMORA_OPTION(
    qint16, grayscaleThumbnailQuality, setGrayscaleThumbnailQuality, 15, "GrayscaleThumbnailQuality", toInt16)
VELMORA_OPTION(qint16, lineArtThumbnailQuality, setLineArtThumbnailQuality, 16, "LineArtThumbnailQuality", toInt16)
VELMORA_OPTION(qint16, storedThumbnailUse, setStoredThumbnailUse, 20, "StoredThumbnailUse", toInt16)
VELMORA_OPTION(QString, excludedAssets, setExcludedAssets, 23, "ExcludedAssets", toString)

#undef VELMORA_OPTION

// Catalog ------------------------------------------------------------------------------------------

Records Catalog::records() const
{
    // The record set is fetched anew on each call, so call records() again after a find to get the
    // found records.
    return Records(object(get(3, QStringLiteral("Records"))), m_style);
}

Records Catalog::selectedRecords() const
{
    return Records(object(get(7, QStringLiteral("SelectedRecords"))), m_style);
}

Categories Catalog::categories() const
{
    return Categories(object(get(9, QStringLiteral("Categories"))), m_style);
}

Categories Catalog::selectedCategories() const
{
    return Categories(object(get(10, QStringLiteral("SelectedCategories"))), m_style);
}

StatusValues Catalog::statusValues() const
{
    return StatusValues(object(get(12, QStringLiteral("StatusValues"))), m_style);
}

Users Catalog::users() const
{
    return Users(object(get(33, QStringLiteral("Users"))), m_style);
}

QString Catalog::name() const
{
    return get(kNoDispId, QStringLiteral("Name")).toString();
}

// Same pattern as the cataloging options, but defining members of Catalog.
#define VELMORA_SETTING(Type, getter, setter, id, name, conv)                                                          \
    Type Catalog::getter() const                                                                                       \
    {                                                                                                                  \
        return get(id, QStringLiteral(name)).conv();                                                                   \
    }                                                                                                                  \
    void Catalog::setter(Type value) const                                                                             \
    {                                                                                                                  \
        put(id, QStringLiteral(name), Variant(value));                                                                 \
    }

// The ids belong to the catalog's own interface and overlap those of other objects: 25 is
// FlushLogConstantly here but Categories on a record.
VELMORA_SETTING(qint16, collectionFolderMode, setCollectionFolderMode, 13, "CollectionFolderMode", toInt16)
VELMORA_SETTING(bool, flushLogConstantly, setFlushLogConstantly, 25, "FlushLogConstantly", toBool)
VELMORA_SETTING(bool, keepDeletedRecords, setKeepDeletedRecords, 27, "KeepDeletedRecords", toBool)
VELMORA_SETTING(bool, loggingEnabled, setLoggingEnabled, 28, "LoggingEnabled", toBool)
VELMORA_SETTING(bool, saveLogToFile, setSaveLogToFile, 29, "SaveLogToFile", toBool)
VELMORA_SETTING(bool, saveChangesImmediately, setSaveChangesImmediately, 35, "SaveChangesImmediately", toBool)
VELMORA_SETTING(QString, logFileName, setLogFileName, 30, "LogFileName", toString)

#undef VELMORA_SETTING

qint32 Catalog::find(const QString& query) const
{
    // Sends one argument only; the second is left out, not sent as false, so the host applies its
    // own default.
    return call(45, QStringLiteral("Find"), { Variant(query) }).toInt();
}

qint32 Catalog::find(const QString& query, bool second) const
{
    return call(45, QStringLiteral("Find"), { Variant(query), Variant(second) }).toInt();
}

void Catalog::catalogAsset(const QString& path) const
{
    call(50, QStringLiteral("CatalogAsset"), { Variant(path) });
}

// Application --------------------------------------------------------------------------------------

Catalogs Application::catalogs() const
{
    return Catalogs(object(get(3, QStringLiteral("Catalogs"))), m_style);
}

// The id means something only for this object: 7 is FrontCatalog here and SelectedRecords on a
// catalog.
Catalog Application::frontCatalog() const
{
    return Catalog(object(get(7, QStringLiteral("FrontCatalog"))), m_style);
}

CatalogingOptions Application::catalogingOptions() const
{
    return CatalogingOptions(object(get(8, QStringLiteral("CatalogingOptions"))), m_style);
}

} // namespace velmora::common
