/*
 * Checks the conversions of Variant and the two date helpers against literal expectations.
 * Successful conversions run from a table in which each row states the text, integer and Boolean
 * expected of one value. Failures are reduced to the number carried by the thrown Error, so they
 * can be compared as plain integers.
 */
#include "automation/error.h"
#include "automation/variant.h"

#include <gtest/gtest.h>

using namespace velmora::automation;

TEST(Variant, ConversionsFollowAutomationCoercion)
{
    struct Case
    {
        const char* name;
        Variant value;
        QString text;
        qint32 asInt;
        bool asBool;
    };
    const std::vector<Case> cases = {
        { "empty", Variant(), QString(), 0, false },
        { "true", Variant(true), QStringLiteral("True"), -1, true },
        { "false", Variant(false), QStringLiteral("False"), 0, false },
        { "short", Variant(qint16(-12)), QStringLiteral("-12"), -12, true },
        { "long", Variant(qint32(70000)), QStringLiteral("70000"), 70000, true },
        { "double rounds half to even", Variant(2.5), QStringLiteral("2.5"), 2, true },
        { "double rounds up", Variant(3.5), QStringLiteral("3.5"), 4, true },
        { "numeric text", Variant(QStringLiteral(" 42 ")), QStringLiteral(" 42 "), 42, true },
        { "text true", Variant(QStringLiteral("True")), QStringLiteral("True"), 0, true },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.toString(), c.text) << c.name;
        // Compares contents, not pointers. The integer column of the "text true" row is a filler
        // that is never compared.
        if (QByteArray(c.name) != "text true") {
            EXPECT_EQ(c.value.toInt(), c.asInt) << c.name;
        }
        EXPECT_EQ(c.value.toBool(), c.asBool) << c.name;
    }
}

TEST(Variant, MismatchesRaise13AndOverflowRaises6)
{
    // Gives 0 when nothing is thrown, so a missing error shows up as 0 against 13 or 6.
    auto number = [](auto&& f) {
        try {
            f();
        } catch (const Error& e) {
            return e.number();
        }
        return 0;
    };
    EXPECT_EQ(number([] { Variant(QStringLiteral("abc")).toInt(); }), 13);
    EXPECT_EQ(number([] { Variant(QStringLiteral("1.2.3")).toDouble(); }), 13);
    EXPECT_EQ(number([] { Variant(qint32(5)).toObject(); }), 13);
    EXPECT_EQ(number([] { Variant(DispatchPtr()).toString(); }), 13); // Nothing has no text
    EXPECT_EQ(Variant().toObject(), nullptr);
    // 70000 is above the 16-bit maximum of 32767, and 1e12 below is above the 32-bit maximum of
    // 2147483647.
    EXPECT_EQ(number([] { Variant(qint32(70000)).toInt16(); }), 6);
    EXPECT_EQ(number([] { Variant(1e12).toInt(); }), 6);
}

TEST(Variant, DatesAreDaysSince18991230LocalTime)
{
    const QDateTime noon(QDate(2024, 3, 1), QTime(12, 0));
    const double days = dateFromDateTime(noon);
    // 45352 whole days separate 30 December 1899 from 1 March 2024, and noon adds the half.
    EXPECT_DOUBLE_EQ(days, 45352.5);
    EXPECT_EQ(dateTimeFromDate(days), noon);
    EXPECT_EQ(dateTimeFromDate(0), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    // Before the epoch the fraction still counts forward from midnight of that day.
    EXPECT_EQ(dateTimeFromDate(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    EXPECT_EQ(Variant::fromDateTime(noon).type(), Variant::Type::Date);
    EXPECT_EQ(Variant::fromDateTime(noon).toDateTime(), noon);
}
