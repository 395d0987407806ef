#pragma once

#include <QList>
#include <QString>

#include <vector>

namespace velmora::host {

class CatalogStore;

// One condition line of a find query: connector, field name, operator, value (tab-separated).
struct FindLine
{
    enum class Connector { First, And, Or };
    Connector connector = Connector::First;
    QString field;
    QString op;
    QString value;
    int number = 0; // the line's place in the query text, from 1, for messages
};

// Splits a query into its condition lines. Lines end at a carriage return (a line feed after it is
// dropped); fields are separated by tabs, and the value takes the rest of the line, tabs included. A line
// that holds no more than a connector is left out. Raises 5 naming the line for anything else that is
// not four fields, or a later line whose connector is neither "and" nor "or".
QList<FindLine> parseFindQuery(const QString& query);

// Runs a query against the catalog's live records and answers the matching record ids in ascending
// order. The lines are folded from left to right: (((line 1) op line 2) op line 3). Text compares
// regardless of case. Raises 5 for a field or an operator the host does not know, naming it.
std::vector<qint64> runFind(const CatalogStore& store, const QString& query);

} // namespace velmora::host
