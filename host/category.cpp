/*
 * Publishes a category to automation clients by mapping each member onto the catalog's store,
 * using just the store and id the object carries. Names and paths are therefore read anew at each
 * access.
 */
#include "catalogstore.h"
#include "objects.h"

namespace velmora::host {

using automation::DispatchPtr;
using automation::MemberTable;
using automation::Variant;
using automation::VariantList;

const MemberTable<CategoryObject>& CategoryObject::table()
{
    using C = CategoryObject;
    // Built at the first call and shared by all category objects afterwards.
    static const MemberTable<C> t = [] {
        MemberTable<C> m(QStringLiteral("Category"));
        m.property(
            QStringLiteral("Name"), 1, [](C& c, const VariantList&) { return Variant(c.store->categoryName(c.id)); },
            [](C& c, const VariantList&, const Variant& v) { c.store->setCategoryName(c.id, v.toString()); });
        m.property(QStringLiteral("SubCategories"), 5, [](C& c, const VariantList&) {
            // Raises the error for a category that does not exist here, before a collection is
            // made for it.
            c.store->requireCategory(c.id);
            return Variant(DispatchPtr(std::make_shared<CategoriesCollection>(c.store, c.id)));
        });
        m.property(QStringLiteral("ID"), automation::kNoDispId, [](C& c, const VariantList&) {
            c.store->requireCategory(c.id);
            return Variant(qint32(c.id));
        });
        // Names from the top down, separated by '\', as the control verbs name categories.
        m.property(QStringLiteral("Path"), automation::kNoDispId,
            [](C& c, const VariantList&) { return Variant(c.store->categoryPath(c.id)); });
        return m;
    }();
    return t;
}

} // namespace velmora::host
