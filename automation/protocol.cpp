/*
 * Turns call messages into bytes and back. To send, an encode function writes a payload that
 * begins with its message kind, and frame() puts a four-byte length before it. To receive,
 * takeFrames() cuts complete payloads from the buffer, peekType() tells which decode function
 * fits, and that function reads the fields in the order they were written and refuses leftovers.
 * Objects travel as ids, which an ObjectCodec translates at each end. Malformed bytes raise
 * ProtocolError, while a call with too many arguments raises CallRefused.
 */
#include "protocol.h"

#include <QIODevice>
#include <QtEndian>

namespace velmora::automation::wire {

namespace {

struct Writer : QDataStream
{
    explicit Writer(QByteArray* out)
        : QDataStream(out, QIODevice::WriteOnly)
    {
        // The layout of streamed types such as QString depends on the stream version, so Writer
        // and Reader must set the same one before any field passes.
        setVersion(kStreamVersion);
    }
};

void writeVariant(QDataStream& s, const Variant& v, const ObjectCodec& codec)
{
    // readVariant() chooses its branch by this byte. A new type needs a case in both functions,
    // with the same field widths.
    s << quint8(v.type());
    switch (v.type()) {
    case Variant::Type::Empty:
        break;
    case Variant::Type::Bool:
        s << v.toBool();
        break;
    case Variant::Type::Int16:
        s << v.toInt16();
        break;
    case Variant::Type::Int32:
        s << v.toInt();
        break;
    case Variant::Type::Double:
        s << v.toDouble();
        break;
    case Variant::Type::Date:
        s << v.toDate();
        break;
    case Variant::Type::String:
        s << v.toString();
        break;
    case Variant::Type::Object: {
        const DispatchPtr object = v.toObject();
        if (!object) {
            // Null is sent as this single byte, so the codec is not asked for an id.
            s << quint8(0);
            break;
        }
        s << quint8(1);
        QString typeName;
        // toId() also fills typeName, so it has to run before the line that streams both.
        const quint32 id = codec.toId(object, typeName);
        s << id << typeName;
        break;
    }
    }
}

// QDataStream does not throw on a short read; it sets a status that stays set. One check after a
// chain of reads therefore covers them all, but it must come before a value is used to steer
// further reading.
void check(QDataStream& s, const char* what)
{
    if (s.status() != QDataStream::Ok)
        throw ProtocolError { QStringLiteral("truncated or malformed %1").arg(QLatin1String(what)) };
}

Variant readVariant(QDataStream& s, const ObjectCodec& codec)
{
    quint8 type = 0;
    s >> type;
    check(s, "value");
    switch (static_cast<Variant::Type>(type)) {
    case Variant::Type::Empty:
        return {};
    case Variant::Type::Bool: {
        bool b = false;
        s >> b;
        check(s, "boolean");
        return Variant(b);
    }
    case Variant::Type::Int16: {
        qint16 i = 0;
        s >> i;
        check(s, "integer");
        return Variant(i);
    }
    case Variant::Type::Int32: {
        qint32 i = 0;
        s >> i;
        check(s, "long");
        return Variant(i);
    }
    case Variant::Type::Double: {
        double d = 0;
        s >> d;
        check(s, "double");
        return Variant(d);
    }
    case Variant::Type::Date: {
        double d = 0;
        s >> d;
        check(s, "date");
        return Variant::fromDate(d);
    }
    case Variant::Type::String: {
        QString text;
        s >> text;
        check(s, "string");
        return Variant(text);
    }
    case Variant::Type::Object: {
        quint8 present = 0;
        s >> present;
        check(s, "object");
        if (!present)
            return Variant(DispatchPtr());
        quint32 id = 0;
        QString typeName;
        s >> id >> typeName;
        check(s, "object reference");
        DispatchPtr object = codec.fromId(id, typeName);
        // Null references have already returned above, so a null from the codec is treated as an
        // id it does not know.
        if (!object)
            throw ProtocolError { QStringLiteral("unknown object id %1").arg(id) };
        return Variant(std::move(object));
    }
    }
    // A type byte that matches no case leaves the switch and ends here.
    throw ProtocolError { QStringLiteral("unknown value kind %1").arg(type) };
}

void writeArgs(QDataStream& s, const VariantList& args, const ObjectCodec& codec)
{
    s << quint32(args.size());
    for (const Variant& v : args)
        writeVariant(s, v, codec);
}

VariantList readArgs(QDataStream& s, const ObjectCodec& codec, quint32 callId)
{
    quint32 count = 0;
    s >> count;
    check(s, "argument count");
    // Each argument takes at least one byte; a larger count cannot be honest.
    if (count > quint32(s.device()->bytesAvailable()))
        throw ProtocolError { QStringLiteral("argument count %1 exceeds the frame").arg(count) };
    // Tested after the frame check, so the two faults stay apart: a count of 1000 with 10 bytes
    // left is a malformed message, while a count the frame could hold but above kMaxArguments
    // refuses just this call. The exception carries callId to say which one.
    if (count > kMaxArguments)
        throw CallRefused { callId, err::WrongArgumentCount,
            QStringLiteral("Wrong number of arguments: a call may pass at most %1, this one passes %2")
                .arg(kMaxArguments)
                .arg(count) };
    VariantList args;
    // Both limits have been applied by now, so a received count cannot force a huge allocation.
    args.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i)
        args.append(readVariant(s, codec));
    return args;
}

struct Reader : QDataStream
{
    Reader(const QByteArray& payload, MessageType expected)
        : QDataStream(payload)
    {
        setVersion(kStreamVersion);
        quint8 type = 0;
        *this >> type;
        // Consumes the kind byte, so the decode functions start at the first field after it.
        if (status() != QDataStream::Ok || type != quint8(expected))
            throw ProtocolError { QStringLiteral("unexpected message kind %1").arg(type) };
    }
};

void finish(QDataStream& s)
{
    check(s, "message");
    // Leftover bytes mean that the two ends disagree about the layout, so the values read so far
    // are not returned either.
    if (!s.atEnd())
        throw ProtocolError { QStringLiteral("trailing bytes after message") };
}

} // namespace

QByteArray encodeInvoke(const InvokeMessage& m, const ObjectCodec& codec)
{
    QByteArray out;
    Writer s(&out);
    // decodeInvoke() must read these fields in the same order and widths, since nothing in the
    // payload names them.
    s << quint8(MessageType::Invoke) << m.callId << m.objectId << m.member.name << m.member.dispId << quint8(m.kind);
    writeArgs(s, m.args, codec);
    return out;
}

QByteArray encodeResult(const ResultMessage& m, const ObjectCodec& codec)
{
    QByteArray out;
    Writer s(&out);
    s << quint8(MessageType::Result) << m.callId;
    writeVariant(s, m.value, codec);
    return out;
}

QByteArray encodeFault(const FaultMessage& m)
{
    QByteArray out;
    Writer s(&out);
    s << quint8(MessageType::Fault) << m.callId << m.number << m.description << m.source;
    return out;
}

QByteArray encodeRelease(const ReleaseMessage& m)
{
    QByteArray out;
    Writer s(&out);
    s << quint8(MessageType::Release) << m.objectId;
    return out;
}

QByteArray encodePending(const PendingMessage& m)
{
    QByteArray out;
    Writer s(&out);
    s << quint8(MessageType::Pending) << m.callId;
    return out;
}

MessageType peekType(const QByteArray& payload)
{
    if (payload.isEmpty())
        throw ProtocolError { QStringLiteral("empty message") };
    const auto type = quint8(payload.at(0));
    // Takes Invoke and Pending as the lowest and highest kinds; a kind added outside that range
    // would be refused here.
    if (type < quint8(MessageType::Invoke) || type > quint8(MessageType::Pending))
        throw ProtocolError { QStringLiteral("unknown message kind %1").arg(type) };
    return static_cast<MessageType>(type);
}

InvokeMessage decodeInvoke(const QByteArray& payload, const ObjectCodec& codec)
{
    Reader s(payload, MessageType::Invoke);
    InvokeMessage m;
    quint8 kind = 0;
    s >> m.callId >> m.objectId >> m.member.name >> m.member.dispId >> kind;
    check(s, "call header");
    // The valid kinds are separate bits, so a range test from 1 to 8 would let 3 or 5 through. The
    // check comes before the cast so that m.kind holds a known kind.
    if (kind != 1 && kind != 2 && kind != 4 && kind != 8)
        throw ProtocolError { QStringLiteral("unknown call kind %1").arg(kind) };
    m.kind = static_cast<InvokeKind>(kind);
    m.args = readArgs(s, codec, m.callId);
    finish(s);
    return m;
}

ResultMessage decodeResult(const QByteArray& payload, const ObjectCodec& codec)
{
    Reader s(payload, MessageType::Result);
    ResultMessage m;
    s >> m.callId;
    // Checked here so that a short header is reported as such and not as a bad value.
    check(s, "result header");
    m.value = readVariant(s, codec);
    finish(s);
    return m;
}

FaultMessage decodeFault(const QByteArray& payload)
{
    Reader s(payload, MessageType::Fault);
    FaultMessage m;
    s >> m.callId >> m.number >> m.description >> m.source;
    // No field decides how the next is read, so the status check inside finish() is enough for the
    // whole chain.
    finish(s);
    return m;
}

ReleaseMessage decodeRelease(const QByteArray& payload)
{
    Reader s(payload, MessageType::Release);
    ReleaseMessage m;
    s >> m.objectId;
    finish(s);
    return m;
}

PendingMessage decodePending(const QByteArray& payload)
{
    Reader s(payload, MessageType::Pending);
    PendingMessage m;
    s >> m.callId;
    finish(s);
    return m;
}

// Takes out the complete frames and leaves an unfinished one in the buffer for the next call. With
// a 10-byte frame followed by 6 bytes of another whose length says 5, pos becomes 14, only 2 of
// the 5 bytes are there, and those 6 bytes stay.
QList<QByteArray> takeFrames(QByteArray& buffer)
{
    QList<QByteArray> frames;
    qsizetype pos = 0;
    while (buffer.size() - pos >= 4) {
        const quint32 length = qFromBigEndian<quint32>(buffer.constData() + pos);
        // Tested as soon as the length is known, so the buffer does not have to grow toward an
        // oversized frame first.
        if (length > kMaxFrameSize)
            throw ProtocolError {
                QStringLiteral("frame of %1 bytes exceeds the limit of %2").arg(length).arg(kMaxFrameSize)
            };
        if (buffer.size() - pos - 4 < qsizetype(length))
            break;
        // A length of 0 gives an empty payload, which peekType() refuses.
        frames.append(buffer.mid(pos + 4, qsizetype(length)));
        pos += 4 + qsizetype(length);
    }
    // Removed once after the loop, so the remaining bytes are moved only once however many frames
    // were taken.
    buffer.remove(0, pos);
    return frames;
}

QByteArray frame(const QByteArray& payload)
{
    // The same limit as in takeFrames(), applied before sending: the sender gets an Error instead
    // of the receiver a ProtocolError.
    if (quint32(payload.size()) > kMaxFrameSize)
        throw Error(
            err::OutOfMemory, QStringLiteral("Message of %1 bytes exceeds the transport limit").arg(payload.size()));
    // Can stay uninitialized because the next line writes all four bytes; a payload of 300 bytes
    // gets 00 00 01 2C.
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), out.data());
    out.append(payload);
    return out;
}

} // namespace velmora::automation::wire
