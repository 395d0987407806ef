// libFuzzer target: bytes as they arrive on a connection, through the host's frame decoder and request
// path (automation::Session, as the endpoint runs it) into the real host on a small catalog. Whatever
// arrives, the host must answer or close that connection: no crash, no hang, no sanitizer report, and
// every reply a well-formed frame within the limit.

#include "automation/error.h"
#include "automation/protocol.h"
#include "automation/session.h"
#include "host/testing/inprocesshost.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace velmora;
using automation::DispatchPtr;
using automation::Variant;
using automation::VariantList;
using host::testing::InProcessHost;

namespace {

// Hands the fuzzer the real objects, except the members that name files outside the test's folders by
// native path (catalogs) or end the host: those answer 70 as a refused call would.
class Guard : public automation::Dispatch
{
public:
    explicit Guard(DispatchPtr inner)
        : m_inner(std::move(inner))
    {
    }

    static Variant wrap(const Variant& v)
    {
        if (!v.isObject() || !v.toObject())
            return v;
        return Variant(DispatchPtr(std::make_shared<Guard>(v.toObject())));
    }
    static Variant unwrap(const Variant& v)
    {
        if (!v.isObject())
            return v;
        auto* guard = dynamic_cast<Guard*>(v.toObject().get());
        return guard ? Variant(guard->m_inner) : v;
    }

    Variant invoke(const automation::Member& member, automation::InvokeKind kind, const VariantList& args) override
    {
        const QString name = m_inner->memberName(member);
        for (const char* blocked : { "CreateCatalog", "OpenCatalog", "CloseCatalog", "Quit" })
            if (name.compare(QLatin1String(blocked), Qt::CaseInsensitive) == 0)
                throw automation::Error(automation::err::PermissionDenied, QStringLiteral("Not while fuzzing"));
        VariantList inner;
        for (const Variant& a : args)
            inner << unwrap(a);
        return wrap(m_inner->invoke(member, kind, inner));
    }
    QString typeName() const override { return m_inner->typeName(); }
    QString memberName(const automation::Member& member) const override { return m_inner->memberName(member); }

private:
    DispatchPtr m_inner;
};

// A host with one catalog of five records, two categories, a status value and a user; made again now
// and then, so that what the inputs delete or change does not pile up.
struct World
{
    World()
    {
        auto cat = host.catalog(QStringLiteral("Fuzz"));
        const QList<qint64> ids = cat.addRecords({ QStringLiteral(R"(C:\Jobs\a.tif)"),
            QStringLiteral(R"(C:\Jobs\b.eps)"), QStringLiteral(R"(D:\Pictures\c.png)"), QStringLiteral(R"(E:\d.jpg)"),
            QStringLiteral(R"(\\server\share\e.gif)") });
        cat.assign(ids[0], QStringLiteral("Places\\Coast")).assign(ids[2], QStringLiteral("Seasons"));
        cat.statusValue(QStringLiteral("Draft"));
        cat.user(QStringLiteral("Ann"));
        cat.selectRecords({ ids[0], ids[1] });
        host.writePicture(QStringLiteral(R"(D:\Pictures\c.png)"), InProcessHost::testPicture(1, QSize(32, 24)));
    }
    InProcessHost host;
};

std::unique_ptr<World> g_world;
int g_runs = 0;

void checkReply(const QByteArray& reply)
{
    if (reply.isEmpty())
        return;
    QByteArray copy = reply;
    const QList<QByteArray> frames = automation::wire::takeFrames(copy);
    if (frames.size() != 1 || !copy.isEmpty())
        std::abort(); // a reply is exactly one frame within the limit
    automation::wire::ObjectCodec codec;
    codec.fromId = [](quint32, const QString&) -> DispatchPtr { return std::make_shared<Guard>(nullptr); };
    switch (automation::wire::peekType(frames[0])) {
    case automation::wire::MessageType::Result:
        automation::wire::decodeResult(frames[0], codec);
        break;
    case automation::wire::MessageType::Pending:
        automation::wire::decodePending(frames[0]);
        break;
    default:
        automation::wire::decodeFault(frames[0]);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_NO_GLIB", "1");
    static QGuiApplication app(*argc, *argv);
    g_world = std::make_unique<World>();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (++g_runs % 2000 == 0)
        g_world = std::make_unique<World>();
    World& world = *g_world;
    automation::Session session([&world] { return DispatchPtr(std::make_shared<Guard>(world.host.application())); });
    session.input().append(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        // A deferred answer is a reply like any other, only later; the endpoint reads on once it came.
        session.setLateReply(checkReply);
        while (!session.awaitingAnswer()) {
            QString error;
            const std::optional<QByteArray> payload = session.nextFrame(error);
            if (!payload)
                break;
            QByteArray reply;
            if (!session.answer(*payload, reply, error))
                break; // the endpoint closes this connection, and only it
            checkReply(reply);
        }
    } catch (const automation::wire::ProtocolError&) {
        std::abort(); // a reply the client could not read
    }
    session.close();
    return 0;
}
