// The host under load end to end: a catalog whose listing passes the transport's limit, and the host at
// its descriptor limit.

#include "e2ehost.h"

#include "automation/client.h"
#include "automation/error.h"
#include "automation/protocol.h"
#include "automation/runtimedir.h"

#include <QThread>
#include <QtEndian>

#include <sqlite3.h>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace e2e;

namespace {

// Fills a catalog file that the host made with `count` records, straight through SQL: a catalog far
// past the transport's limit in one answer, in a second, without making a file per record.
void addRecordsBySql(const QString& catalog, int count)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(catalog).constData(), &db), SQLITE_OK);
    const QByteArray sql
        = QByteArrayLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ")
        + QByteArray::number(count)
        + QByteArrayLiteral(") INSERT INTO records(name, asset, asset_key, mac_file_type, added) "
                            "SELECT printf('picture-%06d.png', i), "
                            "printf('E:\\Pictures\\A big catalog of small pictures\\picture-%06d.png', i), "
                            "lower(printf('E:\\Pictures\\A big catalog of small pictures\\picture-%06d.png', i)), "
                            "'PNGf', '' FROM n");
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// A bare connection to the host's socket, to hold descriptors and to speak frames by hand.
struct RawConnection
{
    explicit RawConnection(const QString& path)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawConnection() { ::close(fd); }
    // True when the host has closed this connection (nothing was sent on it, so nothing is owed).
    bool closedByHost() const
    {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 0) <= 0)
            return false;
        char byte = 0;
        return ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) <= 0;
    }
    // Application.Name through the wire, as any client would ask it.
    QString applicationName()
    {
        namespace wire = velmora::automation::wire;
        wire::ObjectCodec codec;
        codec.toId = [](const velmora::automation::DispatchPtr&, QString&) -> quint32 { return 0; };
        codec.fromId = [](quint32, const QString&) -> velmora::automation::DispatchPtr { return nullptr; };
        const QByteArray call = wire::frame(
            wire::encodeInvoke({ 1, wire::kRootObjectId, velmora::automation::Member::named(QStringLiteral("Name")),
                                   velmora::automation::InvokeKind::PropertyGet, {} },
                codec));
        if (::send(fd, call.constData(), std::size_t(call.size()), MSG_NOSIGNAL) != ssize_t(call.size()))
            return {};
        QByteArray in;
        char chunk[4096];
        pollfd p { fd, POLLIN, 0 };
        while (::poll(&p, 1, 10000) > 0) {
            const ssize_t n = ::read(fd, chunk, sizeof(chunk));
            if (n <= 0)
                break;
            in.append(chunk, n);
            const QList<QByteArray> frames = wire::takeFrames(in);
            if (!frames.isEmpty())
                return wire::decodeResult(frames.first(), codec).value.toString();
        }
        return {};
    }
    int fd = -1;
    bool connected = false;
};

double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

} // namespace

// A catalog whose listing is larger than one message may carry: the one call that asks for all of it
// gets an error, the host stays up for it and for everyone else, and the listing verb pages through it.
TEST_F(E2eTest, ACatalogTooBigForOneAnswerIsListedInPagesAndTheHostStaysUp)
{
    constexpr int kRecords = 100000;
    const QString path = files(QStringLiteral("Big.vcat"));
    ASSERT_NO_FATAL_FAILURE(startHost());
    ok({ QStringLiteral("create"), path });
    ok({ QStringLiteral("close"), path });
    ASSERT_NO_FATAL_FAILURE(addRecordsBySql(path, kRecords));
    ok({ QStringLiteral("open"), path });

    velmora::automation::SocketConnector first(m_runtime.path());
    velmora::automation::SocketConnector second(m_runtime.path());
    const auto a = first.createObject(velmora::automation::kApplicationProgId);
    const auto b = second.createObject(velmora::automation::kApplicationProgId);
    const auto catalog = a->get(velmora::automation::Member::named(QStringLiteral("FrontCatalog"))).toObject();
    try {
        catalog->call(velmora::automation::Member::named(QStringLiteral("RecordsJson")));
        FAIL() << "an answer past the transport's limit arrived";
    } catch (const velmora::automation::Error& e) {
        EXPECT_EQ(e.number(), 7);
        EXPECT_TRUE(e.description().contains(QStringLiteral("RecordsJson"))) << e.description().toStdString();
    }
    // The caller that asked too much and a second client are both served.
    EXPECT_EQ(a->get(velmora::automation::Member::named(QStringLiteral("Name"))).toString(), QStringLiteral("Velmora"));
    EXPECT_EQ(b->get(velmora::automation::Member::named(QStringLiteral("Name"))).toString(), QStringLiteral("Velmora"));

    // Every record, once, in order, as JSON and as the table.
    const QJsonArray records = ok({ QStringLiteral("records"), QStringLiteral("--json") }).array();
    ASSERT_EQ(records.size(), kRecords);
    for (int i = 0; i < kRecords; ++i) {
        const QJsonObject r = records[i].toObject();
        ASSERT_EQ(r.value(QLatin1String("id")).toInteger(), i + 1);
        ASSERT_EQ(r.value(QLatin1String("name")).toString(),
            QStringLiteral("picture-%1.png").arg(i + 1, 6, 10, QLatin1Char('0')));
    }
    const QStringList lines
        = ok({ QStringLiteral("records"), QStringLiteral("--all") }).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), kRecords + 1); // the header and one line per record
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("ID"))) << lines.first().toStdString();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("100000 "))) << lines.last().toStdString();
    stopHost();
}

// At its descriptor limit the host refuses the connections it cannot take, without spinning, and goes
// on answering the ones it has.
TEST_F(E2eTest, AtTheDescriptorLimitExtraConnectionsAreRefusedAndTheOthersServed)
{
    constexpr int kLimit = 64;
    constexpr int kConnections = 100;
    m_hostWrapper = { QStringLiteral("prlimit"), QStringLiteral("--nofile=%1:%1").arg(kLimit) };
    ASSERT_NO_FATAL_FAILURE(startHost());
    const QString socket = velmora::automation::socketPathFor(
        m_runtime.path() + QStringLiteral("/velmora"), velmora::automation::kApplicationProgId);
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < kConnections; ++i) {
        connections.push_back(std::make_unique<RawConnection>(socket));
        ASSERT_TRUE(connections.back()->connected) << "connection " << i;
    }
    const double cpuBefore = cpuSecondsOf(m_host->processId());
    QThread::sleep(1);
    const double cpuAfter = cpuSecondsOf(m_host->processId());
    EXPECT_LT(cpuAfter - cpuBefore, 0.5) << "the host spins at its descriptor limit";

    int refused = 0;
    for (const auto& c : connections)
        refused += c->closedByHost() ? 1 : 0;
    EXPECT_GE(refused, kConnections - kLimit);
    EXPECT_LT(refused, kConnections);
    // A connection the host took is answered.
    EXPECT_EQ(connections.front()->applicationName(), QStringLiteral("Velmora"));

    connections.clear();
    EXPECT_EQ(list(QStringLiteral("catalogs")).size(), 0);
    stopHost();
}

namespace {

void runSql(const QString& catalog, const QByteArray& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(catalog).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

} // namespace

// An outline indented one step more on every line (a staircase) makes a category tree as deep as it has
// lines. Listing it takes the host time in proportion to its categories, page by page, while everyone
// else is served; the nested form, which would repeat every ancestor's name in every path, is refused
// before it is built.
TEST_F(E2eTest, ACategoryTreeAsDeepAsAnOutlineCanMakeIsListed)
{
    constexpr int kDepth = 32767;
    const QString path = files(QStringLiteral("Deep.vcat"));
    ASSERT_NO_FATAL_FAILURE(startHost());
    ok({ QStringLiteral("create"), path });
    ok({ QStringLiteral("close"), path });
    // A small tree with siblings at several levels first: its listing in pages, nested again by the
    // verb, is the very tree the host nests itself.
    ASSERT_NO_FATAL_FAILURE(runSql(path,
        "INSERT INTO categories(id, parent_id, name) VALUES (1, NULL, 'Places'), (2, 1, 'Coast'), "
        "(3, NULL, 'People'), (4, 1, 'Hills'), (5, 2, 'North \"Bay\"'), (6, 4, 'Ridge\\Top'), (7, 2, 'South')"));
    ok({ QStringLiteral("open"), path });
    velmora::automation::SocketConnector first(m_runtime.path());
    const auto app = first.createObject(velmora::automation::kApplicationProgId);
    const auto catalog = app->get(velmora::automation::Member::named(QStringLiteral("FrontCatalog"))).toObject();
    const QJsonArray nested = QJsonDocument::fromJson(
        catalog->call(velmora::automation::Member::named(QStringLiteral("CategoriesJson"))).toString().toUtf8())
                                  .array();
    ASSERT_EQ(nested.size(), 2);
    EXPECT_EQ(list(QStringLiteral("categories")), nested);
    EXPECT_EQ(ok({ QStringLiteral("categories") }).out.toStdString(),
        "Places\n  Coast\n    North \"Bay\"\n    South\n  Hills\n    Ridge\\Top\nPeople\n");
    ok({ QStringLiteral("close"), path });

    ASSERT_NO_FATAL_FAILURE(runSql(path,
        QByteArrayLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ")
            + QByteArray::number(kDepth)
            + QByteArrayLiteral(") INSERT INTO categories(id, parent_id, name) "
                                "SELECT 100 + i, CASE WHEN i = 1 THEN NULL ELSE 99 + i END, printf('step %d', i) "
                                "FROM n")));
    ok({ QStringLiteral("open"), path });
    const auto deepCatalog = app->get(velmora::automation::Member::named(QStringLiteral("FrontCatalog"))).toObject();
    try {
        deepCatalog->call(velmora::automation::Member::named(QStringLiteral("CategoriesJson")));
        FAIL() << "a nested listing of a tree " << kDepth << " levels deep arrived";
    } catch (const velmora::automation::Error& e) {
        EXPECT_EQ(e.number(), 7);
        EXPECT_TRUE(e.description().contains(QStringLiteral("in pages"))) << e.description().toStdString();
    }
    EXPECT_EQ(
        app->get(velmora::automation::Member::named(QStringLiteral("Name"))).toString(), QStringLiteral("Velmora"));

    const QStringList lines = ok({ QStringLiteral("categories") }).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7 + kDepth);
    EXPECT_EQ(lines[7], QStringLiteral("step 1"));
    EXPECT_EQ(lines[8], QStringLiteral("  step 2"));
    // Past 32 levels the text stops indenting and names the level.
    EXPECT_EQ(lines[7 + 32], QString(64, QLatin1Char(' ')) + QStringLiteral("step 33"));
    EXPECT_EQ(lines[7 + 33], QString(64, QLatin1Char(' ')) + QStringLiteral("(level 34) step 34"));
    EXPECT_EQ(lines.last(), QString(64, QLatin1Char(' ')) + QStringLiteral("(level %1) step %1").arg(kDepth));

    // A page deep down the staircase says where each category sits.
    const QJsonArray page = QJsonDocument::fromJson(
        deepCatalog
            ->call(velmora::automation::Member::named(QStringLiteral("CategoriesJson")),
                { velmora::automation::Variant(qint32(7 + 29999)), velmora::automation::Variant(qint32(2)) })
            .toString()
            .toUtf8())
                                .array();
    ASSERT_EQ(page.size(), 2);
    EXPECT_EQ(page[0].toObject().value(QLatin1String("name")).toString(), QStringLiteral("step 30000"));
    EXPECT_EQ(page[0].toObject().value(QLatin1String("depth")).toInt(), 29999);
    EXPECT_EQ(page[1].toObject().value(QLatin1String("parent")).toInteger(), 100 + 30000);
    stopHost();
}

namespace {

QByteArray readOneFrame(int fd)
{
    QByteArray in;
    char chunk[4096];
    pollfd p { fd, POLLIN, 0 };
    while (::poll(&p, 1, 60000) > 0) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n <= 0)
            break;
        in.append(chunk, n);
        if (in.size() >= 4) {
            const quint32 length = qFromBigEndian<quint32>(in.constData());
            if (in.size() >= 4 + qsizetype(length))
                return in.mid(4, qsizetype(length));
        }
    }
    return {};
}

bool sendCall(int fd, const velmora::automation::wire::InvokeMessage& call)
{
    namespace wire = velmora::automation::wire;
    wire::ObjectCodec codec;
    codec.toId = [](const velmora::automation::DispatchPtr&, QString&) -> quint32 { return 0; };
    codec.fromId = [](quint32, const QString&) -> velmora::automation::DispatchPtr { return nullptr; };
    const QByteArray frame = wire::frame(wire::encodeInvoke(call, codec));
    return ::send(fd, frame.constData(), std::size_t(frame.size()), MSG_NOSIGNAL) == frame.size();
}

} // namespace

// A big catalog is read for Find from the event loop as it opens. A find that comes before that is done waits
// for it without holding up the host: its caller hears at once that the answer comes later, another client is
// answered meanwhile, and the find's answer is the right one.
TEST_F(E2eTest, AFindWhileTheCatalogIsStillBeingReadWaitsWithoutHoldingUpOthers)
{
    namespace wire = velmora::automation::wire;
    using velmora::automation::InvokeKind;
    using velmora::automation::Member;
    using velmora::automation::Variant;
    constexpr int kRecords = 200000;
    const QString path = files(QStringLiteral("Big.vcat"));
    ASSERT_NO_FATAL_FAILURE(startHost());
    ok({ QStringLiteral("create"), path });
    ok({ QStringLiteral("close"), path });
    ASSERT_NO_FATAL_FAILURE(addRecordsBySql(path, kRecords));
    const QString socket = velmora::automation::socketPathFor(
        velmora::automation::runtimeDirectory(m_runtime.path()), velmora::automation::kApplicationProgId);
    RawConnection finder(socket);
    ASSERT_TRUE(finder.connected);
    velmora::automation::SocketConnector other(m_runtime.path());
    const auto otherApp = other.createObject(velmora::automation::kApplicationProgId);

    ok({ QStringLiteral("open"), path });
    ASSERT_TRUE(sendCall(finder.fd,
        { 1, wire::kRootObjectId, Member::id(7, QStringLiteral("FrontCatalog")), InvokeKind::PropertyGet, {} }));
    ASSERT_EQ(wire::peekType(readOneFrame(finder.fd)), wire::MessageType::Result);
    const QString query = QStringLiteral("\tName\tends with\t7.png");
    ASSERT_TRUE(
        sendCall(finder.fd, { 2, 1, Member::id(45, QStringLiteral("Find")), InvokeKind::Method, { Variant(query) } }));
    const QByteArray first = readOneFrame(finder.fd);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(wire::peekType(first), wire::MessageType::Pending)
        << "the find held up the host while it read the catalog";
    // Answered while the find waits.
    EXPECT_EQ(otherApp->get(Member::named(QStringLiteral("Name"))).toString(), QStringLiteral("Velmora"));

    wire::ObjectCodec codec;
    codec.fromId = [](quint32, const QString&) -> velmora::automation::DispatchPtr { return nullptr; };
    const QByteArray answer = wire::peekType(first) == wire::MessageType::Pending ? readOneFrame(finder.fd) : first;
    ASSERT_EQ(wire::peekType(answer), wire::MessageType::Result);
    const wire::ResultMessage found = wire::decodeResult(answer, codec);
    EXPECT_EQ(found.callId, 2u);
    EXPECT_EQ(found.value.toInt(), kRecords / 10);
    // Once the catalog has been read, a find is answered at once.
    ASSERT_TRUE(
        sendCall(finder.fd, { 3, 1, Member::id(45, QStringLiteral("Find")), InvokeKind::Method, { Variant(query) } }));
    const QByteArray again = readOneFrame(finder.fd);
    ASSERT_EQ(wire::peekType(again), wire::MessageType::Result);
    EXPECT_EQ(wire::decodeResult(again, codec).value.toInt(), kRecords / 10);
    stopHost();
}
