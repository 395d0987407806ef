#pragma once

#include "dispatch.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velmora::automation {

class DeferredAnswer;
class Error;

// One connection as the host sees it, without the socket: the bytes received and not yet answered, the
// objects handed to the client, and the path from a received frame to the reply that goes back. The
// endpoint feeds it what the socket delivers and sends what it answers; the fuzz target drives the very
// same path without a socket.
//
// Whatever arrives, answer() either returns the reply or reports that the connection must close; no
// exception leaves it, and no reply it returns exceeds the frame limit.
//
// A member may take over its call's answer (deferredanswer.h): answer() then gives a Pending reply, the
// session awaits that answer, and the frames after it wait in the input until the member answers. The
// answer, framed like any other reply, goes to the late-reply function; an answer given after close()
// goes nowhere.
class Session
{
public:
    using RootFactory = std::function<DispatchPtr()>;
    using LateReply = std::function<void(const QByteArray& reply)>;

    explicit Session(RootFactory rootFactory);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Where the framed answer to a deferred call goes once its member gives it (or drops it).
    void setLateReply(LateReply lateReply) { m_lateReply = std::move(lateReply); }
    // How many bytes a reply may take beside what the host already holds for its clients; a result past
    // it becomes a fault (Error 7) that asks the caller to try again. Without it, only the frame limit.
    void setReplyBudget(std::function<qsizetype()> budget) { m_replyBudget = std::move(budget); }
    // Set from a deferred call's Pending reply until its answer is given: no frame may be answered meanwhile.
    bool awaitingAnswer() const { return m_awaiting; }

    // Received bytes; frames are taken from the front by nextFrame().
    QByteArray& input() { return m_input; }
    const QByteArray& input() const { return m_input; }
    // The next complete frame's payload, taken out of the input. Empty when the input holds no complete
    // frame; `error` is set when the frame at the front is malformed (the connection must close).
    std::optional<QByteArray> nextFrame(QString& error);
    // The declared length of the frame at the front of the input that has not fully arrived; 0 when the
    // input does not hold the start of one.
    quint32 partialFrameLength() const;

    // Handles one payload and gives the framed reply to send (empty for a release). Returns false, with
    // `error` set, when the payload breaks the protocol and the connection must close.
    bool answer(const QByteArray& payload, QByteArray& reply, QString& error);

    // Set when the connection is gone; a call still running for it then answers no one.
    void close();
    bool isClosed() const { return m_closed; }
    qsizetype objectCount() const { return m_objects.size(); }

private:
    class Deferrable;
    // Appends the framed reply to `out`.
    void invoke(const QByteArray& payload, QByteArray& out);
    // Appends the framed result of a call, or its fault when the result cannot go in one message.
    void appendResult(QByteArray& out, quint32 callId, const QString& member, const Variant& value);
    void answerLater(quint32 callId, const QString& member, const std::optional<Variant>& value, const Error* fault);

    RootFactory m_rootFactory;
    LateReply m_lateReply;
    std::function<qsizetype()> m_replyBudget;
    QByteArray m_input;
    QHash<quint32, DispatchPtr> m_objects;
    quint32 m_nextId = 1;
    bool m_closed = false;
    bool m_awaiting = false;
    // The call being served, and its answer when the member gave it before it returned.
    std::optional<quint32> m_serving;
    std::optional<QByteArray> m_earlyReply;
    // The answer of the call awaited, told when the connection closes before it is given.
    std::weak_ptr<DeferredAnswer> m_deferredAnswer;
    // Lets an answer given later find the session, or learn that it is gone.
    std::shared_ptr<Session*> m_self = std::make_shared<Session*>(this);
};

} // namespace velmora::automation
