/*
 * Checks the text FindQuery builds, character by character, and then how runFind passes that text
 * to a catalog. In the expected text a condition reads connector, tab, field, tab, operator, tab,
 * value, and a carriage return only stands between two conditions. The last test wraps a
 * one-method catalog in an Interceptor, so the recorded arguments can be compared with the query's
 * own text.
 */
#include "common/findquery.h"

#include "automation/interceptor.h"
#include "automation/membertable.h"

#include <gtest/gtest.h>

using namespace velmora;
using common::FindQuery;

namespace {

struct Line
{
    const char* connector;
    QString field;
    QString op;
    QString value;
};

// A catalog that only answers Find, so the test sees exactly what a tool sends.
class FindOnly : public automation::TableDispatch<FindOnly>
{
public:
    static const automation::MemberTable<FindOnly>& table()
    {
        // Built once, on the first call, so the returned reference stays valid and all instances
        // share one table.
        static const automation::MemberTable<FindOnly> t = [] {
            automation::MemberTable<FindOnly> m(QStringLiteral("Catalog"));
            // The answer is the number of lines in the query, carriage returns plus one: two
            // conditions hold one return and give 2. The second argument is not looked at.
            m.method(QStringLiteral("Find"), 45, 1, 2, [](FindOnly&, const automation::VariantList& a) {
                return automation::Variant(qint32(a[0].toString().count(QChar(13)) + 1));
            });
            return m;
        }();
        return t;
    }
};

} // namespace

TEST(FindQuery, BuildsLinesExactly)
{
    const QString tab(QChar(9));
    const QString cr(QChar(13));
    struct Case
    {
        const char* name;
        std::vector<Line> lines;
        QString expected;
    };
    // The first case passes "and" yet expects the text to start with a tab, because the connector
    // of the first condition is dropped.
    const std::vector<Case> cases = {
        { "one condition has no carriage return",
            { { "and", FindQuery::CategoryField, FindQuery::Is, QStringLiteral("Birds") } },
            tab + QStringLiteral("Category") + tab + QStringLiteral("is") + tab + QStringLiteral("Birds") },
        { "the worked example",
            { { "", FindQuery::VolumeName, FindQuery::Contains, QStringLiteral("d:") },
                { "and", FindQuery::FolderName, FindQuery::StartsWith, QStringLiteral("images") } },
            tab + QStringLiteral("Volume Name") + tab + QStringLiteral("contains") + tab + QStringLiteral("d:") + cr
                + QStringLiteral("and") + tab + QStringLiteral("Folder Name") + tab + QStringLiteral("starts with")
                + tab + QStringLiteral("images") },
        { "values keep their blanks, an empty value still ends in a tab",
            { { "", FindQuery::CategoryField, FindQuery::Is, QStringLiteral("  Birds ") },
                { "or", FindQuery::FolderName, FindQuery::StartsWith, QString() } },
            tab + QStringLiteral("Category") + tab + QStringLiteral("is") + tab + QStringLiteral("  Birds ") + cr
                + QStringLiteral("or") + tab + QStringLiteral("Folder Name") + tab + QStringLiteral("starts with")
                + tab },
    };
    for (const Case& c : cases) {
        FindQuery q;
        for (const Line& l : c.lines)
            q.addCondition(QString::fromLatin1(l.connector), l.field, l.op, l.value);
        EXPECT_EQ(q.text(), c.expected) << c.name;
    }
}

TEST(FindQuery, ThreeOrLinesHaveTwoCarriageReturnsEachFollowedByOr)
{
    FindQuery q;
    for (const char* id : { "11", "12", "13" })
        q.addCondition(QStringLiteral("or"), FindQuery::Thumbnail, FindQuery::SimilarTo, QString::fromLatin1(id));
    const QString text = q.text();
    EXPECT_TRUE(text.startsWith(QChar(9)));
    EXPECT_EQ(text.count(QChar(13)), 2);
    // Three conditions give two separators, and the leading "or" is dropped, so the sequence
    // occurs twice and not three times.
    EXPECT_EQ(text.count(QString(QChar(13)) + QStringLiteral("or") + QChar(9)), 2);
    EXPECT_FALSE(text.endsWith(QChar(13)));
    EXPECT_FALSE(text.contains(QChar(10)));
}

TEST(FindQuery, RunFindSendsTheTextAndSkipsAnEmptyQuery)
{
    automation::Interceptor interceptor;
    common::Catalog catalog(interceptor.wrap(std::make_shared<FindOnly>()));

    // FindOnly would answer 1 even for an empty text, so 0 can only come from runFind itself.
    EXPECT_EQ(common::runFind(catalog, FindQuery()), 0);
    EXPECT_TRUE(interceptor.calls().isEmpty());

    FindQuery q;
    q.addCondition(QString(), FindQuery::CategoryField, FindQuery::Is, QStringLiteral("A"));
    q.addCondition(QStringLiteral("or"), FindQuery::CategoryField, FindQuery::Is, QStringLiteral("B"));
    EXPECT_EQ(common::runFind(catalog, q, false), 2);
    EXPECT_EQ(common::runFind(catalog, q), 2);
    // Stops the test here if a call is absent, since the next checks index both entries.
    ASSERT_EQ(interceptor.calls().size(), 2);
    EXPECT_EQ(interceptor.calls()[0].args,
        (automation::VariantList { automation::Variant(q.text()), automation::Variant(false) }));
    // Without the third argument only the text is sent, not a default for the flag.
    EXPECT_EQ(interceptor.calls()[1].args, (automation::VariantList { automation::Variant(q.text()) }));
}
