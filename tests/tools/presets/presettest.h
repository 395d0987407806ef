#pragma once

// What both preset tests look at: the settings each run wrote, in order and with their types, and the state of
// a check box of their windows.

#include "automation/interceptor.h"
#include "host/testing/inprocesshost.h"

#include <QCheckBox>
#include <QStringList>

namespace presettest {

// "Catalog.SaveChangesImmediately = False (Boolean)", one line per property write, in call order.
inline QStringList writes(velmora::host::testing::InProcessHost& host)
{
    using velmora::automation::InvokeKind;
    using velmora::automation::Variant;
    QStringList out;
    for (const velmora::automation::CallRecord& call : host.interceptor().calls()) {
        if (call.kind != InvokeKind::PropertyPut || call.args.isEmpty())
            continue;
        const Variant& value = call.args.last();
        out << QStringLiteral("%1.%2 = %3 (%4)")
                   .arg(call.object, call.member,
                       value.type() == Variant::Type::String ? QLatin1Char('"') + value.toString() + QLatin1Char('"')
                                                             : value.toString(),
                       Variant::typeName(value.type()));
    }
    return out;
}

// A box's own enabled state, apart from its panel's.
inline bool ownEnabled(const QCheckBox* box)
{
    return box->parentWidget() ? box->isEnabledTo(box->parentWidget()) : box->isEnabled();
}

} // namespace presettest
