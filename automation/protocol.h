#pragma once

#include "dispatch.h"
#include "error.h"

#include <QByteArray>
#include <QDataStream>

#include <functional>
#include <optional>

namespace velmora::automation::wire {

// Frames: a 32-bit big-endian payload length, then a payload laid out as a QDataStream of a fixed stream
// version writes it (protocol.cpp writes and reads that layout itself).
inline constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_4;
inline constexpr quint32 kMaxFrameSize = 32u * 1024u * 1024u;
inline constexpr quint32 kRootObjectId = 0;
// No member takes more than a handful of arguments; a call with more is refused before its arguments
// are read, so that a frame of millions of one-byte values cannot make the host build millions of values.
inline constexpr quint32 kMaxArguments = 64;

// Pending goes from the host to a caller whose answer the host gives later (deferredanswer.h): the caller then
// keeps its events flowing at once, since the host is probably waiting on it (for the clipboard, say).
enum class MessageType : quint8 { Invoke = 1, Result = 2, Fault = 3, Release = 4, Pending = 5 };

struct InvokeMessage
{
    quint32 callId = 0;
    quint32 objectId = 0;
    Member member;
    InvokeKind kind = InvokeKind::Method;
    VariantList args;
};

struct ResultMessage
{
    quint32 callId = 0;
    Variant value;
};

struct FaultMessage
{
    quint32 callId = 0;
    qint32 number = 0;
    QString description;
    QString source;
};

struct ReleaseMessage
{
    quint32 objectId = 0;
};

struct PendingMessage
{
    quint32 callId = 0;
};

// Objects travel as ids; each side says how its own objects become ids and how ids it receives
// become objects. An unknown id is a protocol fault.
struct ObjectCodec
{
    std::function<quint32(const DispatchPtr&, QString& typeName)> toId;
    std::function<DispatchPtr(quint32 id, const QString& typeName)> fromId;
};

QByteArray encodeInvoke(const InvokeMessage& m, const ObjectCodec& codec);
QByteArray encodeResult(const ResultMessage& m, const ObjectCodec& codec);
QByteArray encodeFault(const FaultMessage& m);
QByteArray encodeRelease(const ReleaseMessage& m);
QByteArray encodePending(const PendingMessage& m);

// The same messages appended to `out` as whole frames (length and payload), so that a connection can keep
// one buffer for what it sends instead of making a message and then a frame of it. Each returns the
// payload's size: one past kMaxFrameSize must not be sent (the caller takes it back out).
qsizetype appendInvokeFrame(QByteArray& out, const InvokeMessage& m, const ObjectCodec& codec);
qsizetype appendResultFrame(QByteArray& out, const ResultMessage& m, const ObjectCodec& codec);
qsizetype appendFaultFrame(QByteArray& out, const FaultMessage& m);
qsizetype appendReleaseFrame(QByteArray& out, const ReleaseMessage& m);
qsizetype appendPendingFrame(QByteArray& out, const PendingMessage& m);

// Thrown by decode for any malformed payload; the connection that sent it is closed.
struct ProtocolError
{
    QString what;
};

// Thrown by decodeInvoke for a sound call header whose argument count passes kMaxArguments: the call
// is answered with this fault and the connection stays.
struct CallRefused
{
    quint32 callId = 0;
    qint32 number = 0;
    QString description;
};

// Payloads are read where they lie (a view into the connection's buffer will do).
MessageType peekType(QByteArrayView payload);
InvokeMessage decodeInvoke(QByteArrayView payload, const ObjectCodec& codec);
ResultMessage decodeResult(QByteArrayView payload, const ObjectCodec& codec);
FaultMessage decodeFault(QByteArrayView payload);
ReleaseMessage decodeRelease(QByteArrayView payload);
PendingMessage decodePending(QByteArrayView payload);

// Splits a byte stream into frames. Returns the complete payloads taken out of `buffer`;
// throws ProtocolError for a frame above the size cap.
QList<QByteArray> takeFrames(QByteArray& buffer);
QByteArray frame(const QByteArray& payload);

} // namespace velmora::automation::wire
