/*
 * Builds the what() text once, at construction, so the returned pointer lives as long as the
 * exception.
 */
#include "error.h"

namespace velmora::automation {

Error::Error(int number, QString description, QString source)
    : m_number(number)
    , m_description(std::move(description))
    , m_source(std::move(source))
    , m_what(QStringLiteral("Error %1: %2").arg(number).arg(m_description).toUtf8())
{
}

} // namespace velmora::automation
