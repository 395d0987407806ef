#pragma once

#include "hostobjects.h"

#include <QString>

namespace velmora::common {

// The query text the host's Find understands: condition lines separated by a carriage return, each
// line "connector TAB field TAB operator TAB value". The first line has no connector, so a query
// always begins with a tab. Values go in unchanged: no quoting, no escaping.
class FindQuery
{
public:
    // Appends one condition; the connector ("and" / "or") is used only when a line exists already.
    void addCondition(const QString& connector, const QString& field, const QString& op, const QString& value);

    bool isEmpty() const { return m_text.isEmpty(); }
    const QString& text() const { return m_text; }

    // Field names and operators as the host spells them.
    static inline const QString VolumeName = QStringLiteral("Volume Name");
    static inline const QString FolderName = QStringLiteral("Folder Name");
    static inline const QString CategoryField = QStringLiteral("Category");
    static inline const QString Thumbnail = QStringLiteral("Thumbnail");
    static inline const QString Contains = QStringLiteral("contains");
    static inline const QString StartsWith = QStringLiteral("starts with");
    static inline const QString Is = QStringLiteral("is");
    static inline const QString SimilarTo = QStringLiteral("similar to");

private:
    QString m_text;
};

// Hands the query to the catalog's Find; the found records become the catalog's current record
// set. An empty query is not sent at all. Returns the host's number, or 0 when nothing was sent.
qint32 runFind(const Catalog& catalog, const FindQuery& query);
qint32 runFind(const Catalog& catalog, const FindQuery& query, bool second);

} // namespace velmora::common
