// The accounts service against a real Samba server on a private loopback, and against this computer's own user
// database (NSS) with accounts that exist only in the test's private /etc.

#include "platform/scriptedaccounts.h"
#include "platform/systemaccounts.h"

#include "support/privatesmbserver.h"
#include "support/suitesmbserver.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace velmora;
using platform::AccountBuffer;
using platform::SystemAccounts;
using velmora::testing::PrivateSmbServer;

namespace {

// Before any thread: the program's own mount and network namespace.
const QString kNoNamespaces = velmora::testing::enterPrivateNamespaces();

// Result of one complete enumeration, built up by listAll() across its calls. Each call adds one
// status, so statuses has as many entries as calls counts.
struct Listing
{
    // Names of successive pages joined in the order they came. Repeats are kept, so a page
    // delivered twice shows up when the list is compared.
    QStringList names;
    // Has at least one entry when listAll() returns, which is why the tests may use first() and
    // last() without a check.
    QList<quint32> statuses;
    int calls = 0;
};

// Every call of a listing, as a careful caller makes them: buffers freed, the resume handle carried.
Listing listAll(platform::Accounts& accounts, const QString& server, quint32 prefMaxLen = 255)
{
    Listing listing;
    // Zero asks for the start of the list. It lives outside the loop because userEnum() writes the
    // next position into it and has to get that same value back on the following call.
    quint32 resume = 0;
    for (;;) {
        AccountBuffer buffer = nullptr;
        quint32 read = 0;
        quint32 total = 0;
        const quint32 status
            = accounts.userEnum(server, 0, platform::kFilterNormalAccount, buffer, prefMaxLen, read, total, resume);
        ++listing.calls;
        listing.statuses << status;
        // A failed call ends the listing here, before the buffer is looked at. Names from earlier
        // pages stay in the result, with the failing status last.
        if (status != platform::kNerrSuccess && status != platform::kErrorMoreData)
            return listing;
        // The names are read out of the buffer, so this has to come before bufferFree().
        for (quint32 i = 0; i < read; ++i)
            listing.names << accounts.accountName(buffer, i);
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void.
        EXPECT_EQ(accounts.bufferFree(buffer), platform::kNerrSuccess);
        // Besides the normal end, this stops a service that reports more data but delivers no
        // names, which would otherwise loop forever, and one that never finishes: the 1001st call
        // is the last.
        if (status != platform::kErrorMoreData || read == 0 || listing.calls > 1000)
            return listing;
    }
}

TEST(LoginDefs, TheNormalUserRangeComesFromLoginDefs)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        quint32 first;
        quint32 last;
    };
    // Each bound falls back on its own: "UID_MIN lots" gives 1000 while the valid UID_MAX 4000
    // beside it still counts. In the second row neither the commented 5 nor the 100 of SYS_UID_MIN
    // may be taken for UID_MIN, and the missing UID_MAX becomes 60000.
    const std::vector<Case> cases = {
        { "both given", "UID_MIN 2000\nUID_MAX 3000\n", 2000, 3000 },
        { "tabs, comments and other keys", "# UID_MIN 5\nSYS_UID_MIN\t100\nUID_MIN\t\t1500 # ours\n", 1500, 60000 },
        { "nothing said", "MAIL_DIR /var/mail\n", 1000, 60000 },
        { "not a number", "UID_MIN lots\nUID_MAX 4000\n", 1000, 4000 },
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("login.defs"));
        QFile f(path);
        // The rows share one path, so Truncate is needed to keep the tail of a longer earlier text
        // out of the next row.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.text);
        // QFile buffers what it writes. Without the close, the range could be read from a file
        // that is still empty.
        f.close();
        const SystemAccounts::UidRange range = SystemAccounts::normalUidRange(path);
        EXPECT_EQ(range.first, c.first) << c.name;
        EXPECT_EQ(range.last, c.last) << c.name;
    }
    // A file that does not exist gives the same defaults as one that sets neither key.
    const SystemAccounts::UidRange missing = SystemAccounts::normalUidRange(dir.filePath(QStringLiteral("none")));
    EXPECT_EQ(missing.first, 1000u);
    EXPECT_EQ(missing.last, 60000u);
}

// Three names in pages of two: the first call delivers "a" and "b", reports more data and leaves
// the resume handle at 2, with "c" still to come. The one buffer handed out is held until
// bufferFree().
TEST(ScriptedAccounts, CountsEveryBufferUntilItIsFreed)
{
    platform::ScriptedAccounts accounts;
    accounts.answerInPages({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }, 2, 0);
    AccountBuffer first = nullptr;
    quint32 read = 0, total = 0, resume = 0;
    EXPECT_EQ(
        accounts.userEnum(QStringLiteral("\\\\s"), 0, 2, first, 255, read, total, resume), platform::kErrorMoreData);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(resume, 2u);
    // The index counts from zero within the page.
    EXPECT_EQ(accounts.accountName(first, 1), QStringLiteral("b"));
    EXPECT_EQ(accounts.buffersHeld(), 1);
    accounts.bufferFree(first);
    EXPECT_EQ(accounts.buffersHeld(), 0);
    EXPECT_TRUE(accounts.unexpected().isEmpty());
    // Deliberately the same buffer again. The scripted service records the misuse in unexpected(),
    // where a test can assert on it.
    accounts.bufferFree(first);
    EXPECT_EQ(accounts.unexpected().size(), 1) << "a second free is caught";
}

// Fixture whose server is shared by the whole suite, while the sign-on is made and dropped around
// each test. A test may therefore change the credentials, as the failure test does, without
// affecting the next one.
class RealAccounts : public ::testing::Test, protected velmora::testing::SuiteSmbServer
{
protected:
    static void SetUpTestSuite() { startServer(kNoNamespaces); }
    static void TearDownTestSuite() { stopServer(); }

    void SetUp() override { signOnToServer(); }
    void TearDown() override { logOff(); }
};

TEST_F(RealAccounts, AServerListsItsNormalAccountsInItsOwnOrderWithOrWithoutBackslashes)
{
    for (const QString& name : { QStringLiteral("127.0.0.1"), QStringLiteral("\\\\127.0.0.1") }) {
        SystemAccounts accounts;
        const Listing listing = listAll(accounts, name);
        EXPECT_EQ(listing.statuses.last(), platform::kNerrSuccess)
            << name.toStdString() << ": " << accounts.statusText(listing.statuses.last()).toStdString() << "\n"
            << server->log().toStdString();
        // List equality includes the order, so sorted names would fail here unless the server
        // itself sorts that way.
        EXPECT_EQ(listing.names, server->serverOrder()) << name.toStdString();
        // This account is known to the local user database, as the NSS test below shows. Finding
        // it here would mean the local list was answered in place of the server's.
        EXPECT_FALSE(listing.names.contains(QStringLiteral("localonly")))
            << "the server's accounts, not this computer's";
    }
}

TEST_F(RealAccounts, FailuresComeBackAsAStatusWithItsText)
{
    struct Case
    {
        const char* name;
        QString server;
        QString user;
        QString password;
    };
    // Each row spoils one thing and keeps the rest valid: the server name, then the password, then
    // the user.
    const std::vector<Case> cases = {
        { "no such server", QStringLiteral("\\\\nosuch"), server->user(), server->password() },
        { "a wrong password", QStringLiteral("\\\\127.0.0.1"), server->user(), QStringLiteral("not-the-password") },
        { "an unknown account", QStringLiteral("\\\\127.0.0.1"), QStringLiteral("nobody-here"), server->password() },
    };
    for (const Case& c : cases) {
        // Replaces the sign-on made by SetUp(), so it has to come before the listing.
        logOnAs(c.user, c.password);
        SystemAccounts accounts;
        const Listing listing = listAll(accounts, c.server);
        // listAll() stops at the first failing status, so one call means that the very first
        // request failed and no page came before it.
        ASSERT_EQ(listing.calls, 1) << c.name;
        const quint32 status = listing.statuses.last();
        EXPECT_NE(status, platform::kNerrSuccess) << c.name;
        EXPECT_NE(status, platform::kErrorMoreData) << c.name;
        EXPECT_TRUE(listing.names.isEmpty()) << c.name;
        const QString text = accounts.statusText(status);
        EXPECT_FALSE(text.isEmpty()) << c.name;
        EXPECT_FALSE(text.contains(server->password())) << c.name << ": the password shows";
    }
}

// A server that takes the connection and never says a word (a listener on its port that does not answer): the
// call ends after the deadline, with a status that says so, and the program's timers and repaints run meanwhile.
TEST_F(RealAccounts, AServerThatNeverAnswersEndsTheCallAfterTheDeadline)
{
    // SOCK_CLOEXEC keeps the listener out of programs started meanwhile, which could otherwise
    // hold the port open after the close below.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(445);
    address.sin_addr.s_addr = htonl(0x7F000002); // 127.0.0.2, beside the private server's 127.0.0.1
    // Lets the bind succeed although connections of an earlier listener on this port may still
    // linger in TIME_WAIT.
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    // The kernel completes the handshake for the backlog; nobody ever reads or writes.
    ASSERT_EQ(::listen(listener, 8), 0);

    int beats = 0;
    QTimer heartbeat;
    // The timer fires from this thread's event loop, so the count rises during userEnum() only if
    // that call keeps processing events while it waits.
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++beats; });
    heartbeat.start(100);
    SystemAccounts accounts;
    AccountBuffer buffer = nullptr;
    quint32 read = 0, total = 0, resume = 0;
    QElapsedTimer clock;
    clock.start();
    const quint32 status = accounts.userEnum(
        QStringLiteral("\\\\127.0.0.2"), 0, platform::kFilterNormalAccount, buffer, 4096, read, total, resume);
    // Taken before anything else, so that only the call itself is measured.
    const qint64 tookMs = clock.elapsed();
    ::close(listener);
    EXPECT_EQ(status, SystemAccounts::kErrorTimeout) << accounts.statusText(status).toStdString();
    EXPECT_EQ(accounts.statusText(status), QStringLiteral("The server did not answer within 10 seconds"));
    // Nothing was handed out, so there is nothing to free after a timeout.
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(read, 0u);
    // About the deadline: not Samba's own twenty seconds and more.
    EXPECT_GE(tookMs, SystemAccounts::kServerDeadlineMs - 100);
    EXPECT_LT(tookMs, SystemAccounts::kServerDeadlineMs + 3000);
    // One beat per 100 ms gives about 100 in ten seconds. Asking for half of that leaves room for
    // a slow machine.
    EXPECT_GE(beats, 50) << "the program's events waited for the call";

    // The same object asks the working server next, once the abandoned call has ended.
    const Listing listing = listAll(accounts, QStringLiteral("\\\\127.0.0.1"));
    EXPECT_EQ(listing.statuses.last(), platform::kNerrSuccess)
        << accounts.statusText(listing.statuses.last()).toStdString();
    EXPECT_EQ(listing.names, server->serverOrder());
}

TEST_F(RealAccounts, OnlyLevelZeroIsAnswered)
{
    SystemAccounts accounts;
    AccountBuffer buffer = nullptr;
    quint32 read = 0, total = 0, resume = 0;
    // The null name stands for this computer, so the level is checked on the server path and on
    // the local one.
    for (const QString& name : { QStringLiteral("\\\\127.0.0.1"), QString() })
        EXPECT_EQ(accounts.userEnum(name, 1, platform::kFilterNormalAccount, buffer, 255, read, total, resume),
            platform::kErrorInvalidLevel);
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(RealAccounts, ThisComputerListsItsNormalUsersThroughNss)
{
    const SystemAccounts::UidRange range = SystemAccounts::normalUidRange();
    // A null name and bare backslashes both mean this computer.
    for (const QString& name : { QString(), QStringLiteral("\\\\") }) {
        SystemAccounts accounts;
        // Large enough for the whole list to arrive in a single call.
        const Listing whole = listAll(accounts, name, 100000);
        EXPECT_EQ(whole.calls, 1);
        EXPECT_EQ(whole.statuses.last(), platform::kNerrSuccess);
        for (const char* account : { "acct1", "acct2", "acct3", "localonly" })
            EXPECT_TRUE(whole.names.contains(QString::fromLatin1(account)))
                << account << " in " << whole.names.join(QLatin1Char(' ')).toStdString();
        // root has user id 0, below the normal range.
        EXPECT_FALSE(whole.names.contains(QStringLiteral("root")));
        for (const QString& user : whole.names) {
            // getpwnam() returns storage that a later call may overwrite, so the entry is used
            // before the next name is looked up.
            const passwd* entry = getpwnam(user.toUtf8().constData());
            ASSERT_NE(entry, nullptr) << user.toStdString();
            EXPECT_GE(entry->pw_uid, range.first) << user.toStdString();
            EXPECT_LE(entry->pw_uid, range.last) << user.toStdString();
        }

        // A small buffer: one name a call, the resume handle carrying the place, every name once.
        const Listing paged = listAll(accounts, name, 1);
        EXPECT_EQ(paged.names, whole.names);
        // The last name must already come with success, not with more data followed by an empty
        // call: four names take four calls, three reporting more data and one success.
        EXPECT_EQ(paged.calls, whole.names.size());
        EXPECT_EQ(paged.statuses.last(), platform::kNerrSuccess);
        // With a single name the first call is also the last and reports success.
        if (paged.calls > 1) {
            EXPECT_EQ(paged.statuses.first(), platform::kErrorMoreData);
        }
    }
}

} // namespace
