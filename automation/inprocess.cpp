#include "inprocess.h"

#include "error.h"
#include "runtimedir.h"

namespace velmora::automation {

InProcessConnector::InProcessConnector(RootFactory rootFactory) : m_rootFactory(std::move(rootFactory)) {}

DispatchPtr InProcessConnector::createObject(const QString& progId)
{
    ++m_creations;
    if (progId.compare(kApplicationProgId, Qt::CaseInsensitive) != 0)
        throw Error(err::CannotCreateObject,
                    QStringLiteral("ActiveX component can't create object: no server is registered for %1").arg(progId),
                    progId);
    if (!m_running || m_failuresLeft > 0) {
        if (m_failuresLeft > 0)
            --m_failuresLeft;
        throw Error(err::CannotCreateObject,
                    QStringLiteral("ActiveX component can't create object: %1 (the host is not running)").arg(progId),
                    progId);
    }
    return m_rootFactory();
}

} // namespace velmora::automation
