/*
 * Wraps late-bound calls on automation objects: a C string becomes a named member, the object's
 * get, call or put runs, and a result can be unwrapped into an object again. Errors pass through
 * these wrappers as exceptions. A test that expects a failure runs the call inside errorOf, which
 * turns the exception into its number.
 */
#pragma once

// Small helpers for driving the host's automation objects from a test.

#include "automation/dispatch.h"
#include "automation/error.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <ostream>

// Readable failures for Qt text in GoogleTest messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace velmora::host::test {

using automation::DispatchPtr;
using automation::Member;
using automation::Variant;
using automation::VariantList;

inline Member named(const char* name)
{
    return Member::named(QString::fromLatin1(name));
}

// Throws ObjectRequired for a null object, so callers can use the result without a check.
inline DispatchPtr object(const Variant& v)
{
    DispatchPtr o = v.toObject();
    if (!o)
        throw automation::Error(
            automation::err::ObjectRequired, QStringLiteral("Nothing where an object was expected"));
    return o;
}

inline Variant get(const DispatchPtr& o, const char* name, const VariantList& args = {})
{
    return o->get(named(name), args);
}

inline DispatchPtr getObject(const DispatchPtr& o, const char* name, const VariantList& args = {})
{
    return object(get(o, name, args));
}

inline Variant call(const DispatchPtr& o, const char* name, const VariantList& args = {})
{
    return o->call(named(name), args);
}

// Assigns by value. Assigning an object by reference goes through putRef, which the tests call
// directly.
inline void put(const DispatchPtr& o, const char* name, const Variant& value)
{
    o->put(named(name), value);
}

inline Variant text(const QString& s)
{
    return Variant(s);
}

// The error number a call raises; 0 when it succeeds.
inline int errorOf(const std::function<void()>& f, QString* description = nullptr)
{
    // Catches automation::Error alone; other exceptions leave the function. On success description
    // keeps its old text.
    try {
        f();
    } catch (const automation::Error& e) {
        if (description)
            *description = e.description();
        return e.number();
    }
    return 0;
}

} // namespace velmora::host::test
