#pragma once

#include <QDateTime>
#include <QtGlobal>

#include <compare>
#include <optional>

struct timespec;

namespace velmora::platform {

// A platform file time: 100-nanosecond intervals since 1601-01-01 00:00. A time read from the disk counts in UTC;
// toLocal() gives the same instant counted in local wall-clock time, as the system's conversion does.
class FileTime
{
public:
    // 1601-01-01 to 1970-01-01, in intervals.
    static constexpr quint64 UnixEpoch = 116444736000000000ULL;
    static constexpr quint64 TicksPerSecond = 10000000ULL;
    static constexpr quint64 TicksPerDay = TicksPerSecond * 86400ULL;

    constexpr FileTime() = default;
    constexpr explicit FileTime(quint64 ticks)
        : m_ticks(ticks)
    {
    }

    constexpr quint64 ticks() const { return m_ticks; }

    // Any QDateTime names an instant; before 1601 gives 0.
    static FileTime fromDateTime(const QDateTime& instant);
    static FileTime fromTimespec(const struct timespec& time);

    // The instant as a UTC QDateTime (milliseconds; the finer part is dropped).
    QDateTime toDateTime() const;

    // UTC to local wall-clock time with the offset in force at that instant. Fails (empty) beyond the range that
    // the system's conversion accepts (counts of 2^63 and above) or when the result would fall before 1601.
    std::optional<FileTime> toLocal() const;

    // The count read as it stands as a date value: days since 1899-12-30 00:00, the fraction being the time of day.
    // No zone conversion: apply it to a local file time to get a local date.
    double toDateValue() const;

    // toLocal() then toDateValue(); 0 when the local conversion fails.
    double toLocalDateValue() const;

    friend constexpr auto operator<=>(FileTime, FileTime) = default;

private:
    quint64 m_ticks = 0;
};

} // namespace velmora::platform
