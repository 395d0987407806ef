/*
 * Builds the automation member table through which clients read a user's name and read or set
 * rights 4 to 8, each accessor passing the object's id on to its store.
 */
#include "catalogstore.h"
#include "objects.h"

namespace velmora::host {

using automation::MemberTable;
using automation::Variant;
using automation::VariantList;

const MemberTable<UserObject>& UserObject::table()
{
    using U = UserObject;
    static const MemberTable<U> t = [] {
        MemberTable<U> m(QStringLiteral("User"));
        m.property(QStringLiteral("Name"), automation::kNoDispId,
            [](U& u, const VariantList&) { return Variant(u.store->userName(u.id)); });
        // The lambdas capture `right` by value, so each pair keeps its own number after the loop
        // has ended.
        for (int right = 4; right <= 8; ++right) {
            m.property(
                QStringLiteral("Right%1").arg(right), right,
                [right](U& u, const VariantList&) { return Variant(u.store->userRight(u.id, right)); },
                [right](
                    U& u, const VariantList&, const Variant& v) { u.store->setUserRight(u.id, right, v.toBool()); });
        }
        return m;
    }();
    return t;
}

} // namespace velmora::host
