/*
 * Answers object creation from the host's own root factory once the ProgID and the simulated state
 * allow it; both refusals carry number 429.
 */
#include "inprocess.h"

#include "error.h"
#include "runtimedir.h"

namespace velmora::automation {

InProcessConnector::InProcessConnector(RootFactory rootFactory)
    : m_rootFactory(std::move(rootFactory))
{
}

DispatchPtr InProcessConnector::createObject(const QString& progId)
{
    // Counted before the checks, so creations() includes the attempts that fail.
    ++m_creations;
    if (progId.compare(kApplicationProgId, Qt::CaseInsensitive) != 0)
        throw Error(err::CannotCreateObject, QStringLiteral("No program is registered for %1.").arg(progId), progId);
    if (!m_running || m_failuresLeft > 0) {
        // After failNextCreations(2), two attempts throw and the third reaches the factory; a
        // wrong ProgID uses up none.
        if (m_failuresLeft > 0)
            --m_failuresLeft;
        throw Error(err::CannotCreateObject,
            QStringLiteral("Velmora is not running. Start Velmora, open a catalog and try again.\n\n"
                           "Details: %1 could not be created.")
                .arg(progId),
            progId);
    }
    return m_rootFactory();
}

} // namespace velmora::automation
