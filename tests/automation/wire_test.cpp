// The wire format is the byte layout of a big-endian QDataStream of a fixed version. The codec writes and
// reads that layout itself; these cases hold it to what a QDataStream writes, byte for byte, so that frames
// from clients and hosts built before it still mean the same.

#include "automation/error.h"
#include "automation/protocol.h"

#include <QDataStream>
#include <QIODevice>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora::automation;

namespace {

class Stub : public Dispatch
{
public:
    explicit Stub(quint32 id)
        : id(id)
    {
    }
    Variant invoke(const Member&, InvokeKind, const VariantList&) override { return {}; }
    QString typeName() const override { return QStringLiteral("Stub"); }
    quint32 id;
};

// Turns objects into ids and back for these tests. toId casts without a check, so each object
// passed through this codec must be a Stub; fromId ignores the type name and makes a new Stub, so
// a decoded object has the same id as the one sent but is a different instance.
wire::ObjectCodec stubCodec()
{
    wire::ObjectCodec codec;
    codec.toId = [](const DispatchPtr& object, QString& typeName) -> quint32 {
        typeName = object->typeName();
        return static_cast<Stub*>(object.get())->id;
    };
    codec.fromId = [](quint32 id, const QString&) -> DispatchPtr { return std::make_shared<Stub>(id); };
    return codec;
}

// What a QDataStream of the wire's version writes for a value.
void streamValue(QDataStream& s, const Variant& v)
{
    // The kind goes first as a single byte, and the payload that follows has no length of its own,
    // so its layout depends entirely on this byte.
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
    case Variant::Type::Object:
        // A null object is just the kind and a 0 byte. Any other object is the kind, a 1 byte, the
        // id and then the type name, the same two values that toId supplies.
        if (!v.toObject()) {
            s << quint8(0);
            break;
        }
        s << quint8(1) << static_cast<Stub*>(v.toObject().get())->id << v.toObject()->typeName();
        break;
    }
}

QByteArray streamed(const std::function<void(QDataStream&)>& write)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    // The version must be set before anything is written, because the encoding of some types
    // depends on it. Byte order is left at QDataStream's default, big-endian.
    s.setVersion(wire::kStreamVersion);
    write(s);
    return out;
}

QString withSurrogates()
{
    // The camera sign lies outside the 16-bit range, so in a QString it takes two code units. A
    // text length on the wire therefore counts UTF-16 bytes, not characters.
    return QString::fromUtf8("B\xC3\xA4r \xF0\x9F\x93\xB7 \xE2\x80\x94 \\\\srv\\share");
}

// The order matters: the truncation test drops the last three entries and takes the final one as
// its non-null object. Add new values before those three.
std::vector<Variant> values()
{
    // Edge values for each kind. The text of 70000 units takes 140000 bytes, more than a 16-bit
    // length can hold, and the last object id has its top bit set, so treating it as signed would
    // show.
    return { Variant(), Variant(true), Variant(false), Variant(qint16(-12345)), Variant(qint32(-2147483647 - 1)),
        Variant(qint32(2147483647)), Variant(3.25), Variant(-0.0), Variant(std::numeric_limits<double>::infinity()),
        Variant(std::numeric_limits<double>::denorm_min()), Variant::fromDate(45123.5), Variant(QString()),
        Variant(QStringLiteral("")), Variant(withSurrogates()), Variant(QString(70000, QChar(0x20AC))),
        Variant(DispatchPtr()), Variant(DispatchPtr(std::make_shared<Stub>(0xFEDCBA98u))) };
}

void expectSameValue(const Variant& got, const Variant& want)
{
    // An ASSERT leaves only this helper, not the calling test, which goes on to its next check.
    ASSERT_EQ(got.type(), want.type());
    switch (want.type()) {
    case Variant::Type::Double:
    case Variant::Type::Date:
        // -0.0 == 0.0 is true, so the comparison below would miss a lost sign. A NaN would fail
        // that comparison even when decoded correctly, so values() must not hold one.
        EXPECT_EQ(std::signbit(got.toDouble()), std::signbit(want.toDouble()));
        EXPECT_EQ(got.toDouble(), want.toDouble());
        break;
    case Variant::Type::String:
        EXPECT_EQ(got.toString(), want.toString());
        EXPECT_EQ(got.toString().isNull(), want.toString().isNull()) << "a null and an empty text differ on the wire";
        break;
    case Variant::Type::Object:
        // Stops here if just one side is null, since the ids below are read through both pointers.
        ASSERT_EQ(bool(got.toObject()), bool(want.toObject()));
        if (want.toObject()) {
            EXPECT_EQ(static_cast<Stub*>(got.toObject().get())->id, static_cast<Stub*>(want.toObject().get())->id);
        }
        break;
    default:
        // Empty, Bool and the integers are compared as text, which is enough once the kinds are
        // known to match.
        EXPECT_EQ(got.toString(), want.toString());
    }
}

} // namespace

TEST(Wire, EveryMessageIsTheBytesAStreamWrites)
{
    const wire::ObjectCodec codec = stubCodec();
    const std::vector<Variant> all = values();
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "value " << i);
        const Variant& v = all[i];
        // Gives each message its own call id, spread over several bytes so that a wrong byte order
        // shows: value 16 gets 126704, or 0x0001EEF0.
        const wire::ResultMessage result { quint32(i) * 7919u, v };
        const QByteArray want = streamed([&](QDataStream& s) {
            s << quint8(wire::MessageType::Result) << result.callId;
            streamValue(s, v);
        });
        EXPECT_EQ(wire::encodeResult(result, codec), want);
        // Starts from a buffer that already holds bytes, to show that the append keeps them and
        // adds the frame after them.
        QByteArray framed("tail of an earlier frame");
        wire::appendResultFrame(framed, result, codec);
        EXPECT_EQ(framed, QByteArray("tail of an earlier frame") + wire::frame(want));
        const wire::ResultMessage back = wire::decodeResult(want, codec);
        EXPECT_EQ(back.callId, result.callId);
        expectSameValue(back.value, v);
    }

    // Uses the largest call id and a negative dispId together with a name, and passes every sample
    // value as an argument, so a wrong size for one argument would shift all those after it.
    const wire::InvokeMessage call { 0xFFFFFFFFu, 42, Member::id(-4, withSurrogates()), InvokeKind::PropertyPutRef,
        VariantList(all.begin(), all.end()) };
    const QByteArray wantCall = streamed([&](QDataStream& s) {
        // The name comes before the dispId. The count is cast to quint32 because size() may be 64
        // bits wide and would then be streamed as eight bytes.
        s << quint8(wire::MessageType::Invoke) << call.callId << call.objectId << call.member.name << call.member.dispId
          << quint8(call.kind) << quint32(call.args.size());
        for (const Variant& v : call.args)
            streamValue(s, v);
    });
    EXPECT_EQ(wire::encodeInvoke(call, codec), wantCall);
    const wire::InvokeMessage backCall = wire::decodeInvoke(wantCall, codec);
    EXPECT_EQ(backCall.callId, call.callId);
    EXPECT_EQ(backCall.objectId, call.objectId);
    EXPECT_EQ(backCall.member.name, call.member.name);
    EXPECT_EQ(backCall.member.dispId, call.member.dispId);
    EXPECT_EQ(backCall.kind, call.kind);
    // Must hold before the loop below, which indexes both lists by the size of the sent one.
    ASSERT_EQ(backCall.args.size(), call.args.size());
    for (qsizetype i = 0; i < call.args.size(); ++i)
        expectSameValue(backCall.args[i], call.args[i]);
    const wire::InvokeMessage unnamed { 1, 0, Member::id(11), InvokeKind::PropertyGet, {} };
    // A member made from an id alone has a null name, not an empty one: QDataStream writes a null
    // QString as the length 0xFFFFFFFF and an empty one as 0.
    EXPECT_EQ(wire::encodeInvoke(unnamed, codec), streamed([&](QDataStream& s) {
        s << quint8(wire::MessageType::Invoke) << quint32(1) << quint32(0) << QString() << qint32(11)
          << quint8(InvokeKind::PropertyGet) << quint32(0);
    }));

    const wire::FaultMessage fault { 3, -2147221005, QStringLiteral("Mehr als „genug“"), QString() };
    const QByteArray wantFault = streamed([&](QDataStream& s) {
        s << quint8(wire::MessageType::Fault) << fault.callId << fault.number << fault.description << fault.source;
    });
    EXPECT_EQ(wire::encodeFault(fault), wantFault);
    const wire::FaultMessage backFault = wire::decodeFault(wantFault);
    EXPECT_EQ(backFault.number, fault.number);
    EXPECT_EQ(backFault.description, fault.description);
    EXPECT_TRUE(backFault.source.isNull());

    EXPECT_EQ(wire::encodeRelease({ 77 }),
        streamed([](QDataStream& s) { s << quint8(wire::MessageType::Release) << quint32(77); }));
    EXPECT_EQ(wire::encodePending({ 78 }),
        streamed([](QDataStream& s) { s << quint8(wire::MessageType::Pending) << quint32(78); }));
    // All four appends share one buffer, so the result must equal the separately framed messages
    // joined in the same order.
    QByteArray frames;
    wire::appendReleaseFrame(frames, { 77 });
    wire::appendPendingFrame(frames, { 78 });
    wire::appendFaultFrame(frames, fault);
    wire::appendInvokeFrame(frames, unnamed, codec);
    EXPECT_EQ(frames,
        wire::frame(wire::encodeRelease({ 77 })) + wire::frame(wire::encodePending({ 78 })) + wire::frame(wantFault)
            + wire::frame(wire::encodeInvoke(unnamed, codec)));
}

// Cut anywhere, or with a text of an odd number of bytes or longer than what follows, a message is refused
// as malformed, never read past its end.
TEST(Wire, ATruncatedOrMalformedMessageIsRefused)
{
    const wire::ObjectCodec codec = stubCodec();
    const std::vector<Variant> all = values();
    // Leaves out the 70000-unit text and both objects. The loop below decodes one prefix per byte,
    // and the long text would add 140000 more rounds, each copying a longer prefix.
    const QByteArray call = wire::encodeInvoke(
        { 9, 1, Member::named("Asset"), InvokeKind::Method, VariantList(all.begin(), all.end() - 3) }, codec);
    for (qsizetype cut = 0; cut < call.size(); ++cut)
        EXPECT_THROW(wire::decodeInvoke(call.left(cut), codec), wire::ProtocolError) << "cut at " << cut;
    // One byte left over after the last argument is refused too, so a message must be used up
    // exactly.
    EXPECT_THROW(wire::decodeInvoke(call + 'x', codec), wire::ProtocolError);

    // Builds a result whose text claims a length unrelated to the bytes that follow. Those bytes
    // are appended raw, because streaming a QByteArray would put its own length in front.
    const auto textOf = [](quint32 declared, const QByteArray& bytes) {
        QByteArray payload = streamed([&](QDataStream& s) {
            s << quint8(wire::MessageType::Result) << quint32(1) << quint8(Variant::Type::String);
        });
        payload += streamed([&](QDataStream& s) { s << declared; }) + bytes;
        return payload;
    };
    EXPECT_THROW(wire::decodeResult(textOf(3, "abc"), codec), wire::ProtocolError);
    EXPECT_THROW(wire::decodeResult(textOf(4, "ab"), codec), wire::ProtocolError);
    // This length is even, so the odd-length rule does not catch it, and it is not the null marker
    // 0xFFFFFFFF; it has to fail against the two bytes that remain.
    EXPECT_THROW(wire::decodeResult(textOf(0xFFFFFFF0u, "ab"), codec), wire::ProtocolError);
    // The well-formed counterpart: 00 61 00 62 is "ab" in big-endian UTF-16. The explicit size 4
    // is needed because the literal starts with a zero byte, where a plain conversion would stop.
    EXPECT_EQ(wire::decodeResult(textOf(4, QByteArray("\0a\0b", 4)), codec).value.toString(), QStringLiteral("ab"));
    // An unknown object id, value kind or message kind.
    EXPECT_THROW(wire::decodeResult(QByteArray("\x02\0\0\0\x01\x09", 6), codec), wire::ProtocolError);
    EXPECT_THROW(wire::peekType(QByteArray("\x06", 1)), wire::ProtocolError);
    // When fromId gives no object for an id, decoding must throw instead of returning a null
    // object, which has its own encoding. all.back() is the non-null Stub, so the lookup does take
    // place.
    wire::ObjectCodec refusing = codec;
    refusing.fromId = [](quint32, const QString&) -> DispatchPtr { return nullptr; };
    EXPECT_THROW(wire::decodeResult(wire::encodeResult({ 1, all.back() }, codec), refusing), wire::ProtocolError);
}
