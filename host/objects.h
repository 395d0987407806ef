#pragma once

#include "automation/membertable.h"

#include <memory>
#include <optional>

namespace velmora::host {

class CatalogStore;
class HostModel;
using StorePtr = std::shared_ptr<CatalogStore>;
using ModelPtr = std::shared_ptr<HostModel>;

// The host's automation objects. Each is a small handle (the model it works on and, for an item, its id)
// with one static member table; a call reads the model at that moment, so collections are live and a
// handle never holds data of its own that could go stale.

class ApplicationObject : public automation::TableDispatch<ApplicationObject>
{
public:
    explicit ApplicationObject(ModelPtr model)
        : model(std::move(model))
    {
    }
    static const automation::MemberTable<ApplicationObject>& table();
    ModelPtr model;
};

class CatalogObject : public automation::TableDispatch<CatalogObject>
{
public:
    CatalogObject(StorePtr store, ModelPtr model)
        : store(std::move(store))
        , model(std::move(model))
    {
    }
    static const automation::MemberTable<CatalogObject>& table();
    StorePtr store;
    ModelPtr model;
};

class RecordObject : public automation::TableDispatch<RecordObject>
{
public:
    RecordObject(StorePtr store, ModelPtr model, qint64 id)
        : store(std::move(store))
        , model(std::move(model))
        , id(id)
    {
    }
    static const automation::MemberTable<RecordObject>& table();
    StorePtr store;
    ModelPtr model;
    qint64 id;
};

class CategoryObject : public automation::TableDispatch<CategoryObject>
{
public:
    CategoryObject(StorePtr store, qint64 id)
        : store(std::move(store))
        , id(id)
    {
    }
    static const automation::MemberTable<CategoryObject>& table();
    StorePtr store;
    qint64 id;
};

class StatusValueObject : public automation::TableDispatch<StatusValueObject>
{
public:
    StatusValueObject(StorePtr store, qint64 id)
        : store(std::move(store))
        , id(id)
    {
    }
    static const automation::MemberTable<StatusValueObject>& table();
    StorePtr store;
    qint64 id;
};

class UserObject : public automation::TableDispatch<UserObject>
{
public:
    UserObject(StorePtr store, qint64 id)
        : store(std::move(store))
        , id(id)
    {
    }
    static const automation::MemberTable<UserObject>& table();
    StorePtr store;
    qint64 id;
};

class CatalogingOptionsObject : public automation::TableDispatch<CatalogingOptionsObject>
{
public:
    explicit CatalogingOptionsObject(ModelPtr model)
        : model(std::move(model))
    {
    }
    static const automation::MemberTable<CatalogingOptionsObject>& table();
    ModelPtr model;
};

// --- collections: Count, and Item (dispatch id 0) with a 0-based index ---

class CatalogsCollection : public automation::TableDispatch<CatalogsCollection>
{
public:
    explicit CatalogsCollection(ModelPtr model)
        : model(std::move(model))
    {
    }
    static const automation::MemberTable<CatalogsCollection>& table();
    ModelPtr model;
};

// The catalog's current record set.
class RecordsCollection : public automation::TableDispatch<RecordsCollection>
{
public:
    RecordsCollection(StorePtr store, ModelPtr model)
        : store(std::move(store))
        , model(std::move(model))
    {
    }
    static const automation::MemberTable<RecordsCollection>& table();
    StorePtr store;
    ModelPtr model;
};

class SelectedRecordsCollection : public automation::TableDispatch<SelectedRecordsCollection>
{
public:
    SelectedRecordsCollection(StorePtr store, ModelPtr model)
        : store(std::move(store))
        , model(std::move(model))
    {
    }
    static const automation::MemberTable<SelectedRecordsCollection>& table();
    StorePtr store;
    ModelPtr model;
};

// A catalog's top-level categories ("Categories") or a category's children ("SubCategories").
class CategoriesCollection : public automation::TableDispatch<CategoriesCollection>
{
public:
    CategoriesCollection(StorePtr store, std::optional<qint64> parent)
        : store(std::move(store))
        , parent(parent)
    {
    }
    static const automation::MemberTable<CategoriesCollection>& table();
    QString typeName() const override;
    StorePtr store;
    std::optional<qint64> parent;
};

// The categories assigned to one record.
class RecordCategoriesCollection : public automation::TableDispatch<RecordCategoriesCollection>
{
public:
    RecordCategoriesCollection(StorePtr store, qint64 recordId)
        : store(std::move(store))
        , recordId(recordId)
    {
    }
    static const automation::MemberTable<RecordCategoriesCollection>& table();
    StorePtr store;
    qint64 recordId;
};

class SelectedCategoriesCollection : public automation::TableDispatch<SelectedCategoriesCollection>
{
public:
    explicit SelectedCategoriesCollection(StorePtr store)
        : store(std::move(store))
    {
    }
    static const automation::MemberTable<SelectedCategoriesCollection>& table();
    StorePtr store;
};

class StatusValuesCollection : public automation::TableDispatch<StatusValuesCollection>
{
public:
    explicit StatusValuesCollection(StorePtr store)
        : store(std::move(store))
    {
    }
    static const automation::MemberTable<StatusValuesCollection>& table();
    StorePtr store;
};

class UsersCollection : public automation::TableDispatch<UsersCollection>
{
public:
    explicit UsersCollection(StorePtr store)
        : store(std::move(store))
    {
    }
    static const automation::MemberTable<UsersCollection>& table();
    StorePtr store;
};

// Helpers the object files share.
namespace objects {

automation::DispatchPtr record(const StorePtr& store, const ModelPtr& model, qint64 id);
automation::DispatchPtr catalog(const StorePtr& store, const ModelPtr& model);
// A 0-based index into a list of `count` items; 9 naming the collection when it is out of range.
qsizetype index(const automation::Variant& v, qsizetype count, const char* collection);
// The category an argument names, which must come from this catalog; 13 for anything else.
qint64 categoryArgument(const automation::Variant& v, const StorePtr& store);
// The record's default value as text: its RecordID in decimal.
QString recordText(qint64 id);

} // namespace objects

} // namespace velmora::host
