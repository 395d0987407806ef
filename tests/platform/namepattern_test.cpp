#include "platform/namepattern.h"

#include <gtest/gtest.h>

#include <array>

using velmora::platform::hasWildcards;
using velmora::platform::matchesNamePattern;

namespace {

struct Case
{
    const char* name;
    const char* pattern;
    bool matches;
};

// How a Windows directory search matches, including the 8.3-era rewrites of '*', '?' and '.'.
constexpr std::array Cases = {
    Case { "README", "*.*", true }, // "*.*" takes names without a dot too
    Case { "a.txt", "*.*", true },
    Case { "a.b.c", "*.*", true },
    Case { ".cache", "*.*", true },
    Case { "README", "*.", true }, // "*." takes only names without a dot
    Case { "a.txt", "*.", false },
    Case { ".cache", "*.", false },
    Case { "a.txt", "*.txt", true },
    Case { "A.TXT", "*.txt", true }, // letter case never matters
    Case { "a.b.txt", "*.txt", true },
    Case { "a.txt.bak", "*.txt", false },
    Case { "atxt", "*.txt", false },
    Case { "abc", "a?c", true },
    Case { "ac", "a?c", false }, // '?' inside a name needs a character
    Case { "abbc", "a?c", false },
    Case { "ab", "ab?", true }, // ... but trailing ones may match nothing
    Case { "abc", "ab?", true },
    Case { "abcd", "ab?", false },
    Case { "ab.c", "ab??.c", true }, // a run of '?' stops at a dot
    Case { "abxy.c", "ab??.c", true },
    Case { "abxyz.c", "ab??.c", false },
    Case { "a", "a.?", true }, // '.' before a wildcard also matches the end of the name
    Case { "a.b", "a.?", true },
    Case { "x", "?", true },
    Case { "xy", "?", false },
    Case { "file", "*e", true },
    Case { "filex", "*e", false },
    Case { "a.b", "a*b", true }, // '*' not before a dot crosses dots freely
    Case { "abc.def.ghi", "*.def.*", true },
    Case { "Cover.eps", "cover.eps", true },
    Case { "Cover.eps.C", "cover.eps", false },
    Case { "Cover.C", "Cover.?", true },
    Case { "Cover.eps", "Cover.?", false },
    Case { "", "*", true },
    Case { "x", "", false },
    Case { "Straße.tif", "STRASSE.TIF", false }, // folding is per character, not per word
    Case { "Ärger.tif", "ärger.*", true },
};

TEST(NamePattern, MatchesAsADirectorySearchDoes)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
        EXPECT_EQ(matchesNamePattern(QString::fromUtf8(c.name), QString::fromUtf8(c.pattern)), c.matches);
    }
}

TEST(NamePattern, ManyStarsStayFast)
{
    // Memoised matching: this would take ages with plain backtracking.
    const QString name = QString(200, u'a');
    const QString pattern = QString(40, u'*').replace(u'*', QStringLiteral("*a")) + QStringLiteral("b");
    EXPECT_FALSE(matchesNamePattern(name, pattern));
}

TEST(NamePattern, KnowsWildcards)
{
    EXPECT_TRUE(hasWildcards(QStringLiteral("*.tif")));
    EXPECT_TRUE(hasWildcards(QStringLiteral("a?")));
    EXPECT_FALSE(hasWildcards(QStringLiteral("Cover.eps")));
}

} // namespace
