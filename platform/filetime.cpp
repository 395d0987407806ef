/*
 * Converts between QDateTime, timespec and 100-nanosecond counts, and turns such counts into date
 * values whose whole part is a day number. The two factories give 0 for instants before 1601,
 * because the count is unsigned; toLocal() reports that case as empty instead.
 */
#include "filetime.h"

#include <ctime>
#include <limits>

namespace velmora::platform {

namespace {
// Days from 1601-01-01 to 1899-12-30, the date values' day zero.
constexpr quint64 DaysTo1899 = 109205;
constexpr qint64 TicksPerMillisecond = 10000;
} // namespace

FileTime FileTime::fromDateTime(const QDateTime& instant)
{
    const qint64 ms = instant.toMSecsSinceEpoch();
    const qint64 msBefore1970 = static_cast<qint64>(UnixEpoch) / TicksPerMillisecond;
    if (ms < -msBefore1970)
        return FileTime();
    return FileTime(static_cast<quint64>(ms + msBefore1970) * TicksPerMillisecond);
}

FileTime FileTime::fromTimespec(const struct timespec& time)
{
    const qint64 secondsBefore1970 = static_cast<qint64>(UnixEpoch / TicksPerSecond);
    const qint64 sec = static_cast<qint64>(time.tv_sec);
    if (sec < -secondsBefore1970)
        return FileTime();
    return FileTime(
        static_cast<quint64>(sec + secondsBefore1970) * TicksPerSecond + static_cast<quint64>(time.tv_nsec) / 100);
}

QDateTime FileTime::toDateTime() const
{
    // Both parts are made signed before the subtraction, so an instant before 1970 gives negative
    // milliseconds and does not wrap.
    const qint64 ms
        = static_cast<qint64>(m_ticks / TicksPerMillisecond) - static_cast<qint64>(UnixEpoch / TicksPerMillisecond);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

std::optional<FileTime> FileTime::toLocal() const
{
    if (m_ticks > static_cast<quint64>(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    const QDateTime utc = toDateTime();
    // The offset is signed: one hour east of UTC adds 3600 * 10000000 = 36000000000 intervals, a
    // zone to the west subtracts.
    const qint64 offset = static_cast<qint64>(utc.toLocalTime().offsetFromUtc()) * qint64(TicksPerSecond);
    const qint64 local = static_cast<qint64>(m_ticks) + offset;
    if (local < 0)
        return std::nullopt;
    return FileTime(static_cast<quint64>(local));
}

double FileTime::toDateValue() const
{
    // Whole days and the rest apart, so that the time of day keeps its precision.
    const quint64 days = m_ticks / TicksPerDay;
    const quint64 rest = m_ticks % TicksPerDay;
    // Converted before subtracting, since days before 1899-12-30 would wrap as unsigned.
    // 1970-01-01 12:00 is day 134774 and half a day: 134774 - 109205 + 0.5 = 25569.5.
    return (static_cast<double>(days) - static_cast<double>(DaysTo1899))
        + static_cast<double>(rest) / static_cast<double>(TicksPerDay);
}

double FileTime::toLocalDateValue() const
{
    const std::optional<FileTime> local = toLocal();
    return local ? local->toDateValue() : 0.0;
}

} // namespace velmora::platform
