/*
 * Logs calls on automation objects and injects faults by putting a Wrapped in front of each
 * object. A call on a wrapper unwraps its arguments, counts itself, looks for a matching rule,
 * then either throws or goes on to the inner object, whose object result is wrapped in turn. The
 * wrappers made from one Interceptor share its State through a shared_ptr, so log, rules and
 * counters cover the whole tree and outlive the Interceptor while a wrapper still exists.
 */
#include "interceptor.h"

#include "error.h"

#include <QHash>

namespace velmora::automation {

struct Interceptor::State
{
    QList<CallRecord> calls;
    QList<FaultRule> rules;
    QHash<QString, int> seen; // "object.member" case-folded -> calls so far
};

namespace {

class Wrapped : public Dispatch
{
public:
    Wrapped(DispatchPtr inner, std::shared_ptr<Interceptor::State> state)
        : m_inner(std::move(inner))
        , m_state(std::move(state))
    {
    }

    Variant invoke(const Member& member, InvokeKind kind, const VariantList& args) override;
    QString typeName() const override { return m_inner->typeName(); }
    QString memberName(const Member& member) const override { return m_inner->memberName(member); }

    const DispatchPtr& inner() const { return m_inner; }

private:
    DispatchPtr m_inner;
    std::shared_ptr<Interceptor::State> m_state;
};

// A null object passes through unchanged, because dynamic_cast of a null pointer gives null.
Variant unwrap(const Variant& v)
{
    if (v.isObject()) {
        if (auto* w = dynamic_cast<Wrapped*>(v.toObject().get()))
            return Variant(w->inner());
    }
    return v;
}

QString describeArg(const Variant& v)
{
    switch (v.type()) {
    case Variant::Type::Object:
        return v.toObject() ? v.toObject()->typeName() : QStringLiteral("Nothing");
    case Variant::Type::String:
        return QLatin1Char('"') + v.toString() + QLatin1Char('"');
    case Variant::Type::Empty:
        return QStringLiteral("Empty");
    default:
        return v.toString();
    }
}

} // namespace

QString CallRecord::text() const
{
    QStringList parts;
    for (const Variant& v : args)
        parts << describeArg(v);
    QString kindText;
    switch (kind) {
    case InvokeKind::Method:
        kindText = QStringLiteral("call");
        break;
    case InvokeKind::PropertyGet:
        kindText = QStringLiteral("get");
        break;
    case InvokeKind::PropertyPut:
        kindText = QStringLiteral("put");
        break;
    case InvokeKind::PropertyPutRef:
        kindText = QStringLiteral("putref");
        break;
    }
    // The texts go into a single arg() call, so a "%1" inside a string argument is not taken for a
    // placeholder. A failed call reads like: Categories.Add("x") call !70.
    return QStringLiteral("%1.%2(%3) %4%5")
        .arg(object, member, parts.join(QStringLiteral(", ")), kindText,
            errorNumber ? QStringLiteral(" !%1").arg(errorNumber) : QString());
}

Interceptor::Interceptor()
    : m_state(std::make_shared<State>())
{
}

DispatchPtr Interceptor::wrap(DispatchPtr object)
{
    // Wrapping a wrapper again would log each call twice, so it is returned as it is.
    if (!object || dynamic_cast<Wrapped*>(object.get()))
        return object;
    return std::make_shared<Wrapped>(std::move(object), m_state);
}

Variant Wrapped::invoke(const Member& member, InvokeKind kind, const VariantList& args)
{
    CallRecord record;
    record.object = m_inner->typeName();
    record.member = m_inner->memberName(member);
    record.sent = member;
    // The inner object gives an empty name for a member it does not know; the log then shows the
    // caller's form.
    if (record.member.isEmpty())
        record.member = member.display();
    record.kind = kind;
    VariantList innerArgs;
    innerArgs.reserve(args.size());
    for (const Variant& v : args)
        innerArgs.append(unwrap(v));
    record.args = innerArgs;

    const QString key = (record.object + QLatin1Char('.') + record.member).toCaseFolded();
    // Counted before the rules are tried, so a call that a rule fails uses up an occurrence too.
    const int occurrence = ++m_state->seen[key];
    for (const FaultRule& rule : m_state->rules) {
        if (rule.object.compare(record.object, Qt::CaseInsensitive) != 0
            || rule.member.compare(record.member, Qt::CaseInsensitive) != 0)
            continue;
        // The counter does not tell kinds apart: after one get, the first put is occurrence 2,
        // also for a rule limited to puts.
        if (rule.kind && *rule.kind != kind)
            continue;
        // With occurrence 2 and repeat 3, calls 2, 3 and 4 fail, and call 5 (2 + 3) passes again.
        // The first rule that matches wins, and the inner object is not called.
        if (occurrence >= rule.occurrence && occurrence < rule.occurrence + rule.repeat) {
            record.errorNumber = rule.number;
            m_state->calls.append(record);
            throw Error(rule.number, rule.description, QStringLiteral("Velmora.Application"));
        }
    }

    try {
        Variant result = m_inner->invoke(member, kind, innerArgs);
        // Appended only when the inner call is over, so wrapped calls made while it runs stand
        // before it in the log.
        m_state->calls.append(record);
        if (result.isObject() && result.toObject())
            return Variant(DispatchPtr(std::make_shared<Wrapped>(result.toObject(), m_state)));
        return result;
    } catch (const Error& e) {
        record.errorNumber = e.number();
        m_state->calls.append(record);
        throw;
    }
}

void Interceptor::failOn(FaultRule rule)
{
    // Calls made before the rule was added count as well: after three calls, a rule with
    // occurrence 1 and repeat 1 no longer fires.
    m_state->rules.append(std::move(rule));
}

void Interceptor::clearRules()
{
    m_state->rules.clear();
}

const QList<CallRecord>& Interceptor::calls() const
{
    return m_state->calls;
}

QStringList Interceptor::callTexts(const QString& filter) const
{
    QStringList out;
    for (const CallRecord& c : m_state->calls) {
        if (!filter.isEmpty() && c.member.compare(filter, Qt::CaseInsensitive) != 0
            && (c.object + QLatin1Char('.') + c.member).compare(filter, Qt::CaseInsensitive) != 0)
            continue;
        out << c.text();
    }
    return out;
}

int Interceptor::count(const QString& object, const QString& member) const
{
    int n = 0;
    for (const CallRecord& c : m_state->calls)
        if (c.object.compare(object, Qt::CaseInsensitive) == 0 && c.member.compare(member, Qt::CaseInsensitive) == 0)
            ++n;
    return n;
}

void Interceptor::clearLog()
{
    m_state->calls.clear();
    // Restarting the counters makes the remaining rules count from 1 again.
    m_state->seen.clear();
}

} // namespace velmora::automation
