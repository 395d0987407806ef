#include "find.h"

#include "catalogstore.h"
#include "database.h"
#include "thumbnail.h"

#include "automation/error.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace velmora::host {

using automation::Error;
namespace err = automation::err;

namespace {

[[noreturn]] void bad(const QString& what)
{
    throw Error(err::InvalidProcedureCall, QStringLiteral("Find: %1").arg(what));
}

// The operators of text fields, numbered as the SQL function vmatch() takes them.
enum TextOp { Is = 0, IsNot = 1, Contains = 2, NotContains = 3, StartsWith = 4, EndsWith = 5 };

int textOperator(const QString& op)
{
    static const std::array<std::pair<const char*, int>, 6> ops{{
        {"is", Is},
        {"is not", IsNot},
        {"contains", Contains},
        {"does not contain", NotContains},
        {"starts with", StartsWith},
        {"ends with", EndsWith},
    }};
    for (const auto& [name, code] : ops)
        if (op.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return code;
    return -1;
}

// Each field is one fixed statement; only the operator and the value are bound.
struct TextField
{
    const char* name;
    const char* sql;
};

constexpr std::array<TextField, 9> kTextFields{{
    {"Name", "SELECT id FROM records WHERE deleted = 0 AND vmatch(?1, name, ?2)"},
    {"Asset", "SELECT id FROM records WHERE deleted = 0 AND vmatch(?1, asset, ?2)"},
    {"Volume Name", "SELECT id FROM records WHERE deleted = 0 AND vmatch(?1, vpart(0, asset), ?2)"},
    {"Folder Name", "SELECT id FROM records WHERE deleted = 0 AND vmatch(?1, vpart(1, asset), ?2)"},
    {"File Name", "SELECT id FROM records WHERE deleted = 0 AND vmatch(?1, vpart(2, asset), ?2)"},
    {"Notes", "SELECT id FROM records WHERE deleted = 0 AND vmatch(?1, notes, ?2)"},
    {"File Type", "SELECT id FROM records WHERE deleted = 0 AND vmatch(?1, mac_file_type, ?2)"},
    {"MacFileType", "SELECT id FROM records WHERE deleted = 0 AND vmatch(?1, mac_file_type, ?2)"},
    {"Status", "SELECT r.id FROM records r LEFT JOIN status_values s ON s.id = r.status_id "
               "WHERE r.deleted = 0 AND vmatch(?1, coalesce(s.name, ''), ?2)"},
}};

// A record matches a category line when one of its categories does; for the negative operators, when
// none of its categories matches the positive form.
const char* const kCategoryAny =
    "SELECT DISTINCT rc.record_id FROM record_categories rc JOIN categories c ON c.id = rc.category_id "
    "JOIN records r ON r.id = rc.record_id WHERE r.deleted = 0 AND vmatch(?1, c.name, ?2)";
const char* const kCategoryNone =
    "SELECT r.id FROM records r WHERE r.deleted = 0 AND NOT EXISTS (SELECT 1 FROM record_categories rc "
    "JOIN categories c ON c.id = rc.category_id WHERE rc.record_id = r.id AND vmatch(?1, c.name, ?2))";

std::vector<qint64> collect(Query& q)
{
    std::vector<qint64> ids;
    while (q.next())
        ids.push_back(q.int64(0));
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

class Runner
{
public:
    explicit Runner(const CatalogStore& store) : m_store(store) {}

    std::vector<qint64> line(const FindLine& l)
    {
        const int number = l.number;
        if (l.field.compare(QLatin1String("Thumbnail"), Qt::CaseInsensitive) == 0) {
            if (l.op.compare(QLatin1String("similar to"), Qt::CaseInsensitive) != 0)
                bad(QStringLiteral("line %1: the field Thumbnail takes the operator \"similar to\", not \"%2\"")
                        .arg(number)
                        .arg(l.op));
            return similar(l.value, number);
        }
        if (l.field.compare(QLatin1String("Record ID"), Qt::CaseInsensitive) == 0) {
            if (l.op.compare(QLatin1String("is"), Qt::CaseInsensitive) != 0)
                bad(QStringLiteral("line %1: the field Record ID takes the operator \"is\", not \"%2\"").arg(number).arg(l.op));
            bool ok = false;
            const qint64 id = l.value.trimmed().toLongLong(&ok);
            if (!ok)
                bad(QStringLiteral("line %1: \"%2\" is not a record id").arg(number).arg(l.value));
            return m_store.isLive(id) ? std::vector<qint64>{id} : std::vector<qint64>{};
        }
        const int op = textOperator(l.op);
        if (op < 0)
            bad(QStringLiteral("line %1: unknown operator \"%2\"").arg(number).arg(l.op));
        if (l.field.compare(QLatin1String("Category"), Qt::CaseInsensitive) == 0) {
            const bool negative = op == IsNot || op == NotContains;
            Query q(m_store.database(), negative ? kCategoryNone : kCategoryAny);
            q.bind(1, negative ? op - 1 : op).bind(2, l.value);
            return collect(q);
        }
        for (const TextField& f : kTextFields) {
            if (l.field.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0) {
                Query q(m_store.database(), f.sql);
                q.bind(1, op).bind(2, l.value);
                return collect(q);
            }
        }
        bad(QStringLiteral("line %1: unknown field \"%2\"").arg(number).arg(l.field));
    }

private:
    // The value is a record as text, which is its id (the record's default member).
    std::vector<qint64> similar(const QString& value, int number)
    {
        bool ok = false;
        const qint64 reference = value.trimmed().toLongLong(&ok);
        if (!ok)
            bad(QStringLiteral("line %1: \"similar to\" takes a record (its id), not \"%2\"").arg(number).arg(value));
        const std::optional<quint64> hash = m_store.thumbnailHash(reference);
        if (!hash)
            return {};
        loadHashes();
        std::vector<qint64> ids;
        for (const auto& [id, other] : m_hashes)
            if (hammingDistance(*hash, other) <= kSimilarityThreshold)
                ids.push_back(id);
        return ids;
    }

    void loadHashes()
    {
        if (m_hashesLoaded)
            return;
        Query q(m_store.database(), "SELECT t.record_id, t.phash FROM thumbnails t JOIN records r ON r.id = t.record_id "
                                    "WHERE r.deleted = 0 ORDER BY t.record_id");
        while (q.next())
            m_hashes.emplace_back(q.int64(0), quint64(q.int64(1)));
        m_hashesLoaded = true;
    }

    const CatalogStore& m_store;
    std::vector<std::pair<qint64, quint64>> m_hashes;
    bool m_hashesLoaded = false;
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
        const int number = int(i + 1);
        const QStringList fields = text.split(u'\t');
        if (fields.size() < 4) {
            // Nothing but a connector: a line whose condition could not be made. It joins nothing.
            const QString only = text.trimmed();
            if (only.isEmpty() || only.compare(QLatin1String("and"), Qt::CaseInsensitive) == 0
                || only.compare(QLatin1String("or"), Qt::CaseInsensitive) == 0)
                continue;
            bad(QStringLiteral("line %1 needs four fields (connector, field, operator, value) separated by tabs: \"%2\"")
                    .arg(number)
                    .arg(text));
        }
        FindLine line;
        line.number = number;
        line.field = fields[1];
        line.op = fields[2];
        line.value = fields.mid(3).join(u'\t');
        const QString connector = fields[0].trimmed();
        if (lines.isEmpty()) {
            line.connector = FindLine::Connector::First;
        } else if (connector.compare(QLatin1String("and"), Qt::CaseInsensitive) == 0) {
            line.connector = FindLine::Connector::And;
        } else if (connector.compare(QLatin1String("or"), Qt::CaseInsensitive) == 0) {
            line.connector = FindLine::Connector::Or;
        } else {
            bad(QStringLiteral("line %1 begins with \"%2\"; a later line begins with \"and\" or \"or\"").arg(number).arg(connector));
        }
        lines << line;
    }
    if (lines.isEmpty())
        bad(QStringLiteral("the query has no condition"));
    return lines;
}

std::vector<qint64> runFind(const CatalogStore& store, const QString& query)
{
    const QList<FindLine> lines = parseFindQuery(query);
    Runner runner(store);
    std::vector<qint64> result;
    for (const FindLine& line : lines) {
        std::vector<qint64> found = runner.line(line);
        std::vector<qint64> joined;
        switch (line.connector) {
        case FindLine::Connector::First: joined = std::move(found); break;
        case FindLine::Connector::And:
            std::set_intersection(result.begin(), result.end(), found.begin(), found.end(), std::back_inserter(joined));
            break;
        case FindLine::Connector::Or:
            std::set_union(result.begin(), result.end(), found.begin(), found.end(), std::back_inserter(joined));
            break;
        }
        result = std::move(joined);
    }
    return result;
}

} // namespace velmora::host
