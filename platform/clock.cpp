#include "clock.h"

#include <utility>

namespace velmora::platform {

Clock& systemClock()
{
    static SystemClock clock;
    return clock;
}

QString longDate(const QLocale& locale, const QDate& date)
{
    return locale.toString(date, QLocale::LongFormat);
}

namespace {

// One piece of a Qt date-time format: a field (a run of one unquoted letter, "HH", "t"), a quoted literal, or
// the other characters between them, which are literal too.
struct FormatPiece
{
    enum Kind { Field, Quoted, Literal } kind;
    QString text;
};

QList<FormatPiece> piecesOf(const QString& format)
{
    QList<FormatPiece> pieces;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            // Up to the closing quote; '' inside stands for one quote.
            qsizetype end = i + 1;
            while (end < format.size()) {
                if (format.at(end) == u'\'') {
                    if (end + 1 < format.size() && format.at(end + 1) == u'\'') {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            pieces.append({ FormatPiece::Quoted, format.mid(i, end + 1 - i) });
            i = end + 1;
        } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
            qsizetype end = i;
            while (end < format.size() && format.at(end) == c)
                ++end;
            pieces.append({ FormatPiece::Field, format.mid(i, end - i) });
            i = end;
        } else {
            if (pieces.isEmpty() || pieces.last().kind != FormatPiece::Literal)
                pieces.append({ FormatPiece::Literal, QString() });
            pieces.last().text += c;
            ++i;
        }
    }
    return pieces;
}

bool isZoneSeparator(QChar c)
{
    return c.isSpace() || c == u',' || c == u';' || c == u'\u060C'; // the Arabic comma too
}

} // namespace

QString longTime(const QLocale& locale, const QTime& time)
{
    // Qt's long time format names the zone with 't' ("HH:mm:ss t", "H:mm:ss (t)", "APh:mm:ss [t]", "t HH:mm:ss",
    // "h:mm:ss AP, t"). The zone goes with what belongs to it: the brackets around it, and the blanks and commas
    // that part it from the rest of the time.
    QList<FormatPiece> pieces = piecesOf(locale.timeFormat(QLocale::LongFormat));
    for (qsizetype z = 0; z < pieces.size(); ++z) {
        if (pieces[z].kind != FormatPiece::Field || pieces[z].text.at(0) != u't')
            continue;
        FormatPiece* before = z > 0 && pieces[z - 1].kind == FormatPiece::Literal ? &pieces[z - 1] : nullptr;
        FormatPiece* after
            = z + 1 < pieces.size() && pieces[z + 1].kind == FormatPiece::Literal ? &pieces[z + 1] : nullptr;
        if (before && after) {
            const QString opening = before->text.trimmed();
            const QString closing = after->text.trimmed();
            for (const auto& [open, close] : { std::pair(u'(', u')'), std::pair(u'[', u']') })
                if (opening.endsWith(open) && closing.startsWith(close)) {
                    before->text.chop(before->text.size() - before->text.lastIndexOf(open));
                    after->text.remove(0, after->text.indexOf(close) + 1);
                    break;
                }
        }
        const bool last
            = z + 1 == pieces.size() || (z + 2 == pieces.size() && after && after->text.trimmed().isEmpty());
        if (after)
            while (!after->text.isEmpty() && isZoneSeparator(after->text.front()))
                after->text.remove(0, 1);
        if (before && (last || z == 0 || !after))
            while (!before->text.isEmpty() && isZoneSeparator(before->text.back()))
                before->text.chop(1);
        // In the middle the blank after the zone went; the one before it still parts the neighbours.
        pieces.removeAt(z);
        --z;
    }
    QString format;
    for (const FormatPiece& piece : pieces)
        format += piece.text;
    return locale.toString(time, format.simplified());
}

} // namespace velmora::platform
