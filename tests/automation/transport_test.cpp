#include "testserver.h"

#include "automation/client.h"
#include "automation/protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <linux/sockios.h>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace velmora::automation;
using namespace velmora::automation::testing;

namespace {

// Waits for the server to drop `n` connections; fails the test instead of hanging.
void expectClosed(ServerThread& server, int n = 1)
{
    ASSERT_TRUE(server.closed.tryAcquire(n, 10000)) << "the host did not close the connection";
}

QByteArray rawFrame(quint32 declaredLength, const QByteArray& payload)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(declaredLength, out.data());
    return out + payload;
}

// A raw client that speaks frames by hand, to send what a well-behaved client never would.
struct RawClient
{
    explicit RawClient(const QString& path)
    {
        socket.connectToServer(path);
        EXPECT_TRUE(socket.waitForConnected(5000));
    }
    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // True when the host closed the connection.
    bool waitForClose()
    {
        while (socket.state() == QLocalSocket::ConnectedState)
            if (!socket.waitForReadyRead(10000) && socket.state() == QLocalSocket::ConnectedState)
                return false;
        return true;
    }
    QLocalSocket socket;
};

// A plain socket that the test drives by hand, without Qt's buffering: what it writes either goes into
// the kernel's buffer or is refused, so the test sees exactly when the host stops reading.
struct PosixClient
{
    explicit PosixClient(const QString& path)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray native = path.toLocal8Bit();
        std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0)
            << std::strerror(errno);
    }
    ~PosixClient() { ::close(fd); }
    // What the host has not read yet of what was written: a Unix socket counts it on the sender's side until the
    // reader has taken it.
    int unreadByHost() const
    {
        int n = -1;
        EXPECT_EQ(::ioctl(fd, SIOCOUTQ, &n), 0) << std::strerror(errno);
        return n;
    }
    // Writes without blocking; false when the socket would block.
    bool trySend(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n
                = ::send(fd, bytes.constData() + done, std::size_t(bytes.size() - done), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0)
                return false;
            done += n;
        }
        return true;
    }
    // Reads one whole frame, blocking; empty when the host closed the connection.
    QByteArray readFrame()
    {
        QByteArray head = readExactly(4);
        if (head.size() < 4)
            return {};
        return readExactly(qsizetype(qFromBigEndian<quint32>(head.constData())));
    }
    QByteArray readExactly(qsizetype size)
    {
        QByteArray out(size, Qt::Uninitialized);
        qsizetype done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, out.data() + done, std::size_t(size - done));
            if (n <= 0)
                return out.left(done);
            done += n;
        }
        return out;
    }
    int fd = -1;
};

QByteArray invokePayload(quint32 callId, const QString& member, const VariantList& args)
{
    wire::ObjectCodec codec;
    codec.toId = [](const DispatchPtr&, QString&) -> quint32 { return 0; };
    codec.fromId = [](quint32, const QString&) -> DispatchPtr { return nullptr; };
    return wire::encodeInvoke({ callId, wire::kRootObjectId, Member::named(member), InvokeKind::Method, args }, codec);
}

} // namespace

TEST(Transport, EveryValueKindRoundTripsExactly)
{
    ServerThread server;
    SocketConnector connector(server.base());
    DispatchPtr root = connector.createObject(kApplicationProgId);

    const QString unicode = QString::fromUtf8("Ärger \xF0\x9F\x98\x80 tab\there\r\nend");
    const std::vector<Variant> values = {
        Variant(),
        Variant(true),
        Variant(false),
        Variant(qint16(-32768)),
        Variant(qint16(32767)),
        Variant(qint32(-2147483647 - 1)),
        Variant(qint32(2147483647)),
        Variant(0.1),
        Variant(-1e300),
        Variant(std::nextafter(1.0, 2.0)),
        Variant::fromDate(45000.75),
        Variant::fromDate(-1.5),
        Variant(QString()),
        Variant(unicode),
    };
    for (const Variant& v : values) {
        const Variant back = root->call(Member::named(QStringLiteral("Echo")), { v });
        EXPECT_EQ(back.type(), v.type()) << Variant::typeName(v.type()).toStdString();
        EXPECT_TRUE(back == v) << Variant::typeName(v.type()).toStdString();
    }

    // Objects: one the host made comes back as a reference to the same host object.
    DispatchPtr child = root->call(Member::named(QStringLiteral("Child")), { Variant(qint32(7)) }).toObject();
    ASSERT_TRUE(child);
    EXPECT_EQ(child->typeName(), QStringLiteral("Child"));
    EXPECT_EQ(root->call(Member::named(QStringLiteral("TagOf")), { Variant(child) }).toInt(), 7);
    EXPECT_EQ(root->call(Member::named(QStringLiteral("Echo")), { Variant(DispatchPtr()) }).toObject(), nullptr);
}

TEST(Transport, MembersResolveByNameRegardlessOfCaseAndById)
{
    ServerThread server;
    SocketConnector connector(server.base());
    DispatchPtr root = connector.createObject(kApplicationProgId);

    EXPECT_EQ(root->call(Member::named(QStringLiteral("eCHO")), { Variant(qint32(5)) }).toInt(), 5);
    EXPECT_EQ(root->call(Member::id(1), { Variant(qint32(6)) }).toInt(), 6);
    // The id decides when both are given.
    EXPECT_EQ(root->call(Member::id(1, QStringLiteral("Fail")), { Variant(qint32(8)) }).toInt(), 8);

    root->put(Member::id(kDefaultDispId), Variant(QStringLiteral("a")));
    EXPECT_EQ(root->get(Member::named(QStringLiteral("LastPut"))).toString(), QStringLiteral("put"));
    root->putRef(Member::named(QStringLiteral("value")), Variant(QStringLiteral("b")));
    EXPECT_EQ(root->get(Member::named(QStringLiteral("LastPut"))).toString(), QStringLiteral("putref"));
    EXPECT_EQ(root->get(Member::id(kDefaultDispId)).toString(), QStringLiteral("b"));
}

TEST(Transport, FaultsCarryNumberDescriptionAndSource)
{
    ServerThread server;
    SocketConnector connector(server.base());
    DispatchPtr root = connector.createObject(kApplicationProgId);

    struct Case
    {
        const char* name;
        Member member;
        VariantList args;
        int number;
        QString source;
    };
    const std::vector<Case> cases = {
        { "raised by the member", Member::named(QStringLiteral("Fail")),
            { Variant(qint32(51037)), Variant(QStringLiteral("No such user: bob")) }, 51037,
            QStringLiteral("TestSource") },
        { "unknown member", Member::named(QStringLiteral("NoSuchThing")), {}, 438, kApplicationProgId },
        { "unknown id", Member::id(4242), {}, 438, kApplicationProgId },
        { "too many arguments", Member::named(QStringLiteral("Echo")), { Variant(true), Variant(true) }, 450,
            kApplicationProgId },
        { "too few arguments", Member::named(QStringLiteral("Echo")), {}, 450, kApplicationProgId },
        { "wrong type", Member::named(QStringLiteral("Child")), { Variant(QStringLiteral("seven")) }, 13,
            kApplicationProgId },
    };
    for (const Case& c : cases) {
        try {
            root->call(c.member, c.args);
            ADD_FAILURE() << c.name << ": no fault";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), c.number) << c.name;
            EXPECT_EQ(e.source(), c.source) << c.name;
            EXPECT_FALSE(e.description().isEmpty()) << c.name;
        }
    }
    try {
        root->call(Member::named(QStringLiteral("Fail")), { Variant(qint32(50028)), Variant(QStringLiteral("x.doc")) });
    } catch (const Error& e) {
        EXPECT_EQ(e.description(), QStringLiteral("x.doc"));
    }
    // The connection is still good after faults.
    EXPECT_EQ(root->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(1)) }).toInt(), 1);
}

TEST(Transport, DroppedObjectsAreReleasedOnTheHost)
{
    ServerThread server;
    SocketConnector connector(server.base());
    DispatchPtr root = connector.createObject(kApplicationProgId);
    root->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(0)) });
    EXPECT_EQ(server.objectCount(), 1); // the root

    {
        DispatchPtr a = root->call(Member::named(QStringLiteral("Child")), { Variant(qint32(1)) }).toObject();
        DispatchPtr b = root->call(Member::named(QStringLiteral("Child")), { Variant(qint32(2)) }).toObject();
        EXPECT_EQ(server.objectCount(), 3);
        EXPECT_EQ(a->get(Member::named(QStringLiteral("Tag"))).toInt(), 1);
    }
    // Releases travel before the next call, so the count is exact once it has been answered.
    root->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(0)) });
    EXPECT_EQ(server.objectCount(), 1);

    // A long walk that drops each object does not grow the host's table.
    for (int i = 0; i < 500; ++i)
        root->call(Member::named(QStringLiteral("Child")), { Variant(qint32(i)) }).toObject()->get(Member::id(1));
    root->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(0)) });
    EXPECT_EQ(server.objectCount(), 1);
}

TEST(Transport, AClientThatDiesMidCallReleasesItsObjects)
{
    ServerThread server;
    const int before = g_liveChildren;
    {
        RawClient raw(server.socketPath());
        raw.send(wire::frame(invokePayload(1, QStringLiteral("Child"), { Variant(qint32(3)) })));
        ASSERT_TRUE(raw.socket.waitForReadyRead(10000)); // holds one Child now
        raw.send(wire::frame(invokePayload(2, QStringLiteral("Slow"), {})));
        ASSERT_TRUE(server.slowEntered.tryAcquire(1, 10000));
        raw.socket.abort(); // the client dies while the host is inside the call
    }
    server.slowProceed.release();
    expectClosed(server);
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(server.objectCount(), 0);
    EXPECT_EQ(g_liveChildren, before);
}

TEST(Transport, BadFramesCloseOnlyTheirConnection)
{
    ServerThread server;
    SocketConnector connector(server.base());
    DispatchPtr good = connector.createObject(kApplicationProgId);
    ASSERT_EQ(good->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(1)) }).toInt(), 1);

    QByteArray valid = invokePayload(1, QStringLiteral("Echo"), { Variant(QStringLiteral("hello")) });
    QByteArray unknownKind = valid;
    unknownKind[0] = char(77);
    QByteArray badValueKind = invokePayload(1, QStringLiteral("Echo"), { Variant(qint32(5)) });
    badValueKind[badValueKind.size() - 5] = char(99); // the value's kind byte
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        { "oversized length", rawFrame(wire::kMaxFrameSize + 1, QByteArray(16, 'a')) },
        { "truncated payload", wire::frame(valid.left(valid.size() - 3)) },
        { "trailing garbage", wire::frame(valid + QByteArray("zz")) },
        { "unknown message kind", wire::frame(unknownKind) },
        { "unknown value kind", wire::frame(badValueKind) },
        { "empty payload", wire::frame(QByteArray()) },
        { "absurd argument count", wire::frame(valid.left(valid.size() - 19) + QByteArray("\xff\xff\xff\xff", 4)) },
        { "result sent by a client", wire::frame(wire::encodeFault({ 1, 5, QStringLiteral("x"), QString() })) },
    };
    for (const Case& c : cases) {
        RawClient raw(server.socketPath());
        raw.send(c.bytes);
        EXPECT_TRUE(raw.waitForClose()) << c.name;
        expectClosed(server);
        // The well-behaved client is still served.
        EXPECT_EQ(good->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(2)) }).toInt(), 2) << c.name;
    }
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST(Transport, LargeValuesTravelWithinTheCap)
{
    ServerThread server;
    SocketConnector connector(server.base());
    DispatchPtr root = connector.createObject(kApplicationProgId);
    const QString text = root->call(Member::named(QStringLiteral("Big")), { Variant(qint32(3'000'000)) }).toString();
    EXPECT_EQ(text.size(), 3'000'000);
}

TEST(Transport, NothingListeningGives429NamingTheProgId)
{
    QTemporaryDir base;
    SocketConnector connector(base.path());
    try {
        connector.createObject(kApplicationProgId);
        FAIL() << "created an object with no host";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 429);
        EXPECT_TRUE(e.description().contains(kApplicationProgId)) << e.description().toStdString();
    }
    try {
        connector.createObject(QStringLiteral("Other.Application"));
        FAIL() << "created an unknown ProgID";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 429);
        EXPECT_TRUE(e.description().contains(QStringLiteral("Other.Application")));
    }
}

TEST(Transport, HostGoingAwayDuringACallGives462)
{
    ServerThread server;
    SocketConnector connector(server.base());
    DispatchPtr root = connector.createObject(kApplicationProgId);
    try {
        root->call(Member::named(QStringLiteral("Vanish")));
        FAIL() << "the call returned although the host went away";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 462);
        EXPECT_TRUE(e.description().contains(QStringLiteral("Vanish")));
    }
    // Later calls on the same connection fail the same way, without hanging.
    try {
        root->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(1)) });
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 462);
    }
}

TEST(Transport, ACallDeadlineEndsTheWaitForAHungHost)
{
    ServerThread server;
    SocketConnector connector(server.base());
    DispatchPtr bounded = connector.createObject(kApplicationProgId, std::chrono::milliseconds(300));
    // Well within its deadline, a call is a call.
    EXPECT_EQ(bounded->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(7)) }), Variant(qint32(7)));

    // The host takes the call and then hangs in it.
    try {
        bounded->call(Member::named(QStringLiteral("Slow")));
        FAIL() << "the call returned although the host never answered";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 462);
        EXPECT_TRUE(e.description().contains(QStringLiteral("Slow"))) << e.description().toStdString();
        EXPECT_TRUE(e.description().contains(QStringLiteral("300 ms"))) << e.description().toStdString();
    }
    ASSERT_TRUE(server.slowEntered.tryAcquire(1, 10000));

    // The late answer is nobody's: the connection is gone, and later calls on it fail at once.
    server.slowProceed.release();
    expectClosed(server);
    try {
        bounded->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(1)) });
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), 462);
    }

    // Without a deadline a call waits for as long as the host takes.
    DispatchPtr patient = connector.createObject(kApplicationProgId);
    std::thread releaser([&] {
        server.slowEntered.acquire();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        server.slowProceed.release();
    });
    const Variant child = patient->call(Member::named(QStringLiteral("Slow")));
    releaser.join();
    EXPECT_EQ(child.toObject()->get(Member::named(QStringLiteral("Tag"))), Variant(qint32(99)));
}

TEST(Transport, ASecondHostOnTheSameRuntimeFolderIsRefused)
{
    ServerThread server;
    Endpoint second([] { return DispatchPtr(std::make_shared<Root>()); });
    try {
        second.listen(server.runtimeDir(), kApplicationProgId);
        FAIL() << "a second host listened on the same folder";
    } catch (const Error& e) {
        EXPECT_TRUE(e.description().contains(server.runtimeDir())) << e.description().toStdString();
        EXPECT_TRUE(e.description().contains(QStringLiteral("already"))) << e.description().toStdString();
    }
    // The first one still serves.
    SocketConnector connector(server.base());
    EXPECT_EQ(connector.createObject(kApplicationProgId)->call(Member::id(1), { Variant(qint32(4)) }).toInt(), 4);
}

TEST(Transport, RuntimeFolderIsPrivate)
{
    QTemporaryDir base;
    const QString dir = runtimeDirectory(base.path());
    EXPECT_EQ(QFile::permissions(dir)
            & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                | QFileDevice::WriteOther | QFileDevice::ExeOther),
        QFileDevice::Permissions());
    // A folder left open to others is closed again.
    QFile::setPermissions(dir, QFileDevice::Permissions(0x7777));
    runtimeDirectory(base.path());
    EXPECT_FALSE(QFile::permissions(dir) & QFileDevice::WriteOther);
}

TEST(Transport, AnAnswerTooBigForOneMessageIsAFaultToThatCallerAlone)
{
    ServerThread server;
    SocketConnector first(server.base());
    SocketConnector second(server.base());
    DispatchPtr a = first.createObject(kApplicationProgId);
    DispatchPtr b = second.createObject(kApplicationProgId);
    // 20 million characters are 40 MB of UTF-16: past the frame limit.
    try {
        a->call(Member::named(QStringLiteral("Big")), { Variant(qint32(20'000'000)) });
        FAIL() << "an answer past the frame limit arrived";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), err::OutOfMemory);
        EXPECT_TRUE(e.description().contains(QStringLiteral("Big"))) << e.description().toStdString();
        EXPECT_TRUE(e.description().contains(QString::number(wire::kMaxFrameSize))) << e.description().toStdString();
    }
    // Both connections are still served, the one that asked too much included.
    EXPECT_EQ(a->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(1)) }).toInt(), 1);
    EXPECT_EQ(b->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(2)) }).toInt(), 2);
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST(Transport, ACallWithTooManyArgumentsIsRefusedAndTheConnectionStays)
{
    ServerThread server;
    SocketConnector connector(server.base());
    DispatchPtr root = connector.createObject(kApplicationProgId);
    const VariantList tooMany(wire::kMaxArguments + 1, Variant(qint32(1)));
    try {
        root->call(Member::named(QStringLiteral("Echo")), tooMany);
        FAIL() << "a call with too many arguments was made";
    } catch (const Error& e) {
        EXPECT_EQ(e.number(), err::WrongArgumentCount);
        EXPECT_TRUE(e.description().contains(QString::number(wire::kMaxArguments + 1)))
            << e.description().toStdString();
    }
    EXPECT_EQ(root->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(3)) }).toInt(), 3);

    // One frame as large as the limit allows, filled with one-byte Empty arguments: refused from its
    // header, with an answer to its call, and the same connection goes on.
    PosixClient raw(server.socketPath());
    QByteArray payload = invokePayload(7, QStringLiteral("Echo"), {});
    const quint32 count = wire::kMaxFrameSize - quint32(payload.size());
    qToBigEndian<quint32>(count, payload.data() + payload.size() - 4);
    payload.append(QByteArray(qsizetype(count), '\0'));
    ASSERT_EQ(payload.size(), qsizetype(wire::kMaxFrameSize));
    const QByteArray framed = wire::frame(payload);
    // Blocking writes: the host reads the frame as it comes.
    ASSERT_EQ(::send(raw.fd, framed.constData(), std::size_t(framed.size()), MSG_NOSIGNAL), ssize_t(framed.size()));
    const wire::FaultMessage fault = wire::decodeFault(raw.readFrame());
    EXPECT_EQ(fault.callId, 7u);
    EXPECT_EQ(fault.number, err::WrongArgumentCount);
    ASSERT_TRUE(raw.trySend(wire::frame(invokePayload(8, QStringLiteral("Echo"), { Variant(qint32(4)) }))));
    wire::ObjectCodec codec;
    codec.fromId = [](quint32, const QString&) -> DispatchPtr { return nullptr; };
    const wire::ResultMessage result = wire::decodeResult(raw.readFrame(), codec);
    EXPECT_EQ(result.callId, 8u);
    EXPECT_EQ(result.value.toInt(), 4);
}

TEST(Transport, AClientThatDoesNotReadItsAnswersIsNotReadEither)
{
    ServerThread server;
    SocketConnector connector(server.base());
    DispatchPtr good = connector.createObject(kApplicationProgId);

    // 200 calls whose answers are 1 MB each: 200 MB if the host kept answering a client that reads
    // nothing.
    constexpr int kCalls = 200;
    PosixClient greedy(server.socketPath());
    QByteArray calls;
    for (int i = 1; i <= kCalls; ++i)
        calls += wire::frame(invokePayload(quint32(i), QStringLiteral("Big"), { Variant(qint32(500'000)) }));
    ASSERT_TRUE(greedy.trySend(calls));

    // Once the host holds answers for the greedy client, what it holds stays near the limit the whole time it is
    // watched, not only at the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.unsentBytes() > 0; }, 20000))
        << "the host never held an answer for the client that reads nothing";
    qsizetype unsent = 0;
    for (int i = 0; i < 20; ++i) {
        QThread::msleep(50);
        unsent = std::max(unsent, server.unsentBytes());
    }
    EXPECT_GT(unsent, 0);
    EXPECT_LE(unsent, Endpoint::kMaxUnsentBytes + 2 * 1024 * 1024);
    // Everyone else is served meanwhile.
    EXPECT_EQ(good->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(5)) }).toInt(), 5);

    // Reading at last, the greedy client gets every answer, in order: it was held back, not cut short.
    wire::ObjectCodec codec;
    codec.fromId = [](quint32, const QString&) -> DispatchPtr { return nullptr; };
    for (int i = 1; i <= kCalls; ++i) {
        const QByteArray frame = greedy.readFrame();
        ASSERT_FALSE(frame.isEmpty()) << "answer " << i;
        const wire::ResultMessage answer = wire::decodeResult(frame, codec);
        ASSERT_EQ(answer.callId, quint32(i));
        ASSERT_EQ(answer.value.toString().size(), 500'000);
    }
    EXPECT_EQ(server.unsentBytes(), 0);
}

TEST(Transport, LargeFramesStillArrivingShareOneBudget)
{
    ServerThread server;
    SocketConnector connector(server.base());
    DispatchPtr good = connector.createObject(kApplicationProgId);

    // Each declares a frame of the largest size and sends a little of it; the budget holds four.
    const int fits = int(Endpoint::kLargeFrameBudget / wire::kMaxFrameSize);
    std::vector<std::unique_ptr<PosixClient>> halfSent;
    for (int i = 0; i < fits + 2; ++i) {
        halfSent.push_back(std::make_unique<PosixClient>(server.socketPath()));
        ASSERT_TRUE(halfSent.back()->trySend(rawFrame(wire::kMaxFrameSize, QByteArray(64 * 1024, 'x'))));
        // One at a time, so that the ones past the budget are the last ones.
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == std::min(i + 2, fits + 1); }, 5000));
    }
    expectClosed(server, 2);
    for (int i = 0; i < fits + 2; ++i) {
        char byte = 0;
        // Closed with unread bytes in it, the socket is reset rather than ended.
        const ssize_t n = ::recv(halfSent[std::size_t(i)]->fd, &byte, 1, MSG_DONTWAIT);
        const bool closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        EXPECT_EQ(closed, i >= fits) << "client " << i;
    }
    EXPECT_EQ(good->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(6)) }).toInt(), 6);

    // Their budget comes back when they go: a large call fits again.
    halfSent.clear();
    expectClosed(server, fits);
    const QString large(4'000'000, QLatin1Char('y'));
    EXPECT_EQ(good->call(Member::named(QStringLiteral("Echo")), { Variant(large) }).toString().size(), large.size());
}

// While a call waits, the thread's posted events run (a tool's clipboard hand-over rides on them), and a
// call made from one of them gets its own answer without taking the waiting call's.
TEST(Transport, AWaitingCallDeliversPostedEventsAndANestedCallKeepsTheAnswersApart)
{
    ServerThread server;
    SocketConnector connector(server.base());
    DispatchPtr root = connector.createObject(kApplicationProgId);

    QObject context;
    bool timerFired = false;
    // A real timer (a zero single shot would be a posted event), due long before Slow answers.
    QTimer::singleShot(1, &context, [&] { timerFired = true; });
    Variant nested;
    bool timerFiredBeforeTheEvent = true;
    // Posted before the outer call; nothing but that call's waiting can deliver it.
    QMetaObject::invokeMethod(
        &context,
        [&] {
            timerFiredBeforeTheEvent = timerFired;
            // Slow answers as soon as it may: its answer reaches the client while the nested call waits.
            server.slowProceed.release();
            nested = root->call(Member::named(QStringLiteral("Echo")), { Variant(QStringLiteral("inner")) });
        },
        Qt::QueuedConnection);

    const DispatchPtr outer = root->call(Member::named(QStringLiteral("Slow"))).toObject();
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->get(Member::named(QStringLiteral("Tag"))).toInt(), 99);
    EXPECT_EQ(nested.toString(), QStringLiteral("inner"));
    // Timers are the tool's own loop's business, not a waiting call's.
    EXPECT_FALSE(timerFiredBeforeTheEvent);
    EXPECT_FALSE(timerFired);
    QThread::msleep(2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(timerFired);
    // The connection goes on in step.
    EXPECT_EQ(root->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(3)) }).toInt(), 3);
}

// A member that answers later leaves the host free for its other clients; the waiting client's next
// frames are served after that answer, in their order.
TEST(Transport, ADeferredAnswerHoldsUpOnlyItsOwnClient)
{
    ServerThread server;
    RawClient waiting(server.socketPath());
    waiting.send(wire::frame(invokePayload(1, QStringLiteral("Later"), {}))
        + wire::frame(invokePayload(2, QStringLiteral("Echo"), { Variant(qint32(2)) })));
    ASSERT_TRUE(server.laterEntered.tryAcquire(1, 10000));

    // The host tells the caller at once that the answer comes later.
    QByteArray bytes;
    QList<QByteArray> frames;
    while (frames.isEmpty() && waiting.socket.waitForReadyRead(10000)) {
        bytes += waiting.socket.readAll();
        frames += wire::takeFrames(bytes);
    }
    ASSERT_EQ(frames.size(), 1);
    ASSERT_EQ(wire::peekType(frames[0]), wire::MessageType::Pending);
    EXPECT_EQ(wire::decodePending(frames[0]).callId, 1u);
    frames.clear();

    SocketConnector connector(server.base());
    DispatchPtr other = connector.createObject(kApplicationProgId);
    EXPECT_EQ(other->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(5)) }).toInt(), 5);
    EXPECT_FALSE(waiting.socket.waitForReadyRead(50)) << "the host answered a call it was still holding";

    server.onServer([&] {
        server.later->resolve(Variant(QStringLiteral("done")));
        server.later.reset();
    });
    while (frames.size() < 2 && waiting.socket.waitForReadyRead(10000)) {
        bytes += waiting.socket.readAll();
        frames += wire::takeFrames(bytes);
    }
    ASSERT_EQ(frames.size(), 2);
    wire::ObjectCodec codec;
    codec.fromId = [](quint32, const QString&) -> DispatchPtr { return nullptr; };
    const wire::ResultMessage first = wire::decodeResult(frames[0], codec);
    const wire::ResultMessage second = wire::decodeResult(frames[1], codec);
    EXPECT_EQ(first.callId, 1u);
    EXPECT_EQ(first.value.toString(), QStringLiteral("done"));
    EXPECT_EQ(second.callId, 2u);
    EXPECT_EQ(second.value.toInt(), 2);
}

TEST(Transport, ADeferredAnswerThatIsDroppedOrOutlivesItsClientEndsCleanly)
{
    ServerThread server;
    {
        // Dropped unanswered: the caller gets a fault instead of waiting for ever.
        SocketConnector connector(server.base());
        DispatchPtr root = connector.createObject(kApplicationProgId);
        std::thread drop([&] {
            if (server.laterEntered.tryAcquire(1, 10000))
                server.onServer([&] { server.later.reset(); });
        });
        try {
            root->call(Member::named(QStringLiteral("Later")));
            ADD_FAILURE() << "a dropped answer came back as a value";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), 440);
            EXPECT_TRUE(e.description().contains(QStringLiteral("unanswered"))) << e.description().toStdString();
        }
        drop.join();
        EXPECT_EQ(root->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(1)) }).toInt(), 1);
    }
    expectClosed(server);
    {
        // The client leaves first: the answer goes nowhere and the host carries on.
        RawClient raw(server.socketPath());
        raw.send(wire::frame(invokePayload(1, QStringLiteral("Later"), {})));
        ASSERT_TRUE(server.laterEntered.tryAcquire(1, 10000));
        raw.socket.abort();
    }
    server.onServer([&] {
        server.later->resolve(Variant(qint32(1)));
        server.later.reset();
    });
    expectClosed(server);
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_EQ(server.objectCount(), 0);
}

// A deferred answer is held like any other answer: a large one counts toward the unsent limit, and the
// calls after it wait until the client has caught up, not merely until the answer was given.
TEST(Transport, ADeferredAnswerCountsTowardTheUnsentLimit)
{
    ServerThread server;
    PosixClient greedy(server.socketPath());
    constexpr int kCalls = 12;
    QByteArray calls = wire::frame(invokePayload(1, QStringLiteral("Later"), {}));
    for (int i = 2; i <= kCalls; ++i)
        calls += wire::frame(invokePayload(quint32(i), QStringLiteral("Big"), { Variant(qint32(500'000)) }));
    ASSERT_TRUE(greedy.trySend(calls));
    ASSERT_TRUE(server.laterEntered.tryAcquire(1, 10000));
    // "Nothing answered" means something only once the host has read every call and had its turn after that.
    EXPECT_TRUE(QTest::qWaitFor([&] { return greedy.unreadByHost() == 0; }, 10000)) << "the host stopped reading";
    server.onServer([] {});
    EXPECT_EQ(server.unsentBytes(), 0) << "calls after the deferred one were answered";

    // 6 MB of UTF-16: past the limit on its own.
    const QString large(3'000'000, QLatin1Char('y'));
    server.onServer([&] {
        server.later->resolve(Variant(large));
        server.later.reset();
    });
    qsizetype unsent = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            unsent = server.unsentBytes();
            return unsent > Endpoint::kMaxUnsentBytes;
        },
        10000));
    // The host has had its turns after the answer went past the limit: any call it answered on top is counted.
    server.onServer([] {});
    unsent = server.unsentBytes();
    EXPECT_GT(unsent, Endpoint::kMaxUnsentBytes);
    EXPECT_LE(unsent, 2 * large.size() + 64) << "calls were answered on top of an answer past the limit";

    // Reading at last, the client gets the deferred answer and then every other one, in order.
    wire::ObjectCodec codec;
    codec.fromId = [](quint32, const QString&) -> DispatchPtr { return nullptr; };
    const QByteArray pending = greedy.readFrame();
    ASSERT_EQ(wire::peekType(pending), wire::MessageType::Pending);
    EXPECT_EQ(wire::decodePending(pending).callId, 1u);
    const wire::ResultMessage deferred = wire::decodeResult(greedy.readFrame(), codec);
    EXPECT_EQ(deferred.callId, 1u);
    EXPECT_EQ(deferred.value.toString().size(), large.size());
    for (int i = 2; i <= kCalls; ++i) {
        const QByteArray frame = greedy.readFrame();
        ASSERT_FALSE(frame.isEmpty()) << "answer " << i;
        const wire::ResultMessage answer = wire::decodeResult(frame, codec);
        ASSERT_EQ(answer.callId, quint32(i));
        ASSERT_EQ(answer.value.toString().size(), 500'000);
    }
    EXPECT_EQ(server.unsentBytes(), 0);
}

namespace {

// Lines the code under test writes through Qt's messages, kept while it lives.
class CapturedWarnings
{
public:
    CapturedWarnings()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&CapturedWarnings::handle);
    }
    ~CapturedWarnings()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QStringList containing(const QString& text) const
    {
        std::lock_guard lock(m_mutex);
        return m_lines.filter(text);
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& line)
    {
        std::lock_guard lock(s_current->m_mutex);
        s_current->m_lines << line;
    }
    static inline CapturedWarnings* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace

// A client that leaves while its call awaits a deferred answer is noticed at once: the member learns that
// nobody waits for its answer (the clipboard's reader drops the read), not when it answers at last.
TEST(Transport, AClientLeavingDuringADeferredCallIsNoticedAtOnce)
{
    ServerThread server;
    std::atomic<bool> told { false };
    {
        PosixClient raw(server.socketPath());
        ASSERT_TRUE(raw.trySend(wire::frame(invokePayload(1, QStringLiteral("Later"), {}))));
        ASSERT_TRUE(server.laterEntered.tryAcquire(1, 10000));
        server.onServer([&] { server.later->whenCallerLeaves([&] { told = true; }); });
        EXPECT_EQ(wire::peekType(raw.readFrame()), wire::MessageType::Pending);
        EXPECT_FALSE(told);
    }
    expectClosed(server);
    EXPECT_TRUE(QTest::qWaitFor([&] { return told.load(); }, 5000)) << "the member was not told its caller left";
    bool left = false;
    server.onServer([&] {
        left = server.later->callerLeft();
        // Answering now goes nowhere, and tells nobody again.
        server.later->resolve(Variant(qint32(1)));
        server.later.reset();
    });
    EXPECT_TRUE(left);
    EXPECT_EQ(server.connectionCount(), 0);
}

// Connections stopped half-way through the largest frames fill the large-frame budget: an honest call
// that needs a share of it is still taken (the connection holding the most gives way), and the stalled
// ones are closed once their frames have not moved for the timeout.
TEST(Transport, StalledLargeFramesGiveWayToAnHonestCallAndTimeOut)
{
    ServerThread server;
    constexpr int kTimeoutMs = 1500;
    server.onServer([&] { server.endpoint()->setPartialFrameTimeout(kTimeoutMs); });
    SocketConnector connector(server.base());
    DispatchPtr good = connector.createObject(kApplicationProgId);
    const int fits = int(Endpoint::kLargeFrameBudget / wire::kMaxFrameSize);
    std::vector<std::unique_ptr<PosixClient>> stalled;
    for (int i = 0; i < fits; ++i) {
        stalled.push_back(std::make_unique<PosixClient>(server.socketPath()));
        ASSERT_TRUE(stalled.back()->trySend(rawFrame(wire::kMaxFrameSize, QByteArray(64 * 1024, 'x'))));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == fits + 1; }, 5000));
    // They hold the budget when the honest call comes.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            qint64 held = 0;
            server.onServer([&] { held = server.endpoint()->largeFrameBytes(); });
            return held == qint64(fits) * wire::kMaxFrameSize;
        },
        5000));

    const QString honest(100'000, QLatin1Char('h')); // 200 KB of UTF-16: past the small-frame size
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(good->call(Member::named(QStringLiteral("Echo")), { Variant(honest) }).toString(), honest);
    EXPECT_LT(clock.elapsed(), kTimeoutMs) << "the honest call waited for a stalled one to time out";
    expectClosed(server, 1);
    EXPECT_EQ(server.connectionCount(), fits);

    // The others time out.
    expectClosed(server, fits - 1);
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_EQ(good->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(9)) }).toInt(), 9);
}

// A client whose frame arrives slowly but steadily is not taken for a stalled sender.
TEST(Transport, AFrameArrivingSlowlyButSteadilyDoesNotTimeOut)
{
    ServerThread server;
    constexpr int kTimeoutMs = 600;
    server.onServer([&] { server.endpoint()->setPartialFrameTimeout(kTimeoutMs); });
    PosixClient slow(server.socketPath());
    const QByteArray whole = wire::frame(invokePayload(1, QStringLiteral("Echo"), { Variant(qint32(3)) }));
    QElapsedTimer clock;
    clock.start();
    // A byte every 100 ms, for three times the timeout.
    for (qsizetype i = 0; i < whole.size(); ++i) {
        ASSERT_TRUE(slow.trySend(whole.mid(i, 1)));
        if (i + 1 < whole.size())
            QTest::qWait(clock.elapsed() < 3 * kTimeoutMs ? 100 : 0);
    }
    wire::ObjectCodec codec;
    codec.fromId = [](quint32, const QString&) -> DispatchPtr { return nullptr; };
    EXPECT_EQ(wire::decodeResult(slow.readFrame(), codec).value.toInt(), 3);
    EXPECT_EQ(server.connectionCount(), 1);
}

// Many clients asking for large answers and never reading them: what the host holds for all of them stays
// bounded, everyone else is served meanwhile, and a client that reads at last gets what it asked for.
TEST(Transport, AnswersNobodyReadsAreBoundedOverAllClients)
{
    ServerThread server;
    SocketConnector connector(server.base());
    DispatchPtr good = connector.createObject(kApplicationProgId);
    constexpr int kGreedy = 12;
    constexpr int kCallsEach = 3;
    constexpr qint32 kChars = 15'000'000; // a 30 MB answer
    std::vector<std::unique_ptr<PosixClient>> greedy;
    for (int g = 0; g < kGreedy; ++g) {
        greedy.push_back(std::make_unique<PosixClient>(server.socketPath()));
        QByteArray calls;
        for (int i = 1; i <= kCallsEach; ++i)
            calls += wire::frame(invokePayload(quint32(i), QStringLiteral("Big"), { Variant(kChars) }));
        ASSERT_TRUE(greedy.back()->trySend(calls));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.unsentBytes() > Endpoint::kMaxUnsentTotal; }, 20000));
    qsizetype most = 0;
    for (int i = 0; i < 40; ++i) {
        QThread::msleep(50);
        most = std::max(most, server.unsentBytes());
    }
    EXPECT_LE(most, Endpoint::kMaxUnsentCeiling + kGreedy * qsizetype(Endpoint::kSmallFrameBytes))
        << "the host held " << most << " bytes of answers nobody read";
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(good->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(5)) }).toInt(), 5);
    EXPECT_LT(clock.elapsed(), 1000);

    // The first greedy client reads at last: every answer, in order, each the whole answer or the fault that
    // asks it to try again.
    wire::ObjectCodec codec;
    codec.fromId = [](quint32, const QString&) -> DispatchPtr { return nullptr; };
    for (int i = 1; i <= kCallsEach; ++i) {
        const QByteArray frame = greedy.front()->readFrame();
        ASSERT_FALSE(frame.isEmpty()) << "answer " << i;
        if (wire::peekType(frame) == wire::MessageType::Fault) {
            const wire::FaultMessage fault = wire::decodeFault(frame);
            EXPECT_EQ(fault.callId, quint32(i));
            EXPECT_EQ(fault.number, err::OutOfMemory);
            EXPECT_TRUE(fault.description.contains(QStringLiteral("ask again later")))
                << fault.description.toStdString();
            continue;
        }
        const wire::ResultMessage answer = wire::decodeResult(frame, codec);
        EXPECT_EQ(answer.callId, quint32(i));
        EXPECT_EQ(answer.value.toString().size(), kChars);
    }
    // Once the others have gone, asking again gets the whole answer.
    greedy.resize(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.unsentBytes() == 0; }, 10000));
    ASSERT_TRUE(greedy.front()->trySend(
        wire::frame(invokePayload(kCallsEach + 1, QStringLiteral("Big"), { Variant(kChars) }))));
    const QByteArray again = greedy.front()->readFrame();
    ASSERT_EQ(wire::peekType(again), wire::MessageType::Result);
    EXPECT_EQ(wire::decodeResult(again, codec).value.toString().size(), kChars);
}

// Each connection closed for a bad frame used to write its own line: a client looping over bad frames
// filled the log. A few lines per window, then one line that counts the rest.
TEST(Transport, ConnectionsClosedForBadFramesAreLoggedAtALimitedRate)
{
    CapturedWarnings warnings;
    constexpr int kBad = 40;
    {
        ServerThread server;
        for (int i = 0; i < kBad; ++i) {
            PosixClient bad(server.socketPath());
            ASSERT_TRUE(bad.trySend(rawFrame(wire::kMaxFrameSize + 1, QByteArray(16, 'x'))));
            expectClosed(server);
        }
        SocketConnector connector(server.base());
        EXPECT_EQ(connector.createObject(kApplicationProgId)
                      ->call(Member::named(QStringLiteral("Echo")), { Variant(qint32(1)) })
                      .toInt(),
            1);
    }
    const QStringList shown = warnings.containing(QStringLiteral("closing a connection"));
    EXPECT_EQ(shown.size(), Endpoint::kWarningsPerWindow) << shown.join(u'\n').toStdString();
    const QStringList counted = warnings.containing(QStringLiteral("more connection(s)"));
    ASSERT_EQ(counted.size(), 1);
    EXPECT_TRUE(counted.front().contains(QString::number(kBad - Endpoint::kWarningsPerWindow)))
        << counted.front().toStdString();
}
