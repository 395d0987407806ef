/*
 * Checks FileTime against fixed tick counts and date values, going from timespec and QDateTime to
 * ticks and on to UTC or local dates. Ticks last 100 nanoseconds and start in 1601, whereas date
 * values count days from 1899-12-30. One test needs a particular time zone and skips itself
 * elsewhere.
 */
#include "platform/filetime.h"

#include "automation/variant.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <array>
#include <ctime>

using velmora::platform::FileTime;

namespace {

// A day has 86400 times 10000000 ticks, or 864000000000. The 109205 days below are those from
// 1601-01-01 to 1899-12-30.
constexpr quint64 Day = FileTime::TicksPerDay;
// 1899-12-30 00:00, day zero of date values, in platform file time.
constexpr quint64 DayZero = 109205ULL * Day;

TEST(FileTime, CountsFrom1601)
{
    EXPECT_EQ(FileTime::fromTimespec(timespec { 0, 0 }).ticks(), FileTime::UnixEpoch);
    // 2020-01-01 00:00:00 UTC, a well-known value.
    EXPECT_EQ(FileTime::fromTimespec(timespec { 1577836800, 250 }).ticks(), 132223104000000002ULL);
    EXPECT_EQ(
        FileTime::fromDateTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC)).ticks(), 132223104000000000ULL);
    // Ticks can't be negative, so a moment before 1601 becomes 0.
    EXPECT_EQ(FileTime::fromDateTime(QDateTime(QDate(1500, 1, 1), QTime(0, 0), Qt::UTC)).ticks(), 0u);
    EXPECT_EQ(FileTime(132223104000000000ULL).toDateTime(), QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST(FileTime, DateValueCountsDaysFrom1899)
{
    struct Case
    {
        quint64 ticks;
        double date;
    };
    // The last row worked out: 132223104000000000 ticks are 153036 days, and less 109205 that is
    // 43831. A day before day zero must give -1 although ticks are unsigned.
    const std::array cases = {
        Case { DayZero, 0.0 }, Case { DayZero + Day, 1.0 }, Case { DayZero + Day / 2, 0.5 },
        Case { DayZero + Day / 4 * 3, 0.75 }, Case { DayZero - Day, -1.0 },
        Case { 132223104000000000ULL, 43831.0 }, // 2020-01-01
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        EXPECT_DOUBLE_EQ(FileTime(c.ticks).toDateValue(), c.date);
    }
}

// Holds in whatever time zone the test runs, since both the input and the expected date are local.
TEST(FileTime, LocalDateOfTheDayZeroInstantIsZero)
{
    // The UTC instants of local 1899-12-30 00:00, a day later and half a day later.
    const QDateTime localZero(QDate(1899, 12, 30), QTime(0, 0));
    const struct
    {
        QDateTime local;
        double date;
    } cases[] = {
        { localZero, 0.0 },
        { localZero.addDays(1), 1.0 },
        { localZero.addSecs(12 * 3600), 0.5 },
        { QDateTime(QDate(2024, 7, 1), QTime(9, 15)),
            velmora::automation::dateFromDateTime(QDateTime(QDate(2024, 7, 1), QTime(9, 15))) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local.toString(Qt::ISODate).toStdString());
        const FileTime utc = FileTime::fromDateTime(c.local);
        EXPECT_NEAR(utc.toLocalDateValue(), c.date, 1e-9);
    }
}

TEST(FileTime, ToLocalUsesTheOffsetInForceAtThatInstant)
{
    if (qEnvironmentVariable("TZ") != QLatin1String("America/New_York"))
        GTEST_SKIP() << "run under TZ=America/New_York (ctest sets it) to see two different offsets";
    const quint64 hour = FileTime::TicksPerSecond * 3600;
    const FileTime summer = FileTime::fromDateTime(QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::UTC));
    const FileTime winter = FileTime::fromDateTime(QDateTime(QDate(2024, 1, 15), QTime(12, 0), Qt::UTC));
    // Asserted, because the optional values are dereferenced below.
    ASSERT_TRUE(summer.toLocal());
    ASSERT_TRUE(winter.toLocal());
    // The offset belongs to the converted instant, not to the present: four hours in July, five in
    // January.
    EXPECT_EQ(summer.toLocal()->ticks(), summer.ticks() - 4 * hour);
    EXPECT_EQ(winter.toLocal()->ticks(), winter.ticks() - 5 * hour);
    // 2024-07-01 08:00 local.
    EXPECT_NEAR(summer.toLocalDateValue(), 45474.0 + 8.0 / 24.0, 1e-9);
}

// A count with the top bit set can't be converted. toLocal then gives no value, and
// toLocalDateValue returns 0.0, the same number as day zero, without raising an error.
TEST(FileTime, LocalConversionFailsOutsideItsRange)
{
    EXPECT_FALSE(FileTime(0x8000000000000000ULL).toLocal());
    EXPECT_EQ(FileTime(0xFFFFFFFFFFFFFFFFULL).toLocalDateValue(), 0.0);
    EXPECT_TRUE(FileTime(0x7FFF000000000000ULL).toLocal());
}

} // namespace
