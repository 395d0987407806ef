/*
 * Turns call, result, fault, release and pending messages into bytes and back. A frame is a
 * four-byte length and a payload whose first byte is the message kind. Writer appends fields to
 * the caller's buffer, while Reader walks a view of a payload and keeps a failure flag that
 * check() and finish() turn into ProtocolError. Each decode function must read its fields in the
 * order in which the matching write function put them. Values and arguments pass through
 * writeVariant and readVariant, where an ObjectCodec swaps objects for ids.
 */
#include "protocol.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace velmora::automation::wire {

namespace {

// The payload is the byte layout of a big-endian QDataStream of kStreamVersion, written and read here
// directly into and out of the caller's buffer: no stream, no device, no copy of the frame per call.
// Integers big-endian; a bool one byte; a double its IEEE bits, big-endian; a string its length in bytes
// as a quint32 (0xFFFFFFFF for a null string) and then its UTF-16 code units, big-endian.
class Writer
{
public:
    explicit Writer(QByteArray& out)
        : m_out(out)
    {
    }
    Writer& u8(quint8 v)
    {
        m_out.append(char(v));
        return *this;
    }
    // Converts through a small stack array, so the bytes come out the same whatever the byte order
    // of the machine. The width of T is the width on the wire, hence the named wrappers that fix
    // it.
    template <class T> Writer& big(T v)
    {
        char bytes[sizeof(T)];
        qToBigEndian<T>(v, bytes);
        m_out.append(bytes, qsizetype(sizeof(T)));
        return *this;
    }
    Writer& u32(quint32 v) { return big<quint32>(v); }
    Writer& i32(qint32 v) { return big<qint32>(v); }
    Writer& i16(qint16 v) { return big<qint16>(v); }
    Writer& f64(double v)
    {
        // Copies the bits instead of converting the number, so negative zero and NaN patterns
        // survive. 1.0 goes out as 3F F0 and six zero bytes.
        quint64 bits = 0;
        static_assert(sizeof(bits) == sizeof(v));
        std::memcpy(&bits, &v, sizeof(v));
        return big<quint64>(bits);
    }
    Writer& text(const QString& v)
    {
        // Null and empty strings stay distinct: null is the marker alone, empty is a length of 0.
        // "ab" becomes 00 00 00 04, then 00 61 00 62.
        if (v.isNull())
            return u32(0xFFFFFFFFu);
        u32(quint32(v.size()) * 2u);
        const qsizetype at = m_out.size();
        m_out.resize(at + v.size() * 2);
        // The target address is taken only after resize(), which may move the buffer; that is why
        // the old end is kept as an offset.
        qToBigEndian<char16_t>(v.utf16(), v.size(), m_out.data() + at);
        return *this;
    }

private:
    QByteArray& m_out;
};

// Reads as a QDataStream does: past the end it gives zeros and remembers, and check() then throws.
class Reader
{
public:
    Reader(QByteArrayView payload, MessageType expected)
        : m_data(payload)
    {
        // An empty payload sets m_bad and yields kind 0, so it is refused here, before a decode
        // function reads any field.
        const quint8 type = u8();
        if (m_bad || type != quint8(expected))
            throw ProtocolError { QStringLiteral("unexpected message kind %1").arg(type) };
    }
    quint8 u8()
    {
        if (!take(1))
            return 0;
        return quint8(m_data[m_pos - 1]);
    }
    template <class T> T big()
    {
        // take() has already moved m_pos past the value, so the value begins sizeof(T) bytes
        // before it.
        if (!take(qsizetype(sizeof(T))))
            return T(0);
        return qFromBigEndian<T>(m_data.data() + m_pos - qsizetype(sizeof(T)));
    }
    quint32 u32() { return big<quint32>(); }
    qint32 i32() { return big<qint32>(); }
    qint16 i16() { return big<qint16>(); }
    bool boolean() { return u8() != 0; }
    double f64()
    {
        const quint64 bits = big<quint64>();
        double v = 0;
        std::memcpy(&v, &bits, sizeof(v));
        return v;
    }
    QString text()
    {
        const quint32 bytes = u32();
        // A failed length read gives 0, which would otherwise pass for a genuine empty string.
        if (m_bad)
            return {};
        if (bytes == 0xFFFFFFFFu)
            return {};
        if (bytes == 0)
            return QString(QLatin1StringView("")); // empty, not null, as a stream reads it
        // The length counts bytes, so an odd one cannot hold whole UTF-16 units. Comparing it with
        // what is left before allocating keeps a short payload that declares gigabytes from
        // reserving them.
        if ((bytes & 1u) != 0 || qsizetype(bytes) > remaining()) {
            m_bad = true;
            return {};
        }
        QString v(qsizetype(bytes / 2), Qt::Uninitialized);
        qFromBigEndian<char16_t>(m_data.data() + m_pos, v.size(), v.data());
        m_pos += qsizetype(bytes);
        return v;
    }
    qsizetype remaining() const { return m_data.size() - m_pos; }
    // The failure flag is never reset, so a run of reads can be followed by one check(). Call it
    // before acting on a value, since a failed read looks like an ordinary zero.
    void check(const char* what) const
    {
        if (m_bad)
            throw ProtocolError { QStringLiteral("truncated or malformed %1").arg(QLatin1String(what)) };
    }
    void finish() const
    {
        // Must come before the test for trailing bytes: a failed take() moves m_pos to the end, so
        // remaining() would be 0 and a truncated message would look complete.
        check("message");
        if (remaining() != 0)
            throw ProtocolError { QStringLiteral("trailing bytes after message") };
    }

private:
    bool take(qsizetype n)
    {
        // One failure makes each later read fail too, even a read small enough to have fitted in
        // the bytes that were left.
        if (m_bad || remaining() < n) {
            m_bad = true;
            m_pos = m_data.size();
            return false;
        }
        m_pos += n;
        return true;
    }

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    bool m_bad = false;
};

// Writes a kind byte and then the value in the form of that kind. The byte is the enumerator's own
// number, so renumbering Variant::Type changes the wire format.
void writeVariant(Writer& s, const Variant& v, const ObjectCodec& codec)
{
    s.u8(quint8(v.type()));
    switch (v.type()) {
    case Variant::Type::Empty:
        break;
    case Variant::Type::Bool:
        s.u8(v.toBool() ? 1 : 0);
        break;
    case Variant::Type::Int16:
        s.i16(v.toInt16());
        break;
    case Variant::Type::Int32:
        s.i32(v.toInt());
        break;
    case Variant::Type::Double:
        s.f64(v.toDouble());
        break;
    case Variant::Type::Date:
        s.f64(v.toDate());
        break;
    case Variant::Type::String:
        s.text(v.toString());
        break;
    case Variant::Type::Object: {
        const DispatchPtr object = v.toObject();
        if (!object) {
            // A null object is a single 0 after the kind byte, with no id, so that it reads back
            // as a null object and not as an unknown id.
            s.u8(0);
            break;
        }
        s.u8(1);
        QString typeName;
        // toId both returns the id and fills typeName, so it runs before either is written. It may
        // have side effects: the session's codec registers the object under a new id on every
        // call.
        const quint32 id = codec.toId(object, typeName);
        s.u32(id).text(typeName);
        break;
    }
    }
}

Variant readVariant(Reader& s, const ObjectCodec& codec)
{
    const quint8 type = s.u8();
    // Checked before the switch, because the 0 of a failed read must not be taken for a kind.
    s.check("value");
    switch (static_cast<Variant::Type>(type)) {
    case Variant::Type::Empty:
        return {};
    case Variant::Type::Bool: {
        const bool b = s.boolean();
        s.check("boolean");
        return Variant(b);
    }
    case Variant::Type::Int16: {
        const qint16 i = s.i16();
        s.check("integer");
        return Variant(i);
    }
    case Variant::Type::Int32: {
        const qint32 i = s.i32();
        s.check("long");
        return Variant(i);
    }
    case Variant::Type::Double: {
        const double d = s.f64();
        s.check("double");
        return Variant(d);
    }
    case Variant::Type::Date: {
        const double d = s.f64();
        s.check("date");
        return Variant::fromDate(d);
    }
    case Variant::Type::String: {
        QString text = s.text();
        s.check("string");
        return Variant(std::move(text));
    }
    case Variant::Type::Object: {
        const quint8 present = s.u8();
        s.check("object");
        if (!present)
            return Variant(DispatchPtr());
        const quint32 id = s.u32();
        const QString typeName = s.text();
        s.check("object reference");
        // A present object that the codec cannot resolve is an error. It never turns into a null
        // argument, which would be a different call.
        DispatchPtr object = codec.fromId(id, typeName);
        if (!object)
            throw ProtocolError { QStringLiteral("unknown object id %1").arg(id) };
        return Variant(std::move(object));
    }
    }
    // Reached only when the kind byte matches none of the cases above, since each of them returns
    // or throws.
    throw ProtocolError { QStringLiteral("unknown value kind %1").arg(type) };
}

void writeArgs(Writer& s, const VariantList& args, const ObjectCodec& codec)
{
    // The count is not held to kMaxArguments here; the reading side refuses a longer list.
    s.u32(quint32(args.size()));
    for (const Variant& v : args)
        writeVariant(s, v, codec);
}

VariantList readArgs(Reader& s, const ObjectCodec& codec, quint32 callId)
{
    const quint32 count = s.u32();
    s.check("argument count");
    // Each argument takes at least one byte; a larger count cannot be honest.
    if (count > quint32(s.remaining()))
        throw ProtocolError { QStringLiteral("argument count %1 exceeds the frame").arg(count) };
    // Tested after the frame check, so the two failures differ: a count of 65 with 65 or more
    // bytes left refuses just this call, while 65 with 10 bytes left is a malformed payload.
    if (count > kMaxArguments)
        throw CallRefused { callId, err::WrongArgumentCount,
            QStringLiteral("Wrong number of arguments: a call may pass at most %1, this one passes %2")
                .arg(kMaxArguments)
                .arg(count) };
    VariantList args;
    if (count == 0)
        return args;
    // By now count is at most kMaxArguments, so the sender cannot make this reservation large.
    args.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i)
        args.append(readVariant(s, codec));
    return args;
}

// Appends one frame to `out`: its length, then what `write` puts after it. Returns the payload's size,
// which the caller holds to kMaxFrameSize.
template <class Write> qsizetype appendFrame(QByteArray& out, Write&& write)
{
    // Kept as an offset because appending may reallocate. Whatever `out` held before this point is
    // left alone, so several frames can share one buffer.
    const qsizetype start = out.size();
    out.append(4, '\0');
    try {
        Writer s(out);
        write(s);
    } catch (...) {
        // Removes the length field and the half-written payload, so a codec that throws leaves
        // `out` as it was.
        out.truncate(start);
        throw;
    }
    const qsizetype payload = out.size() - start - 4;
    // Fills in the length now that it is known. A release has a payload of 5 bytes, so the field
    // reads 00 00 00 05, the buffer grows by 9 and 5 is returned. The clamp keeps the cast from
    // wrapping to a small, plausible length.
    qToBigEndian<quint32>(quint32(std::min<qsizetype>(payload, 0xFFFFFFFF)), out.data() + start);
    return payload;
}

void writeInvoke(Writer& s, const InvokeMessage& m, const ObjectCodec& codec)
{
    s.u8(quint8(MessageType::Invoke)).u32(m.callId).u32(m.objectId).text(m.member.name).i32(m.member.dispId);
    s.u8(quint8(m.kind));
    writeArgs(s, m.args, codec);
}

void writeResult(Writer& s, const ResultMessage& m, const ObjectCodec& codec)
{
    s.u8(quint8(MessageType::Result)).u32(m.callId);
    writeVariant(s, m.value, codec);
}

void writeFault(Writer& s, const FaultMessage& m)
{
    s.u8(quint8(MessageType::Fault)).u32(m.callId).i32(m.number).text(m.description).text(m.source);
}

} // namespace

// Gives the bare payload without a length field; frame() adds one. appendInvokeFrame() does both
// steps in one buffer.
QByteArray encodeInvoke(const InvokeMessage& m, const ObjectCodec& codec)
{
    QByteArray out;
    Writer s(out);
    writeInvoke(s, m, codec);
    return out;
}

QByteArray encodeResult(const ResultMessage& m, const ObjectCodec& codec)
{
    QByteArray out;
    Writer s(out);
    writeResult(s, m, codec);
    return out;
}

QByteArray encodeFault(const FaultMessage& m)
{
    QByteArray out;
    Writer s(out);
    writeFault(s, m);
    return out;
}

QByteArray encodeRelease(const ReleaseMessage& m)
{
    QByteArray out;
    // The temporary Writer lives until the end of the full expression, so the chained calls may
    // use the reference it returns.
    Writer(out).u8(quint8(MessageType::Release)).u32(m.objectId);
    return out;
}

QByteArray encodePending(const PendingMessage& m)
{
    QByteArray out;
    Writer(out).u8(quint8(MessageType::Pending)).u32(m.callId);
    return out;
}

qsizetype appendInvokeFrame(QByteArray& out, const InvokeMessage& m, const ObjectCodec& codec)
{
    return appendFrame(out, [&](Writer& s) { writeInvoke(s, m, codec); });
}

qsizetype appendResultFrame(QByteArray& out, const ResultMessage& m, const ObjectCodec& codec)
{
    return appendFrame(out, [&](Writer& s) { writeResult(s, m, codec); });
}

qsizetype appendFaultFrame(QByteArray& out, const FaultMessage& m)
{
    return appendFrame(out, [&](Writer& s) { writeFault(s, m); });
}

qsizetype appendReleaseFrame(QByteArray& out, const ReleaseMessage& m)
{
    return appendFrame(out, [&](Writer& s) { s.u8(quint8(MessageType::Release)).u32(m.objectId); });
}

qsizetype appendPendingFrame(QByteArray& out, const PendingMessage& m)
{
    return appendFrame(out, [&](Writer& s) { s.u8(quint8(MessageType::Pending)).u32(m.callId); });
}

// Looks at the kind without consuming it, so the decode function chosen from it reads the same
// byte again. The range test relies on the enumerators running from Invoke to Pending without
// gaps.
MessageType peekType(QByteArrayView payload)
{
    if (payload.isEmpty())
        throw ProtocolError { QStringLiteral("empty message") };
    const auto type = quint8(payload.at(0));
    if (type < quint8(MessageType::Invoke) || type > quint8(MessageType::Pending))
        throw ProtocolError { QStringLiteral("unknown message kind %1").arg(type) };
    return static_cast<MessageType>(type);
}

InvokeMessage decodeInvoke(QByteArrayView payload, const ObjectCodec& codec)
{
    Reader s(payload, MessageType::Invoke);
    InvokeMessage m;
    // The id is read first so that a later refusal for too many arguments can still name the call
    // it answers.
    m.callId = s.u32();
    m.objectId = s.u32();
    m.member.name = s.text();
    m.member.dispId = s.i32();
    const quint8 kind = s.u8();
    s.check("call header");
    // Exactly one kind is accepted per call: 3, which would be 1 and 2 together, is refused. The
    // test also keeps the cast below within the listed values.
    if (kind != 1 && kind != 2 && kind != 4 && kind != 8)
        throw ProtocolError { QStringLiteral("unknown call kind %1").arg(kind) };
    m.kind = static_cast<InvokeKind>(kind);
    m.args = readArgs(s, codec, m.callId);
    // A CallRefused from readArgs leaves before this line, so the rest of a refused payload is
    // never examined.
    s.finish();
    return m;
}

ResultMessage decodeResult(QByteArrayView payload, const ObjectCodec& codec)
{
    Reader s(payload, MessageType::Result);
    ResultMessage m;
    m.callId = s.u32();
    s.check("result header");
    m.value = readVariant(s, codec);
    s.finish();
    return m;
}

FaultMessage decodeFault(QByteArrayView payload)
{
    Reader s(payload, MessageType::Fault);
    FaultMessage m;
    // The fields need no check between them: if one runs short, finish() throws and the partly
    // filled message is discarded.
    m.callId = s.u32();
    m.number = s.i32();
    m.description = s.text();
    m.source = s.text();
    s.finish();
    return m;
}

ReleaseMessage decodeRelease(QByteArrayView payload)
{
    Reader s(payload, MessageType::Release);
    ReleaseMessage m;
    m.objectId = s.u32();
    s.finish();
    return m;
}

PendingMessage decodePending(QByteArrayView payload)
{
    Reader s(payload, MessageType::Pending);
    PendingMessage m;
    m.callId = s.u32();
    s.finish();
    return m;
}

QList<QByteArray> takeFrames(QByteArray& buffer)
{
    QList<QByteArray> frames;
    qsizetype pos = 0;
    while (buffer.size() - pos >= 4) {
        const quint32 length = qFromBigEndian<quint32>(buffer.constData() + pos);
        // Judged from the header alone, so an oversized frame is refused as soon as its four
        // length bytes are in, without waiting for its body.
        if (length > kMaxFrameSize)
            throw ProtocolError {
                QStringLiteral("frame of %1 bytes exceeds the limit of %2").arg(length).arg(kMaxFrameSize)
            };
        if (buffer.size() - pos - 4 < qsizetype(length))
            break;
        frames.append(buffer.mid(pos + 4, qsizetype(length)));
        pos += 4 + qsizetype(length);
    }
    // Removes all the frames taken in one step and keeps the incomplete tail. With 14 bytes
    // holding a 9-byte frame and 5 bytes of the next, 9 go and 5 stay. A throw in the loop leaves
    // the buffer untouched.
    buffer.remove(0, pos);
    return frames;
}

// Copies the payload behind its length. A payload over the limit is a failure of the sending side,
// so it throws Error and not ProtocolError.
QByteArray frame(const QByteArray& payload)
{
    if (quint32(payload.size()) > kMaxFrameSize)
        throw Error(
            err::OutOfMemory, QStringLiteral("Message of %1 bytes exceeds the transport limit").arg(payload.size()));
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), out.data());
    out.append(payload);
    return out;
}

} // namespace velmora::automation::wire
