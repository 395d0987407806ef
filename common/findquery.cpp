/*
 * Builds the find text one condition per call and passes it to the catalog, unless no condition
 * was ever added.
 */
#include "findquery.h"

namespace velmora::common {

void FindQuery::addCondition(const QString& connector, const QString& field, const QString& op, const QString& value)
{
    if (!m_text.isEmpty()) {
        m_text += QChar(13);
        m_text += connector;
    }
    m_text += QChar(9) + field + QChar(9) + op + QChar(9) + value;
}

qint32 runFind(const Catalog& catalog, const FindQuery& query)
{
    return query.isEmpty() ? 0 : catalog.find(query.text());
}

// An explicit false still reaches the host as a second argument.
qint32 runFind(const Catalog& catalog, const FindQuery& query, bool second)
{
    return query.isEmpty() ? 0 : catalog.find(query.text(), second);
}

} // namespace velmora::common
