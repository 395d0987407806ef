/*
 * Publishes the cataloging options as automation properties whose getters and setters pass
 * straight through to the host model, which holds the values.
 */
#include "hostmodel.h"
#include "objects.h"
#include "settings.h"

namespace velmora::host {

using automation::MemberTable;
using automation::Variant;
using automation::VariantList;

const MemberTable<CatalogingOptionsObject>& CatalogingOptionsObject::table()
{
    using O = CatalogingOptionsObject;
    // Built once, on the first call. The accessors capture `name` by value because they outlive
    // the loop that makes them.
    static const MemberTable<O> t = [] {
        MemberTable<O> m(QStringLiteral("CatalogingOptions"));
        for (const SettingDef& def : catalogingOptionDefs()) {
            const QString name = def.name;
            m.property(
                name, def.dispId, [name](O& o, const VariantList&) { return o.model->option(name); },
                [name](O& o, const VariantList&, const Variant& v) { o.model->setOption(name, v); });
        }
        return m;
    }();
    return t;
}

} // namespace velmora::host
