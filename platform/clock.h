#pragma once

#include <QDateTime>
#include <QLocale>

namespace velmora::platform {

// The clock and the regional settings: the current local date and time, and the locale whose long date and long
// time formats the system shows.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual QLocale locale() const = 0;
};

// The system's: local time, and the locale that LC_ALL, LC_TIME and LANG name.
class SystemClock : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    QLocale locale() const override { return QLocale::system(); }
};

// The one system clock of the program.
Clock& systemClock();

// For tests: a moment and a locale that do not move.
class FixedClock : public Clock
{
public:
    FixedClock(QDateTime at, QLocale locale)
        : m_at(std::move(at))
        , m_locale(std::move(locale))
    {
    }
    QDateTime now() const override { return m_at; }
    QLocale locale() const override { return m_locale; }
    void set(QDateTime at, QLocale locale)
    {
        m_at = std::move(at);
        m_locale = std::move(locale);
    }

private:
    QDateTime m_at;
    QLocale m_locale;
};

// The regional long date ("Tuesday, 22 December 2026").
QString longDate(const QLocale& locale, const QDate& date);
// The regional long time without the time zone Qt's long format ends with ("15:04:05", not "15:04:05 UTC"): the
// long time the regional settings of a desktop show.
QString longTime(const QLocale& locale, const QTime& time);

} // namespace velmora::platform
