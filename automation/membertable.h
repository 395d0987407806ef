#pragma once

#include "dispatch.h"
#include "error.h"

#include <QHash>

#include <functional>
#include <vector>

namespace velmora::automation {

// The member table of one server-side class: names matched regardless of case, dispatch ids,
// argument counts, and the 438 / 450 faults that every automation object gives alike.
// One static table per class keeps objects cheap to make, which matters when a walk over a
// catalog makes one record object per index.
template <class T> class MemberTable
{
public:
    using Getter = std::function<Variant(T&, const VariantList& args)>;
    using Putter = std::function<void(T&, const VariantList& args, const Variant& value)>;
    using Method = std::function<Variant(T&, const VariantList& args)>;

    explicit MemberTable(QString typeName)
        : m_typeName(std::move(typeName))
    {
    }

    // A property with `indexArgs` index arguments (0 for a plain property).
    MemberTable& property(const QString& name, qint32 dispId, Getter get, Putter put = {}, Putter putRef = {},
        int minIndexArgs = 0, int maxIndexArgs = 0)
    {
        // An empty function marks what the property cannot do: without put and putRef, an
        // assignment ends in error 438.
        Entry e;
        e.name = name;
        e.dispId = dispId;
        e.get = std::move(get);
        e.put = std::move(put);
        e.putRef = std::move(putRef);
        e.minArgs = minIndexArgs;
        e.maxArgs = maxIndexArgs;
        add(std::move(e));
        return *this;
    }

    MemberTable& method(const QString& name, qint32 dispId, int minArgs, int maxArgs, Method call)
    {
        Entry e;
        e.name = name;
        e.dispId = dispId;
        e.method = std::move(call);
        e.minArgs = minArgs;
        e.maxArgs = maxArgs;
        add(std::move(e));
        return *this;
    }

    const QString& typeName() const { return m_typeName; }

    // Returns the spelling used at registration, whatever case the caller used, and an empty
    // string for an unknown member.
    QString nameOf(const Member& member) const
    {
        const Entry* e = find(member);
        return e ? e->name : QString();
    }

    QStringList names() const
    {
        QStringList out;
        for (const Entry& e : m_entries)
            out << e.name;
        return out;
    }

    Variant invoke(T& self, const Member& member, InvokeKind kind, const VariantList& args) const
    {
        const Entry* e = find(member);
        if (!e)
            throw Error(err::NoSuchMember,
                QStringLiteral("Object doesn't support this property or method: %1.%2")
                    .arg(m_typeName, member.display()));
        switch (kind) {
        case InvokeKind::Method:
        case InvokeKind::PropertyGet:
            // Automation callers may name a property as a method and a method as a property get.
            if (e->method) {
                checkCount(*e, int(args.size()));
                return e->method(self, args);
            }
            if (e->get) {
                checkCount(*e, int(args.size()));
                return e->get(self, args);
            }
            break;
        case InvokeKind::PropertyPut:
        case InvokeKind::PropertyPutRef: {
            // Each kind of assignment prefers its own setter and falls back on the other, so a
            // property registered with put alone also accepts a PropertyPutRef.
            const Putter& putter = (kind == InvokeKind::PropertyPutRef && e->putRef) ? e->putRef
                : (kind == InvokeKind::PropertyPut && e->put)                        ? e->put
                                                                                     : (e->put ? e->put : e->putRef);
            if (!putter)
                break;
            // Must come before the split below, which needs a last element to take as the value.
            if (args.isEmpty())
                throw Error(err::WrongArgumentCount,
                    QStringLiteral("Wrong number of arguments: %1.%2 needs a value to assign")
                        .arg(m_typeName, e->name));
            // The value comes last, after the indices: arguments (3, "x") give the index list (3)
            // and the value "x". Only the one index is held against the registered range.
            VariantList indices = args.mid(0, args.size() - 1);
            checkCount(*e, int(indices.size()));
            putter(self, indices, args.last());
            return {};
        }
        }
        // Reached when the member exists but has no function for this kind, such as a put on a
        // method. The number is the same as for an unknown member; only the text differs.
        throw Error(err::NoSuchMember,
            QStringLiteral("Object doesn't support this action: %1 of %2.%3")
                .arg(invokeKindName(kind), m_typeName, e->name));
    }

private:
    struct Entry
    {
        QString name;
        qint32 dispId = kNoDispId;
        Getter get;
        Putter put;
        Putter putRef;
        Method method;
        int minArgs = 0;
        int maxArgs = 0;
    };

    void add(Entry e)
    {
        const int index = int(m_entries.size());
        const QString folded = e.name.toCaseFolded();
        m_byName.insert(folded, index);
        // The spellings that fold to this name now find this entry, as the folded name does.
        for (const Entry& earlier : m_entries)
            if (earlier.name.toCaseFolded() == folded)
                m_bySpelling.insert(earlier.name, index);
        m_bySpelling.insert(e.name, index);
        if (e.dispId != kNoDispId)
            m_byId.insert(e.dispId, index);
        m_entries.push_back(std::move(e));
    }

    const Entry* find(const Member& member) const
    {
        if (member.hasId()) {
            auto it = m_byId.constFind(member.dispId);
            return it == m_byId.cend() ? nullptr : &m_entries[std::size_t(*it)];
        }
        // The name as the table spells it is found without folding a copy of it.
        auto spelled = m_bySpelling.constFind(member.name);
        if (spelled != m_bySpelling.cend())
            return &m_entries[std::size_t(*spelled)];
        auto it = m_byName.constFind(member.name.toCaseFolded());
        return it == m_byName.cend() ? nullptr : &m_entries[std::size_t(*it)];
    }

    // For a property the count covers the indices only. A member registered with 1 to 2 arguments
    // and called with 3 reports "takes 1 to 2, got 3".
    void checkCount(const Entry& e, int count) const
    {
        if (count < e.minArgs || count > e.maxArgs)
            throw Error(err::WrongArgumentCount,
                QStringLiteral("Wrong number of arguments: %1.%2 takes %3, got %4")
                    .arg(m_typeName, e.name,
                        e.minArgs == e.maxArgs ? QString::number(e.minArgs)
                                               : QStringLiteral("%1 to %2").arg(e.minArgs).arg(e.maxArgs))
                    .arg(count));
    }

    QString m_typeName;
    std::vector<Entry> m_entries;
    QHash<QString, int> m_byName;
    QHash<QString, int> m_bySpelling;
    QHash<qint32, int> m_byId;
};

// Base for server-side objects that answer through a static MemberTable.
template <class T> class TableDispatch : public Dispatch
{
public:
    Variant invoke(const Member& member, InvokeKind kind, const VariantList& args) override
    {
        // The cast requires that T itself derives from TableDispatch<T>. T must also provide a
        // static table().
        return T::table().invoke(static_cast<T&>(*this), member, kind, args);
    }
    QString typeName() const override { return T::table().typeName(); }
    QString memberName(const Member& member) const override { return T::table().nameOf(member); }
};

} // namespace velmora::automation
