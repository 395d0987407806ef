/*
 * Publishes the host application and its collection of open catalogs as tables of named members
 * for automation clients. Each table is built once, on first use, and shared by the objects of its
 * class; its entries capture nothing and receive the object being called. Most entries pass the
 * call on to the model, and a catalog travels back as a wrapper that joins its store with the
 * model.
 */
#include "catalogstore.h"
#include "hostmodel.h"
#include "objects.h"

#include <QJsonDocument>

namespace velmora::host {

using automation::DispatchPtr;
using automation::MemberTable;
using automation::Variant;
using automation::VariantList;

namespace objects {

DispatchPtr catalog(const StorePtr& store, const ModelPtr& model)
{
    // A new wrapper is made on each call, so asking twice for one catalog gives two objects over
    // the same store.
    return std::make_shared<CatalogObject>(store, model);
}

} // namespace objects

const MemberTable<ApplicationObject>& ApplicationObject::table()
{
    using A = ApplicationObject;
    static const MemberTable<A> t = [] {
        MemberTable<A> m(QStringLiteral("Application"));
        m.property(QStringLiteral("Catalogs"), 3, [](A& a, const VariantList&) {
            // The check comes first, so if it throws, the client gets no collection.
            a.model->requireRunning();
            return Variant(DispatchPtr(std::make_shared<CatalogsCollection>(a.model)));
        });
        // The front catalog is looked up at the moment of the call. A client that keeps the
        // returned object stays with that catalog when another comes to the front.
        m.property(QStringLiteral("FrontCatalog"), 7,
            [](A& a, const VariantList&) { return Variant(objects::catalog(a.model->front(), a.model)); });
        m.property(QStringLiteral("CatalogingOptions"), 8, [](A& a, const VariantList&) {
            a.model->requireRunning();
            return Variant(DispatchPtr(std::make_shared<CatalogingOptionsObject>(a.model)));
        });
        // A constant that does not consult the model, so no check for a running host is made here.
        m.property(QStringLiteral("Name"), automation::kNoDispId,
            [](A&, const VariantList&) { return Variant(QStringLiteral("Velmora")); });

        // Control members: what a person would do in the host's own window.
        m.method(QStringLiteral("CreateCatalog"), automation::kNoDispId, 1, 1, [](A& a, const VariantList& args) {
            return Variant(objects::catalog(a.model->createCatalog(args[0].toString()), a.model));
        });
        // The two numbers after the id are the least and greatest argument counts, which is why
        // args[0] is read without a size check.
        m.method(QStringLiteral("OpenCatalog"), automation::kNoDispId, 1, 1, [](A& a, const VariantList& args) {
            return Variant(objects::catalog(a.model->openCatalog(args[0].toString()), a.model));
        });
        m.method(QStringLiteral("CloseCatalog"), automation::kNoDispId, 1, 1, [](A& a, const VariantList& args) {
            a.model->closeCatalog(args[0].toString());
            return Variant();
        });
        m.method(QStringLiteral("BringToFront"), automation::kNoDispId, 1, 1, [](A& a, const VariantList& args) {
            a.model->bringToFront(args[0].toString());
            // The reply is built from front() after the change, not from the name passed in, so it
            // shows which catalog is in front now.
            return Variant(objects::catalog(a.model->front(), a.model));
        });
        m.method(QStringLiteral("Quit"), automation::kNoDispId, 0, 0, [](A& a, const VariantList&) {
            a.model->requestQuit();
            return Variant();
        });
        m.method(QStringLiteral("CatalogsJson"), automation::kNoDispId, 0, 0, [](A& a, const VariantList&) {
            return Variant(QString::fromUtf8(QJsonDocument(a.model->catalogsJson()).toJson(QJsonDocument::Compact)));
        });
        m.method(QStringLiteral("CatalogingOptionsJson"), automation::kNoDispId, 0, 0, [](A& a, const VariantList&) {
            return Variant(QString::fromUtf8(QJsonDocument(a.model->optionsJson()).toJson(QJsonDocument::Compact)));
        });
        return m;
    }();
    return t;
}

const MemberTable<CatalogsCollection>& CatalogsCollection::table()
{
    using C = CatalogsCollection;
    static const MemberTable<C> t = [] {
        MemberTable<C> m(QStringLiteral("Catalogs"));
        m.property(QStringLiteral("Count"), automation::kNoDispId,
            [](C& c, const VariantList&) { return Variant(qint32(c.model->catalogs().size())); });
        m.property(
            QStringLiteral("Item"), automation::kDefaultDispId,
            [](C& c, const VariantList& args) {
                const auto& list = c.model->catalogs();
                // A string that reads as a whole number, such as " 2 ", goes on to the lookup by
                // position below. Any other string, such as "Travel", is looked up by name.
                if (args[0].type() == Variant::Type::String) {
                    bool numeric = false;
                    args[0].toString().trimmed().toInt(&numeric);
                    if (!numeric)
                        return Variant(objects::catalog(c.model->findCatalog(args[0].toString()), c.model));
                }
                // The result subscripts the vector directly, so objects::index has to give a
                // position from 0 to size - 1. The size is passed in for that reason.
                return Variant(objects::catalog(
                    list[std::size_t(objects::index(args[0], qsizetype(list.size()), "Catalogs"))], c.model));
            },
            {}, {}, 1, 1);
        return m;
    }();
    return t;
}

} // namespace velmora::host
