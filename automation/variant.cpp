#include "variant.h"

#include "error.h"

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace velmora::automation {

namespace {

// Day 0: 1899-12-31 is day 1 and 1899-12-29 is day -1.
const QDate kEpoch(1899, 12, 30);

// Being noreturn, it can end a switch case or a whole function without a break or a return value.
[[noreturn]] void mismatch(Variant::Type from, const char* to)
{
    throw Error(err::TypeMismatch,
        QStringLiteral("Type mismatch: cannot convert %1 to %2").arg(Variant::typeName(from), QLatin1String(to)));
}

// Banker's rounding, as automation rounds a Double to an integer.
double roundHalfEven(double value)
{
    // nearbyint follows the current rounding mode; under the default one 2.5 gives 2 and 3.5 gives
    // 4.
    return std::nearbyint(value);
}

} // namespace

double dateFromDateTime(const QDateTime& local)
{
    // Local time comes first because it can change the calendar day. The fraction is the clock
    // reading, so noon is 0.5 even on a day when the clocks change.
    const QDateTime dt = local.toLocalTime();
    const qint64 days = kEpoch.daysTo(dt.date());
    const double fraction = dt.time().msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the fraction counts away from zero, as the automation date does.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime dateTimeFromDate(double value)
{
    // Truncating toward zero undoes the sign rule above: -1.25 splits into day -1 and 0.25, which
    // is 06:00 on 1899-12-29. Hence -0.25 and 0.25 name the same moment.
    double whole = std::trunc(value);
    double fraction = std::fabs(value - whole);
    qint64 msecs = static_cast<qint64>(std::llround(fraction * 86400000.0));
    if (msecs >= 86400000) {
        msecs -= 86400000;
        whole += value >= 0 ? 1 : -1;
    }
    return QDateTime(
        kEpoch.addDays(static_cast<qint64>(whole)), QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

Variant Variant::fromDate(double days)
{
    Variant v;
    // The DateValue wrapper keeps a date a kind of its own; a bare double would be stored as
    // Double.
    v.m_value = DateValue { days };
    return v;
}

Variant Variant::fromDateTime(const QDateTime& local)
{
    return fromDate(dateFromDateTime(local));
}

QString Variant::typeName(Type type)
{
    switch (type) {
    case Type::Empty:
        return QStringLiteral("Empty");
    case Type::Bool:
        return QStringLiteral("Boolean");
    case Type::Int16:
        return QStringLiteral("Integer");
    case Type::Int32:
        return QStringLiteral("Long");
    case Type::Double:
        return QStringLiteral("Double");
    case Type::Date:
        return QStringLiteral("Date");
    case Type::String:
        return QStringLiteral("String");
    case Type::Object:
        return QStringLiteral("Object");
    }
    return QStringLiteral("Unknown");
}

double Variant::toDouble() const
{
    switch (type()) {
    case Type::Empty:
        return 0;
    case Type::Bool:
        // True is -1 in automation, not 1; toInt() does the same.
        return std::get<bool>(m_value) ? -1 : 0;
    case Type::Int16:
        return std::get<qint16>(m_value);
    case Type::Int32:
        return std::get<qint32>(m_value);
    case Type::Double:
        return std::get<double>(m_value);
    case Type::Date:
        return std::get<DateValue>(m_value).days;
    case Type::String: {
        bool ok = false;
        const QString text = std::get<QString>(m_value).trimmed();
        const double d = text.toDouble(&ok);
        if (!ok)
            mismatch(type(), "Double");
        return d;
    }
    case Type::Object:
        break;
    }
    mismatch(type(), "Double");
}

qint32 Variant::toInt() const
{
    switch (type()) {
    case Type::Empty:
        return 0;
    case Type::Bool:
        return std::get<bool>(m_value) ? -1 : 0;
    case Type::Int16:
        return std::get<qint16>(m_value);
    case Type::Int32:
        return std::get<qint32>(m_value);
    case Type::Object:
        mismatch(type(), "Long");
    default:
        break;
    }
    const double d = roundHalfEven(toDouble());
    // Tested after rounding, so 2147483647.4 still fits. The negated form also catches NaN, which
    // fails both comparisons, and it must precede the cast, which is undefined for values out of
    // range.
    if (!(d >= std::numeric_limits<qint32>::min() && d <= std::numeric_limits<qint32>::max()))
        throw Error(6, QStringLiteral("Overflow: %1 does not fit a Long").arg(d));
    return static_cast<qint32>(d);
}

qint16 Variant::toInt16() const
{
    const qint32 v = toInt();
    if (v < std::numeric_limits<qint16>::min() || v > std::numeric_limits<qint16>::max())
        throw Error(6, QStringLiteral("Overflow: %1 does not fit an Integer").arg(v));
    return static_cast<qint16>(v);
}

bool Variant::toBool() const
{
    switch (type()) {
    case Type::Empty:
        return false;
    case Type::Bool:
        return std::get<bool>(m_value);
    case Type::String: {
        const QString text = std::get<QString>(m_value).trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        // Other texts count as numbers: "0" is false, "-1" is true, and "yes" is a type mismatch.
        return toDouble() != 0;
    }
    case Type::Object:
        mismatch(type(), "Boolean");
    default:
        return toDouble() != 0;
    }
}

double Variant::toDate() const
{
    switch (type()) {
    case Type::Date:
        return std::get<DateValue>(m_value).days;
    case Type::String: {
        const QString text = std::get<QString>(m_value).trimmed();
        // Only ISO text is taken: "1900-01-01" gives 2, while a bare "2" is a mismatch although
        // the number 2 is accepted as a day count.
        QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
        if (!dt.isValid())
            mismatch(type(), "Date");
        return dateFromDateTime(dt);
    }
    case Type::Object:
        mismatch(type(), "Date");
    default:
        return toDouble();
    }
}

QDateTime Variant::toDateTime() const
{
    return dateTimeFromDate(toDate());
}

QString Variant::toString() const
{
    switch (type()) {
    case Type::Empty:
        return {};
    case Type::Bool:
        return std::get<bool>(m_value) ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Int16:
        return QString::number(std::get<qint16>(m_value));
    case Type::Int32:
        return QString::number(std::get<qint32>(m_value));
    case Type::Double:
        // Fifteen significant digits hide binary noise, so 0.1 + 0.2 reads "0.3"; the text may
        // therefore not restore the exact double.
        return QString::number(std::get<double>(m_value), 'g', 15);
    case Type::Date:
        return dateTimeFromDate(std::get<DateValue>(m_value).days).toString(Qt::ISODate);
    case Type::String:
        return std::get<QString>(m_value);
    case Type::Object:
        break;
    }
    mismatch(type(), "String");
}

DispatchPtr Variant::toObject() const
{
    if (type() == Type::Empty)
        return nullptr;
    if (type() != Type::Object)
        mismatch(type(), "Object");
    return std::get<DispatchPtr>(m_value);
}

bool Variant::operator==(const Variant& other) const
{
    // The kind is compared first, so an Int16 of 1 and an Int32 of 1 are unequal.
    return m_value == other.m_value;
}

} // namespace velmora::automation
