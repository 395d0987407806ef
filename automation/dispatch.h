#pragma once

#include "variant.h"

#include <QString>

#include <chrono>

namespace velmora::automation {

enum class InvokeKind : quint8 {
    Method = 1,
    PropertyGet = 2,
    PropertyPut = 4,
    PropertyPutRef = 8,
};

QString invokeKindName(InvokeKind kind);

inline constexpr qint32 kNoDispId = -1;
inline constexpr qint32 kDefaultDispId = 0;

// A member is named, identified by its dispatch id, or both; when both are given the id decides.
struct Member
{
    QString name;
    qint32 dispId = kNoDispId;

    static Member named(const QString& name) { return { name, kNoDispId }; }
    static Member named(const char* latin1) { return { QString::fromLatin1(latin1), kNoDispId }; }
    static Member id(qint32 dispId, const QString& name = {}) { return { name, dispId }; }
    bool hasId() const { return dispId != kNoDispId; }
    // What a log or an error message shows: the name when known, else the id in brackets.
    QString display() const;
};

// An automation object. Calls are synchronous; every failure is thrown as Error.
// For a property put the value travels as the last argument, after the index arguments.
class Dispatch
{
public:
    virtual ~Dispatch() = default;

    virtual Variant invoke(const Member& member, InvokeKind kind, const VariantList& args) = 0;

    // The interface name ("Record", "Catalog", ...), for logs and messages.
    virtual QString typeName() const = 0;

    // The member's own name as the object spells it, resolving a bare dispatch id; empty when unknown.
    virtual QString memberName(const Member& member) const { return member.name; }

    Variant get(const Member& member, const VariantList& args = {})
    {
        return invoke(member, InvokeKind::PropertyGet, args);
    }
    Variant call(const Member& member, const VariantList& args = {})
    {
        return invoke(member, InvokeKind::Method, args);
    }
    void put(const Member& member, const Variant& value, VariantList indices = {})
    {
        indices.append(value);
        invoke(member, InvokeKind::PropertyPut, indices);
    }
    void putRef(const Member& member, const Variant& value, VariantList indices = {})
    {
        indices.append(value);
        invoke(member, InvokeKind::PropertyPutRef, indices);
    }
};

// Makes one object, the way CreateObject does for a ProgID. Tools receive one explicitly.
class Connector
{
public:
    virtual ~Connector() = default;
    virtual DispatchPtr createObject(const QString& progId) = 0;
    // As createObject, with every call on the objects it hands out bounded by callDeadline: a server that does
    // not answer in time fails the call with 462 and loses the connection, so a hung server cannot hold the
    // caller for longer. A connector without a transport (in-process) has no wait to bound and ignores it.
    virtual DispatchPtr createObject(const QString& progId, std::chrono::milliseconds callDeadline)
    {
        Q_UNUSED(callDeadline);
        return createObject(progId);
    }
};

} // namespace velmora::automation
