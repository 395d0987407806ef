#pragma once

// Typed views of the host's automation objects, as the tools use them. Each wrapper holds one
// reference to a host object; dropping the wrapper releases it. A wrapper over Nothing raises
// Error 91 on any call, as an unset object variable does.

#include "automation/dispatch.h"
#include "automation/error.h"

#include <QDateTime>

namespace velmora::common {

using automation::DispatchPtr;
using automation::Variant;
using automation::VariantList;

// How members are reached: by dispatch id where the host's interface gives one (the default), or
// by name throughout, for tools whose every call goes by name.
enum class CallStyle { ById, ByName };

class HostObject
{
public:
    HostObject() = default;
    explicit HostObject(DispatchPtr object, CallStyle style = CallStyle::ById)
        : m_object(std::move(object))
        , m_style(style)
    {
    }

    bool isNothing() const { return !m_object; }
    const DispatchPtr& dispatch() const { return m_object; }
    CallStyle callStyle() const { return m_style; }

    // Calls a member by the name a tool spells, whatever the call style.
    Variant getByName(const QString& name, const VariantList& args = {}) const;
    Variant callByName(const QString& name, const VariantList& args = {}) const;
    void putByName(const QString& name, const Variant& value) const;

protected:
    Variant get(qint32 dispId, const QString& name, const VariantList& args = {}) const;
    Variant call(qint32 dispId, const QString& name, const VariantList& args = {}) const;
    void put(qint32 dispId, const QString& name, const Variant& value) const;
    void putRef(qint32 dispId, const QString& name, const Variant& value) const;
    DispatchPtr object(const Variant& v) const;
    automation::Dispatch& target() const;
    automation::Member member(qint32 dispId, const QString& name) const;

    DispatchPtr m_object;
    CallStyle m_style = CallStyle::ById;
};

// Collections share Count and the item at a 0-based index (the default member).
template <class Item> class HostCollection : public HostObject
{
public:
    using HostObject::HostObject;
    qint32 count() const { return get(automation::kNoDispId, QStringLiteral("Count")).toInt(); }
    Item item(qint32 index) const
    {
        return Item(object(get(automation::kDefaultDispId, QStringLiteral("Item"), { Variant(index) })), m_style);
    }
};

class Category;
class User;
class StatusValue;
class Record;

class Categories : public HostCollection<Category>
{
public:
    using HostCollection::HostCollection;
    // A new unnamed category in this level of the tree.
    Category add() const;
};

class Category : public HostObject
{
public:
    using HostObject::HostObject;
    QString name() const;
    void setName(const QString& name) const;
    Categories subCategories() const;
};

// The categories of one record.
class RecordCategories : public HostCollection<Category>
{
public:
    using HostCollection::HostCollection;
    void add(const Category& category) const;
};

class StatusValue : public HostObject
{
public:
    using HostObject::HostObject;
    QString name() const;
    qint32 id() const;
};

class StatusValues : public HostCollection<StatusValue>
{
public:
    using HostCollection::HostCollection;
    StatusValue itemByID(qint32 id) const;
};

class Record : public HostObject
{
public:
    using HostObject::HostObject;
    QString asset() const;
    void setAsset(const QString& path) const;
    qint32 recordID() const;
    RecordCategories categories() const;
    void update(bool reread = true) const;
    void pasteThumbnail() const;
    void copyThumbnail() const;
    QString name() const;
    void setName(const QString& name) const;
    QString notes() const;
    QString macFileType() const;
    QDateTime assetModificationDate() const;
    void setStatus(const StatusValue& status) const;
    void deleteRecord() const;
    // The record's default value, as text.
    QString text() const;
};

class Records : public HostCollection<Record>
{
public:
    using HostCollection::HostCollection;
    Record itemByID(qint32 id) const;
};

class User : public HostObject
{
public:
    using HostObject::HostObject;
    // Rights 4 to 8.
    bool right(int n) const;
    void setRight(int n, bool value) const;
};

class Users : public HostObject
{
public:
    using HostObject::HostObject;
    qint32 count() const;
    User item(const QString& name) const;
    User add(const QString& name) const;
};

class CatalogingOptions : public HostObject
{
public:
    using HostObject::HostObject;
    qint32 catalogingAction() const;
    void setCatalogingAction(qint32 value) const;
    bool addDuplicateAssets() const;
    void setAddDuplicateAssets(bool value) const;
    bool countAssetsFirst() const;
    void setCountAssetsFirst(bool value) const;
    bool excludeDamagedAssets() const;
    void setExcludeDamagedAssets(bool value) const;
    bool optimizeThumbnails() const;
    void setOptimizeThumbnails(bool value) const;
    qint16 colorThumbnailQuality() const;
    void setColorThumbnailQuality(qint16 value) const;
    qint16 grayscaleThumbnailQuality() const;
    void setGrayscaleThumbnailQuality(qint16 value) const;
    qint16 lineArtThumbnailQuality() const;
    void setLineArtThumbnailQuality(qint16 value) const;
    qint16 storedThumbnailUse() const;
    void setStoredThumbnailUse(qint16 value) const;
    QString excludedAssets() const;
    void setExcludedAssets(QString value) const;
};

class Catalog : public HostObject
{
public:
    using HostObject::HostObject;
    Records records() const;
    Records selectedRecords() const;
    Categories categories() const;
    Categories selectedCategories() const;
    StatusValues statusValues() const;
    Users users() const;
    QString name() const;

    qint16 collectionFolderMode() const;
    void setCollectionFolderMode(qint16 value) const;
    bool flushLogConstantly() const;
    void setFlushLogConstantly(bool value) const;
    bool keepDeletedRecords() const;
    void setKeepDeletedRecords(bool value) const;
    bool loggingEnabled() const;
    void setLoggingEnabled(bool value) const;
    bool saveLogToFile() const;
    void setSaveLogToFile(bool value) const;
    bool saveChangesImmediately() const;
    void setSaveChangesImmediately(bool value) const;
    QString logFileName() const;
    void setLogFileName(QString value) const;

    // Runs a query (the find query text); the found records become `records()`.
    qint32 find(const QString& query) const;
    qint32 find(const QString& query, bool second) const;
    void catalogAsset(const QString& path) const;
};

using Catalogs = HostCollection<Catalog>;

class Application : public HostObject
{
public:
    using HostObject::HostObject;
    Catalogs catalogs() const;
    Catalog frontCatalog() const;
    CatalogingOptions catalogingOptions() const;
};

} // namespace velmora::common
