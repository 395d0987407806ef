/*
 * Turns the pattern into a list of tokens, then walks that list and the name together, trying the
 * lengths a star may take until one fits. Each step asks whether the pattern from one position
 * matches the name from another; the answer is remembered, so several stars do not repeat work.
 * Letters are case-folded singly on both sides.
 */
#include "namepattern.h"

#include <vector>

namespace velmora::platform {

namespace {

enum class Token : char {
    Literal,
    Star, // any run of characters
    DosStar, // '*' before '.': any run that does not pass the name's last dot
    DosQm, // '?': one character, or nothing at a '.' or at the end of the name
    DosDot, // '.' before a wildcard or at the end: a '.' or the end of the name
};

struct Element
{
    Token token;
    QChar ch;
};

// The rewriting a directory search applies to its pattern before matching, so that old 8.3 habits keep working.
std::vector<Element> compile(const QString& pattern)
{
    std::vector<Element> out;
    out.reserve(static_cast<size_t>(pattern.size()));
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // A null character stands for the end of the pattern, so a trailing '.' becomes DosDot
        // while a trailing '*' stays Star.
        const QChar next = i + 1 < pattern.size() ? pattern.at(i + 1) : QChar();
        if (c == u'?')
            out.push_back({ Token::DosQm, c });
        else if (c == u'*')
            out.push_back({ next == u'.' ? Token::DosStar : Token::Star, c });
        else if (c == u'.' && (next == u'?' || next == u'*' || next.isNull()))
            out.push_back({ Token::DosDot, c });
        else
            out.push_back({ Token::Literal, c.toCaseFolded() });
    }
    return out;
}

class Matcher
{
public:
    Matcher(const QString& name, std::vector<Element> pattern)
        : m_name(name)
        , m_pattern(std::move(pattern))
        , m_lastDot(name.lastIndexOf(u'.'))
        , m_memo((m_pattern.size() + 1) * static_cast<size_t>(name.size() + 1), Unknown)
    {
    }

    bool run() { return match(0, 0); }

private:
    enum : signed char { Unknown = -1, No = 0, Yes = 1 };

    bool match(size_t p, qsizetype n)
    {
        // The reference stays valid through the recursion because m_memo is never resized, and
        // compute only asks about later pattern positions, so it cannot come back to this cell.
        signed char& memo = m_memo[p * static_cast<size_t>(m_name.size() + 1) + static_cast<size_t>(n)];
        if (memo == Unknown)
            memo = compute(p, n) ? Yes : No;
        return memo == Yes;
    }

    bool compute(size_t p, qsizetype n)
    {
        const qsizetype len = m_name.size();
        if (p == m_pattern.size())
            return n == len;
        const Element& e = m_pattern[p];
        switch (e.token) {
        case Token::Star:
            for (qsizetype k = n; k <= len; ++k) {
                if (match(p + 1, k))
                    return true;
            }
            return false;
        case Token::DosStar: {
            // The run may stop at the last dot but not cross it: for "*." and "a.b" the limit is
            // 1, the dot is consumed, "b" remains and the match fails. Past the last dot, or
            // without one, it may reach the end.
            const qsizetype limit = m_lastDot >= n ? m_lastDot : len;
            for (qsizetype k = n; k <= limit; ++k) {
                if (match(p + 1, k))
                    return true;
            }
            return false;
        }
        case Token::DosQm:
            if (n < len && m_name.at(n) != u'.')
                return match(p + 1, n + 1);
            while (p < m_pattern.size() && m_pattern[p].token == Token::DosQm)
                ++p;
            return match(p, n);
        case Token::DosDot:
            if (n < len && m_name.at(n) == u'.')
                return match(p + 1, n + 1);
            return n == len && match(p + 1, n);
        case Token::Literal:
            return n < len && m_name.at(n).toCaseFolded() == e.ch && match(p + 1, n + 1);
        }
        return false;
    }

    // Refers to the caller's string, which must outlive the matcher. m_pattern must stay declared
    // before m_memo, whose size is computed from it.
    const QString& m_name;
    std::vector<Element> m_pattern;
    qsizetype m_lastDot;
    std::vector<signed char> m_memo;
};

} // namespace

bool hasWildcards(const QString& pattern)
{
    return pattern.contains(u'*') || pattern.contains(u'?');
}

bool matchesNamePattern(const QString& name, const QString& pattern)
{
    return Matcher(name, compile(pattern)).run();
}

} // namespace velmora::platform
