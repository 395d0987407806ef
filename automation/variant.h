#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <variant>

namespace velmora::automation {

class Dispatch;
using DispatchPtr = std::shared_ptr<Dispatch>;

// An automation value. Conversions follow the usual automation coercions; a value that cannot be
// converted raises Error 13 (type mismatch).
class Variant
{
public:
    enum class Type : quint8 { Empty = 0, Bool, Int16, Int32, Double, Date, String, Object };

    Variant() = default;
    Variant(bool value)
        : m_value(value)
    {
    }
    Variant(qint16 value)
        : m_value(value)
    {
    }
    Variant(qint32 value)
        : m_value(value)
    {
    }
    Variant(double value)
        : m_value(value)
    {
    }
    Variant(const QString& value)
        : m_value(value)
    {
    }
    Variant(const char*) = delete; // say QStringLiteral; no implicit ASCII guesses
    Variant(DispatchPtr object)
        : m_value(std::move(object))
    {
    }

    // A date is days since 1899-12-30 00:00 local time, the fraction being the time of day.
    static Variant fromDate(double days);
    static Variant fromDateTime(const QDateTime& local);

    Type type() const { return static_cast<Type>(m_value.index()); }
    bool isEmpty() const { return type() == Type::Empty; }
    bool isObject() const { return type() == Type::Object; }

    bool toBool() const;
    qint16 toInt16() const;
    qint32 toInt() const;
    double toDouble() const;
    double toDate() const;
    QDateTime toDateTime() const;
    QString toString() const;
    // The object itself; Empty gives a null pointer (Nothing), anything else is a type mismatch.
    DispatchPtr toObject() const;

    // Exact equality of kind and value (objects by identity).
    bool operator==(const Variant& other) const;

    static QString typeName(Type type);

private:
    struct DateValue
    {
        double days = 0;
        bool operator==(const DateValue&) const = default;
    };
    std::variant<std::monostate, bool, qint16, qint32, double, DateValue, QString, DispatchPtr> m_value;
};

using VariantList = QList<Variant>;

double dateFromDateTime(const QDateTime& local);
QDateTime dateTimeFromDate(double days);

} // namespace velmora::automation
