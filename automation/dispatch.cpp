/*
 * Builds the display text for call kinds and members.
 */
#include "dispatch.h"

namespace velmora::automation {

QString invokeKindName(InvokeKind kind)
{
    switch (kind) {
    case InvokeKind::Method:
        return QStringLiteral("method call");
    case InvokeKind::PropertyGet:
        return QStringLiteral("property get");
    case InvokeKind::PropertyPut:
        return QStringLiteral("property put");
    case InvokeKind::PropertyPutRef:
        return QStringLiteral("property put by reference");
    }
    // Reached only by a value that is no enumerator, such as 3 cast to InvokeKind.
    return QStringLiteral("call");
}

QString Member::display() const
{
    if (!name.isEmpty())
        return name;
    // Id 5 without a name gives [5]; the default kNoDispId gives [-1].
    return QStringLiteral("[%1]").arg(dispId);
}

} // namespace velmora::automation
