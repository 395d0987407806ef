/*
 * Turns a tab-separated find query into one ascending list of live record ids. The text is first
 * split into condition lines, then the index is brought up to date once, and the lines are
 * answered against that state and folded from left to right. Text fields, record ids and picture
 * hashes are answered from the index, while categories are read from the database and then
 * narrowed to live records. Each line's answer has to be sorted and free of duplicates, because
 * the folding uses the standard set algorithms.
 */
#include "find.h"

#include "assetpath.h"
#include "catalogstore.h"
#include "database.h"
#include "findindex.h"
#include "thumbnail.h"

#include "automation/error.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace velmora::host {

using automation::Error;
namespace err = automation::err;

namespace {

// Declared noreturn so that a value-returning function such as Runner::line() may end in a call to
// it.
[[noreturn]] void bad(const QString& what)
{
    throw Error(err::InvalidProcedureCall, QStringLiteral("Find: %1").arg(what));
}

// The operators of text fields, numbered as the SQL function vmatch() takes them.
enum TextOp { Is = 0, IsNot = 1, Contains = 2, NotContains = 3, StartsWith = 4, EndsWith = 5 };

int textOperator(const QString& op)
{
    static const std::array<std::pair<const char*, int>, 6> ops { {
        { "is", Is },
        { "is not", IsNot },
        { "contains", Contains },
        { "does not contain", NotContains },
        { "starts with", StartsWith },
        { "ends with", EndsWith },
    } };
    for (const auto& [name, code] : ops)
        if (op.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return code;
    // Not an error yet: the caller knows the line number and raises with it.
    return -1;
}

struct TextField
{
    const char* name;
    FindIndex::Column column;
};

// Category has no entry because a record can have several, so one text per record cannot answer
// it. Two names may share a column, as File Type and MacFileType do.
constexpr std::array<TextField, 9> kTextFields { {
    { "Name", FindIndex::Column::Name },
    { "Asset", FindIndex::Column::Asset },
    { "Volume Name", FindIndex::Column::Volume },
    { "Folder Name", FindIndex::Column::Folder },
    { "File Name", FindIndex::Column::FileName },
    { "Notes", FindIndex::Column::Notes },
    { "File Type", FindIndex::Column::Type },
    { "MacFileType", FindIndex::Column::Type },
    { "Status", FindIndex::Column::Status },
} };

// One text operator over case-folded text; the value is folded once per line.
bool textMatches(int op, QStringView text, const QString& value)
{
    // An empty value is contained in every text and starts and ends it, so "contains" then matches
    // all and "does not contain" nothing.
    switch (op) {
    case Is:
        return text == value;
    case IsNot:
        return text != value;
    case Contains:
        return text.contains(value);
    case NotContains:
        return !text.contains(value);
    case StartsWith:
        return text.startsWith(value);
    case EndsWith:
        return text.endsWith(value);
    }
    return false;
}

bool isSimilarityLine(const FindLine& l)
{
    return l.field.compare(QLatin1String("Thumbnail"), Qt::CaseInsensitive) == 0;
}

void sortUnique(std::vector<qint64>& ids)
{
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

class Runner
{
public:
    Runner(const CatalogStore& store, const FindIndex& index)
        : m_store(store)
        , m_index(index)
    {
    }

    // Answers one condition with ascending, unique ids. Thumbnail and Record ID are handled before
    // the operator lookup because they have operator rules of their own: "similar to" is not in
    // the text operator table and would be refused there.
    std::vector<qint64> line(const FindLine& l)
    {
        const int number = l.number;
        if (isSimilarityLine(l))
            return similar({ l });
        if (l.field.compare(QLatin1String("Record ID"), Qt::CaseInsensitive) == 0) {
            if (l.op.compare(QLatin1String("is"), Qt::CaseInsensitive) != 0)
                bad(QStringLiteral("line %1: the field Record ID takes the operator \"is\", not \"%2\"")
                        .arg(number)
                        .arg(l.op));
            bool ok = false;
            // Spaces around the number are accepted; an empty value or one too large for 64 bits
            // leaves ok false and is refused.
            const qint64 id = l.value.trimmed().toLongLong(&ok);
            if (!ok)
                bad(QStringLiteral("line %1: \"%2\" is not a record id").arg(number).arg(l.value));
            // An id that is well formed but not live is no error, it just matches nothing.
            return m_index.isLive(id) ? std::vector<qint64> { id } : std::vector<qint64> {};
        }
        const int op = textOperator(l.op);
        if (op < 0)
            bad(QStringLiteral("line %1: unknown operator \"%2\"").arg(number).arg(l.op));
        // Folded with the same function as the index's texts, so a plain comparison afterwards
        // ignores case.
        const QString value = foldText(l.value);
        if (l.field.compare(QLatin1String("Category"), Qt::CaseInsensitive) == 0)
            return category(op, value);
        for (const TextField& f : kTextFields) {
            if (l.field.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0)
                return m_index.select(f.column, [&](QStringView text) { return textMatches(op, text, value); });
        }
        bad(QStringLiteral("line %1: unknown field \"%2\"").arg(number).arg(l.field));
    }

    // Similarity lines joined by "or": one pass over the hashes, however many lines. Each value is a record as
    // text, which is its id (the record's default member).
    std::vector<qint64> similar(const QList<FindLine>& lines)
    {
        std::vector<quint64> hashes;
        for (const FindLine& l : lines) {
            if (l.op.compare(QLatin1String("similar to"), Qt::CaseInsensitive) != 0)
                bad(QStringLiteral("line %1: the field Thumbnail takes the operator \"similar to\", not \"%2\"")
                        .arg(l.number)
                        .arg(l.op));
            bool ok = false;
            const qint64 reference = l.value.trimmed().toLongLong(&ok);
            if (!ok)
                bad(QStringLiteral("line %1: \"similar to\" takes a record (its id), not \"%2\"")
                        .arg(l.number)
                        .arg(l.value));
            // A reference that is not live or has no hash adds nothing to the search. If no line
            // yields a hash, the answer is empty. A reference that has one finds itself too, at
            // distance 0.
            if (const std::optional<quint64> hash = m_index.hashOf(reference))
                hashes.push_back(*hash);
        }
        return m_index.similarToAny(hashes, kSimilarityThreshold);
    }

private:
    // A record matches when one of its categories does; for the negative operators, when none of its
    // categories matches the positive form. The categories are few; their assignments are read through
    // their index on the category.
    std::vector<qint64> category(int op, const QString& value)
    {
        const bool negative = op == IsNot || op == NotContains;
        // Relies on each negative operator being numbered one above its positive form: IsNot 1
        // becomes Is 0, NotContains 3 becomes Contains 2.
        const int positive = negative ? op - 1 : op;
        std::vector<qint64> matching;
        {
            Query q(m_store.database(), "SELECT id, name FROM categories");
            while (q.next())
                if (textMatches(positive, foldText(q.text(1)), value))
                    matching.push_back(q.int64(0));
        }
        std::vector<qint64> ids;
        for (qint64 categoryId : matching) {
            Query q(m_store.database(), "SELECT record_id FROM record_categories WHERE category_id = ?1");
            q.bind(1, categoryId);
            while (q.next()) {
                const qint64 id = q.int64(0);
                // Assignments are read without regard to the record's state, so those of records
                // that are not live are dropped here.
                if (m_index.isLive(id))
                    ids.push_back(id);
            }
        }
        // A record filed under two matching categories was collected twice, and set_difference
        // below needs ascending order.
        sortUnique(ids);
        if (!negative)
            return ids;
        // Starting from all live records lets those without a category match a negative operator.
        // With live records 1, 2, 3 and only 1 filed under "Cars", "is not Cars" gives 2 and 3.
        const std::vector<qint64> live = m_index.liveIds();
        std::vector<qint64> none;
        std::set_difference(live.begin(), live.end(), ids.begin(), ids.end(), std::back_inserter(none));
        return none;
    }

    const CatalogStore& m_store;
    const FindIndex& m_index;
};

} // namespace

QList<FindLine> parseFindQuery(const QString& query)
{
    QList<FindLine> lines;
    const QStringList raw = query.split(u'\r');
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QString text = raw[i];
        if (text.startsWith(u'\n'))
            text.remove(0, 1);
        // Counts skipped lines too, so messages point at the place in the text as it was passed
        // in.
        const int number = int(i + 1);
        const QStringList fields = text.split(u'\t');
        if (fields.size() < 4) {
            // Nothing but a connector: a line whose condition could not be made. It joins nothing.
            const QString only = text.trimmed();
            // Blank lines end here as well, such as the empty piece after a closing carriage
            // return. Trimming also removes tabs, so "and" followed by two tabs is skipped.
            if (only.isEmpty() || only.compare(QLatin1String("and"), Qt::CaseInsensitive) == 0
                || only.compare(QLatin1String("or"), Qt::CaseInsensitive) == 0)
                continue;
            bad(QStringLiteral(
                "line %1 needs four fields (connector, field, operator, value) separated by tabs: \"%2\"")
                    .arg(number)
                    .arg(text));
        }
        FindLine line;
        line.number = number;
        line.field = fields[1];
        line.op = fields[2];
        line.value = fields.mid(3).join(u'\t');
        const QString connector = fields[0].trimmed();
        // The first line kept starts the fold and its connector is not looked at, so a query may
        // open with "or", or with a skipped line.
        if (lines.isEmpty()) {
            line.connector = FindLine::Connector::First;
        } else if (connector.compare(QLatin1String("and"), Qt::CaseInsensitive) == 0) {
            line.connector = FindLine::Connector::And;
        } else if (connector.compare(QLatin1String("or"), Qt::CaseInsensitive) == 0) {
            line.connector = FindLine::Connector::Or;
        } else {
            bad(QStringLiteral("line %1 begins with \"%2\"; a later line begins with \"and\" or \"or\"")
                    .arg(number)
                    .arg(connector));
        }
        lines << line;
    }
    if (lines.isEmpty())
        bad(QStringLiteral("the query has no condition"));
    return lines;
}

std::vector<qint64> runFind(const CatalogStore& store, const QString& query)
{
    // Parsing comes before the refresh, so a malformed query fails without reading the catalog.
    // Unknown fields and operators are raised later, when their line is run.
    const QList<FindLine> lines = parseFindQuery(query);
    FindIndex& index = store.findIndex();
    index.refresh();
    Runner runner(store, index);
    std::vector<qint64> result;
    for (qsizetype i = 0; i < lines.size();) {
        const FindLine& line = lines[i];
        qsizetype next = i + 1;
        std::vector<qint64> found;
        // Why "and" is excluded: with R = {1}, S1 = {1}, S2 = {2}, the lines "R and S1 or S2" fold
        // to {1, 2}, but joining S1 and S2 first would give {1}.
        if (isSimilarityLine(line) && line.connector != FindLine::Connector::And) {
            // (R or S1) or S2 is R or (S1 or S2): the similarity lines that follow with "or" join this one in a
            // single pass. A line led by "and" cannot take the lines after it, so it starts a run of its own.
            while (next < lines.size() && isSimilarityLine(lines[next])
                && lines[next].connector == FindLine::Connector::Or)
                ++next;
            found = runner.similar(lines.mid(i, next - i));
        } else {
            found = runner.line(line);
        }
        // The set algorithms must not write into a range they read from, so the outcome is built
        // apart and then moved into result. An empty result does not end the loop, so errors in
        // later lines are still raised.
        std::vector<qint64> joined;
        switch (line.connector) {
        case FindLine::Connector::First:
            joined = std::move(found);
            break;
        case FindLine::Connector::And:
            std::set_intersection(result.begin(), result.end(), found.begin(), found.end(), std::back_inserter(joined));
            break;
        case FindLine::Connector::Or:
            std::set_union(result.begin(), result.end(), found.begin(), found.end(), std::back_inserter(joined));
            break;
        }
        result = std::move(joined);
        // Steps over the similarity lines already answered in the joint pass, which would
        // otherwise be run again.
        i = next;
    }
    return result;
}

} // namespace velmora::host
