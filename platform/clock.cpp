#include "clock.h"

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

QString longTime(const QLocale& locale, const QTime& time)
{
    // Qt's long time format names the zone with 't'; leave it out with the blanks around it, but keep 't' inside
    // quoted literal text.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString withoutZone;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        withoutZone += c;
    }
    return locale.toString(time, withoutZone.simplified());
}

} // namespace velmora::platform
