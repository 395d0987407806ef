#pragma once

#include "dispatch.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace velmora::automation {

// One call seen by an Interceptor.
struct CallRecord
{
    QString object; // interface name, "Record"
    QString member; // the member's own name, "Categories"
    Member sent; // the member as the caller named it: its name, its dispatch id, or both
    InvokeKind kind = InvokeKind::Method;
    VariantList args;
    int errorNumber = 0; // 0 when the call succeeded

    // "Record.Categories get", "Categories.Add(Category) method" style text, for order assertions.
    QString text() const;
};

// Makes the n-th call of one member of one interface fail (and `repeat` - 1 calls after it).
struct FaultRule
{
    QString object;
    QString member;
    int occurrence = 1; // counted from 1 over the calls of that object and member
    int number = 0;
    QString description;
    int repeat = 1;
    std::optional<InvokeKind> kind; // any kind when empty
};

// Wraps a tree of automation objects: every call on a wrapped object, and on every object it hands
// out, is logged, and may be made to fail by a rule. The objects underneath never see the wrappers.
class Interceptor
{
public:
    Interceptor();

    DispatchPtr wrap(DispatchPtr object);

    void failOn(FaultRule rule);
    void clearRules();

    const QList<CallRecord>& calls() const;
    // The texts of the calls, optionally only those of one member ("Add") or of "Object.Member".
    QStringList callTexts(const QString& filter = {}) const;
    int count(const QString& object, const QString& member) const;
    void clearLog();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace velmora::automation
