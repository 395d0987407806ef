/*
 * Serves the calls of one client. A payload from nextFrame() goes to answer(), which drops a
 * released object or has invoke() decode the call, find its target in m_objects, run the member
 * and write a result or a fault. When the member takes over its answer, the caller gets Pending
 * and answerLater() later delivers the real reply; m_serving tells it whether the member is still
 * running. While awaitingAnswer() is true, the owner must not pass in another frame.
 */
#include "session.h"

#include "deferredanswer.h"
#include "error.h"
#include "protocol.h"
#include "runtimedir.h"

#include <QtEndian>

#include <new>

namespace velmora::automation {

namespace {

// A fault's texts come from the call (a name, a path): cut short, so that the fault always fits a frame.
constexpr qsizetype kMaxFaultText = 4096;

QString bounded(const QString& text)
{
    // The limit counts UTF-16 units, two bytes each on the wire. A text of 5000 units keeps its
    // first 4096 and gains a note giving 5000 as the full size.
    if (text.size() <= kMaxFaultText)
        return text;
    return text.left(kMaxFaultText) + QStringLiteral("… (%1 characters in all)").arg(text.size());
}

void appendFault(QByteArray& out, quint32 callId, int number, const QString& description, const QString& source)
{
    // Bounded texts: always within the frame limit.
    wire::appendFaultFrame(
        out, { callId, number, bounded(description), source.isEmpty() ? kApplicationProgId : bounded(source) });
}

} // namespace

// Lets the member that serves a call take over its answer, for as long as the call runs.
class Session::Deferrable : public detail::DeferrableCall
{
public:
    // Holds the session through the weak side of m_self, because the answer made from this object
    // may outlive the session.
    Deferrable(Session& session, quint32 callId, QString member)
        : m_session(session.m_self)
        , m_callId(callId)
        , m_member(std::move(member))
    {
    }

protected:
    DeferredAnswerPtr makeAnswer() override
    {
        // The function captures copies, not this object, which lives on the stack of invoke() and
        // is gone by the time a late answer arrives.
        DeferredAnswerPtr answer
            = std::make_shared<DeferredAnswer>([session = m_session, callId = m_callId, member = m_member](
                                                   const std::optional<Variant>& value, const Error* fault) {
                  // m_self dies with the session, so a failed lock means there is nobody left to
                  // answer.
                  if (const std::shared_ptr<Session*> self = session.lock())
                      (*self)->answerLater(callId, member, value, fault);
              });
        // The session keeps only a weak reference, so it does not extend the life of the answer:
        // if the member lets go of it, it is really destroyed.
        if (const std::shared_ptr<Session*> self = m_session.lock())
            (*self)->m_deferredAnswer = answer;
        return answer;
    }

private:
    std::weak_ptr<Session*> m_session;
    quint32 m_callId;
    QString m_member;
};

Session::Session(RootFactory rootFactory)
    : m_rootFactory(std::move(rootFactory))
{
}

// An empty result means two things: with `error` untouched, wait for more bytes; with `error` set,
// close. The length is checked before the body is awaited, so an oversized frame is reported from
// its header.
std::optional<QByteArray> Session::nextFrame(QString& error)
{
    if (m_input.size() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_input.constData());
    if (length > wire::kMaxFrameSize) {
        error = QStringLiteral("frame of %1 bytes exceeds the limit of %2").arg(length).arg(wire::kMaxFrameSize);
        return std::nullopt;
    }
    if (m_input.size() - 4 < qsizetype(length))
        return std::nullopt;
    QByteArray payload = m_input.mid(4, qsizetype(length));
    m_input.remove(0, 4 + qsizetype(length));
    return payload;
}

// If the header declares 100 bytes and 30 have arrived, this gives 100; once all 100 are in, it
// gives 0. The size limit is not applied here, so the number may exceed it.
quint32 Session::partialFrameLength() const
{
    if (m_input.size() < 4)
        return 0;
    const quint32 length = qFromBigEndian<quint32>(m_input.constData());
    return m_input.size() - 4 < qsizetype(length) ? length : 0;
}

void Session::close()
{
    // Set before the objects go: if destroying one of them gives an answer, answerLater() finds
    // the session closed and drops it.
    m_closed = true;
    m_awaiting = false;
    m_objects.clear();
    // The reference is emptied before the call, so closing twice tells the answer only once. If it
    // no longer exists, lock() gives null and nothing is told.
    if (const DeferredAnswerPtr answer = std::exchange(m_deferredAnswer, {}).lock())
        answer->callerHasLeft();
}

bool Session::answer(const QByteArray& payload, QByteArray& reply, QString& error)
{
    reply.resize(0); // the caller's buffer keeps its room for the next reply
    try {
        switch (wire::peekType(payload)) {
        case wire::MessageType::Release:
            // An unknown id is ignored. Releasing id 0 drops the root object, and the next call to
            // id 0 has the factory make one again.
            m_objects.remove(wire::decodeRelease(payload).objectId);
            return true;
        case wire::MessageType::Invoke:
            invoke(payload, reply);
            return true;
        // Result, Fault and Pending are valid kinds, but they travel from host to client only.
        default:
            error = QStringLiteral("a client may only call and release");
            return false;
        }
    } catch (const wire::ProtocolError& e) {
        // These handlers deal with payloads that could not be read or answered and end the
        // connection. What a member throws is caught in invoke() and becomes a fault instead.
        error = e.what;
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("out of memory while reading a message");
    } catch (const std::exception& e) {
        error = QStringLiteral("cannot handle a message: %1").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        error = QStringLiteral("cannot handle a message");
    }
    return false;
}

void Session::invoke(const QByteArray& payload, QByteArray& out)
{
    wire::ObjectCodec codec;
    codec.toId = [this](const DispatchPtr& object, QString& typeName) -> quint32 {
        const quint32 id = m_nextId++;
        m_objects.insert(id, object);
        typeName = object->typeName();
        return id;
    };
    // Object arguments can name only what this session has handed out. An unknown id gives null
    // here, which readVariant turns into a ProtocolError.
    codec.fromId = [this](quint32 id, const QString&) -> DispatchPtr { return m_objects.value(id); };

    wire::InvokeMessage call;
    try {
        call = wire::decodeInvoke(payload, codec);
    } catch (const wire::CallRefused& refused) {
        appendFault(out, refused.callId, refused.number, refused.description, {});
        return;
    }

    // Every failure of the call becomes its fault: nothing a member throws may end the host.
    const QString member = call.member.display();
    std::optional<Error> failure;
    Variant value;
    Deferrable deferrable(*this, call.callId, member);
    // The previous id is saved because a member may cause another call to be served before it
    // returns. If call 6 runs inside call 5, m_serving is 6 for that time and then 5 again.
    const std::optional<quint32> outer = std::exchange(m_serving, call.callId);
    try {
        DispatchPtr target = m_objects.value(call.objectId);
        // The root is made on the first call to id 0 and then kept. Other ids start at 1, so none
        // collides with it. If the factory gives null, the call fails below and the next one tries
        // again.
        if (!target && call.objectId == wire::kRootObjectId) {
            target = m_rootFactory();
            m_objects.insert(wire::kRootObjectId, target);
        }
        if (!target)
            throw Error(err::ObjectRequired,
                QStringLiteral("Object required: object %1 was released or never existed").arg(call.objectId));
        value = target->invoke(call.member, call.kind, call.args);
    } catch (const Error& e) {
        failure = e;
    } catch (const std::bad_alloc&) {
        failure = Error(err::OutOfMemory, QStringLiteral("Out of memory while answering %1").arg(member));
    } catch (const std::exception& e) {
        failure = Error(err::AutomationError,
            QStringLiteral("Automation error in %1: %2").arg(member, QString::fromLocal8Bit(e.what())));
    } catch (...) {
        failure = Error(err::AutomationError, QStringLiteral("Automation error in %1").arg(member));
    }
    // Reached on failure too, since every exception above is caught. Left unrestored, a late
    // answer would be mistaken for an early one.
    m_serving = outer;
    // The member may have run while the connection closed. `out` then stays empty and there is
    // nothing to send.
    if (m_closed)
        return;

    if (deferrable.deferred()) {
        // Whatever the member returned or threw is not the answer. It gave the answer already (or dropped
        // it) before it returned, or it gives it later: until then the caller hears that it must wait.
        if (std::optional<QByteArray> early = std::exchange(m_earlyReply, std::nullopt)) {
            out += *early;
            return;
        }
        // Set only here and cleared by answerLater() or close(), so a call answered early never
        // puts the session into waiting.
        m_awaiting = true;
        wire::appendPendingFrame(out, { call.callId });
        return;
    }
    if (!failure)
        appendResult(out, call.callId, member, value);
    else
        appendFault(out, call.callId, failure->number(), failure->description(), failure->source());
}

void Session::appendResult(QByteArray& out, quint32 callId, const QString& member, const Variant& value)
{
    // Objects that the reply hands out; taken back when the reply cannot be sent after all.
    QList<quint32> handedOut;
    wire::ObjectCodec codec;
    codec.toId = [this, &handedOut](const DispatchPtr& object, QString& typeName) -> quint32 {
        const quint32 id = m_nextId++;
        m_objects.insert(id, object);
        handedOut << id;
        typeName = object->typeName();
        return id;
    };
    codec.fromId = [this](quint32 id, const QString&) -> DispatchPtr { return m_objects.value(id); };

    std::optional<Error> failure;
    try {
        const qsizetype start = out.size();
        const qsizetype size = wire::appendResultFrame(out, { callId, value }, codec);
        // The four length bytes count against the budget: with 1000 bytes allowed, a payload of
        // 996 fits and one of 997 does not.
        const qsizetype budget = m_replyBudget ? m_replyBudget() : qsizetype(wire::kMaxFrameSize);
        if (size <= qsizetype(wire::kMaxFrameSize) && size + 4 <= budget)
            return;
        // The whole frame is taken back before a fault is written, so the caller gets one reply to
        // the call, never two.
        out.truncate(start);
        if (size > qsizetype(wire::kMaxFrameSize)) {
            // Too big for one message: the caller learns so, and asks for less (the listings come in pages).
            failure = Error(err::OutOfMemory,
                QStringLiteral("The answer to %1 is %2 bytes, more than the %3 bytes one message may carry")
                    .arg(member)
                    .arg(size)
                    .arg(wire::kMaxFrameSize));
        } else {
            failure = Error(err::OutOfMemory,
                QStringLiteral("The answer to %1 is %2 bytes, and the host holds as many answers as it may for "
                               "clients that have not taken theirs: ask again later")
                    .arg(member)
                    .arg(size));
        }
    } catch (const Error& e) {
        failure = e;
    } catch (const std::bad_alloc&) {
        failure = Error(err::OutOfMemory, QStringLiteral("Out of memory while answering %1").arg(member));
    } catch (const std::exception& e) {
        failure = Error(err::AutomationError,
            QStringLiteral("Automation error in %1: %2").arg(member, QString::fromLocal8Bit(e.what())));
    }
    // The client never saw these ids and so could never release them; left in, the objects would
    // stay until the session ends.
    for (quint32 id : handedOut)
        m_objects.remove(id);
    // Every path to this line has set `failure`: a result that fits returns earlier, and each
    // handler fills it.
    appendFault(out, callId, failure->number(), failure->description(), failure->source());
}

// Exactly one outcome is used: the value if there is one, otherwise `fault`, which must then not
// be null.
void Session::answerLater(
    quint32 callId, const QString& member, const std::optional<Variant>& value, const Error* fault)
{
    if (m_closed)
        return; // the client left: the answer goes nowhere
    // This may run from a DeferredAnswer's destructor: nothing may be thrown past it.
    QByteArray reply;
    try {
        if (value)
            appendResult(reply, callId, member, *value);
        else
            appendFault(reply, callId, fault->number(), fault->description(), fault->source());
    } catch (...) {
        // Drops whatever the failed attempt wrote, so that the reply holds the fault alone.
        reply.clear();
        appendFault(
            reply, callId, err::OutOfMemory, QStringLiteral("Out of memory while answering %1").arg(member), {});
    }
    // The member answered before returning. The reply is kept for invoke(), which sends it in
    // place of Pending; sent from here, it would be followed by a Pending that nothing ends.
    if (m_serving == callId) {
        m_earlyReply = std::move(reply);
        return;
    }
    // Cleared before the function is called, so that code run from it already sees the session
    // ready for the next frame.
    m_awaiting = false;
    if (m_lateReply)
        m_lateReply(reply);
}

} // namespace velmora::automation
