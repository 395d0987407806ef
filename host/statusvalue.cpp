/*
 * Describes to automation how a status value's members are reached: the table is built on first
 * use and shared by all objects, and its accessors go to the store by id.
 */
#include "catalogstore.h"
#include "objects.h"

namespace velmora::host {

using automation::MemberTable;
using automation::Variant;
using automation::VariantList;

const MemberTable<StatusValueObject>& StatusValueObject::table()
{
    using S = StatusValueObject;
    static const MemberTable<S> t = [] {
        MemberTable<S> m(QStringLiteral("StatusValue"));
        m.property(
            QStringLiteral("Name"), automation::kNoDispId,
            [](S& s, const VariantList&) { return Variant(s.store->statusName(s.id)); },
            [](S& s, const VariantList&, const Variant& v) { s.store->setStatusName(s.id, v.toString()); });
        m.property(QStringLiteral("ID"), automation::kNoDispId, [](S& s, const VariantList&) {
            // The name is dropped; an error thrown by the lookup reaches the caller instead of an
            // id.
            s.store->statusName(s.id);
            return Variant(qint32(s.id));
        });
        return m;
    }();
    return t;
}

} // namespace velmora::host
