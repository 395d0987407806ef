// The X clipboard between a tool and the real host process. The tool (this test program) owns the
// picture; the host has to fetch it from here while the tool waits in its PasteThumbnail call, and must
// go on answering other clients while it waits for an owner. In-process tests cannot see either.

#include "e2ehost.h"

#include "automation/client.h"
#include "automation/error.h"
#include "automation/protocol.h"
#include "automation/runtimedir.h"
#include "platform/qtclipboard.h"
#include "support/imagedifference.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace e2e;
using velmora::automation::DispatchPtr;
using velmora::automation::Error;
using velmora::automation::Member;
using velmora::automation::SocketConnector;
using velmora::automation::Variant;
using velmora::testing::imageDifference;

// Not symmetric, so that a mirrored or rotated hand-over would show.
QImage testPicture(QColor ground)
{
    QImage picture(128, 128, QImage::Format_RGB32);
    picture.fill(ground);
    QPainter painter(&picture);
    painter.fillRect(10, 10, 60, 30, Qt::black);
    painter.fillRect(80, 70, 30, 50, Qt::yellow);
    return picture;
}

// Another program that takes the clipboard and then never answers a request for it: a window of its own on
// an X connection that nobody reads.
class SilentOwner
{
public:
    SilentOwner()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const char name[] = "CLIPBOARD";
        xcb_intern_atom_reply_t* clipboard
            = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        if (!clipboard)
            return;
        xcb_set_selection_owner(m_c, m_window, clipboard->atom, XCB_CURRENT_TIME);
        xcb_get_selection_owner_reply_t* owner
            = xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, clipboard->atom), nullptr);
        m_owns = owner && owner->owner == m_window;
        std::free(owner);
        std::free(clipboard);
    }
    ~SilentOwner() { xcb_disconnect(m_c); }
    SilentOwner(const SilentOwner&) = delete;
    SilentOwner& operator=(const SilentOwner&) = delete;
    bool owns() const { return m_owns; }

private:
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_window = 0;
    bool m_owns = false;
};

// A caller that speaks frames by hand, so that it can leave in the middle of its call.
class LeavingCaller
{
public:
    explicit LeavingCaller(const QString& socketPath)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(socketPath);
        std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~LeavingCaller() { leave(); }
    LeavingCaller(const LeavingCaller&) = delete;
    LeavingCaller& operator=(const LeavingCaller&) = delete;

    // Asks for the record's PasteThumbnail and returns once the host said it answers later. The objects a
    // connection is handed are numbered from 1: the front catalog, its records, then the record.
    bool startPaste(qint64 recordId)
    {
        namespace wire = velmora::automation::wire;
        using velmora::automation::InvokeKind;
        const std::vector<wire::InvokeMessage> calls = {
            { 1, wire::kRootObjectId, Member::id(7, QStringLiteral("FrontCatalog")), InvokeKind::PropertyGet, {} },
            { 2, 1, Member::id(3, QStringLiteral("Records")), InvokeKind::PropertyGet, {} },
            { 3, 2, Member::named("ItemByID"), InvokeKind::Method, { Variant(qint32(recordId)) } },
            { 4, 3, Member::id(41, QStringLiteral("PasteThumbnail")), InvokeKind::Method, {} },
        };
        wire::ObjectCodec codec;
        codec.toId = [](const DispatchPtr&, QString&) -> quint32 { return 0; };
        codec.fromId = [](quint32, const QString&) -> DispatchPtr { return nullptr; };
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const QByteArray frame = wire::frame(wire::encodeInvoke(calls[i], codec));
            if (!m_connected
                || ::send(m_fd, frame.constData(), std::size_t(frame.size()), MSG_NOSIGNAL) != frame.size())
                return false;
            const QByteArray answer = readFrame();
            const wire::MessageType expected
                = i + 1 < calls.size() ? wire::MessageType::Result : wire::MessageType::Pending;
            if (answer.isEmpty() || wire::peekType(answer) != expected) {
                ADD_FAILURE() << "call " << i + 1 << " answered with "
                              << (answer.isEmpty() ? -1 : int(wire::peekType(answer)));
                if (!answer.isEmpty() && wire::peekType(answer) == wire::MessageType::Fault)
                    ADD_FAILURE() << wire::decodeFault(answer).description.toStdString();
                return false;
            }
        }
        return true;
    }
    void leave()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    QByteArray readFrame()
    {
        QByteArray in;
        char chunk[4096];
        pollfd p { m_fd, POLLIN, 0 };
        while (::poll(&p, 1, 10000) > 0) {
            const ssize_t n = ::read(m_fd, chunk, sizeof(chunk));
            if (n <= 0)
                break;
            in.append(chunk, n);
            const QList<QByteArray> frames = velmora::automation::wire::takeFrames(in);
            if (!frames.isEmpty())
                return frames.first();
        }
        return {};
    }

    int m_fd = -1;
    bool m_connected = false;
};

class ClipboardX11Test : public E2eTest
{
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        // The host draws on this program's X server, not offscreen.
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        ASSERT_FALSE(m_env.value(QStringLiteral("DISPLAY")).isEmpty());
        ASSERT_NO_FATAL_FAILURE(serveDemo(m_idOf));
    }

    void TearDown() override
    {
        stopHost();
        E2eTest::TearDown();
    }

    DispatchPtr record(const DispatchPtr& app, const char* name)
    {
        const DispatchPtr catalog = app->get(Member::id(7, QStringLiteral("FrontCatalog"))).toObject();
        const DispatchPtr records = catalog->get(Member::id(3, QStringLiteral("Records"))).toObject();
        return records->call(Member::named("ItemByID"), { Variant(qint32(m_idOf.value(QString::fromLatin1(name)))) })
            .toObject();
    }

    // The record's thumbnail as the host keeps it. Not through the clipboard: this program's next picture
    // must not compete with the host for the clipboard.
    QImage thumbnailOf(const DispatchPtr& record)
    {
        const QString png = record->call(Member::named("ThumbnailPng")).toString();
        return QImage::fromData(QByteArray::fromBase64(png.toLatin1()), "PNG");
    }

    QHash<QString, qint64> m_idOf;
};

TEST_F(ClipboardX11Test, APictureOnTheToolsOwnClipboardIsPastedAtOnce)
{
    SocketConnector connector(m_runtime.path());
    const DispatchPtr app = connector.createObject(QStringLiteral("Velmora.Application"));
    const DispatchPtr target = record(app, "Harbor.png");

    std::vector<qint64> times;
    for (const QColor ground : { QColor(Qt::red), QColor(Qt::blue), QColor(Qt::darkGreen) }) {
        const QImage picture = testPicture(ground);
        QGuiApplication::clipboard()->setImage(picture);
        QElapsedTimer clock;
        clock.start();
        target->call(Member::id(41, QStringLiteral("PasteThumbnail")));
        times.push_back(clock.elapsed());
        EXPECT_LT(imageDifference(thumbnailOf(target), picture), 2.0) << "the thumbnail is not the picture pasted";
    }
    std::sort(times.begin(), times.end());
    // Before the waiting call delivered the clipboard's requests, each paste took 65 s and failed.
    EXPECT_LT(times[1], 100) << "pastes took " << times[0] << ", " << times[1] << " and " << times[2] << " ms";
}

// The clipboard going back and forth, as when Satellite copies thumbnails while Preview Stamper pastes: each side
// takes the clipboard over from the other, however long ago it last heard from the display.
TEST_F(ClipboardX11Test, TheClipboardGoesBackAndForthBetweenToolAndHost)
{
    SocketConnector connector(m_runtime.path());
    const DispatchPtr app = connector.createObject(QStringLiteral("Velmora.Application"));
    const DispatchPtr target = record(app, "Harbor.png");
    const DispatchPtr source = record(app, "Sunset.jpg");
    velmora::platform::QtClipboard clipboard;
    for (const QColor ground : { QColor(Qt::red), QColor(Qt::darkBlue), QColor(Qt::darkYellow) }) {
        QThread::msleep(30);
        source->call(Member::named("CopyThumbnail"));
        EXPECT_LT(imageDifference(clipboard.bitmap(), thumbnailOf(source)), 2.0) << "the host's copy did not arrive";
        QThread::msleep(30);
        const QImage picture = testPicture(ground);
        clipboard.setBitmap(picture);
        target->call(Member::id(41, QStringLiteral("PasteThumbnail")));
        EXPECT_LT(imageDifference(thumbnailOf(target), picture), 2.0) << "the paste took another picture";
    }
}

// A call made from an event that the waiting paste lets through, on the same connection: the host serves it
// after the paste, and each call gets its own answer.
TEST_F(ClipboardX11Test, ANestedCallDuringAPasteGetsItsOwnAnswer)
{
    SocketConnector connector(m_runtime.path());
    const DispatchPtr app = connector.createObject(QStringLiteral("Velmora.Application"));
    const DispatchPtr target = record(app, "Sunset small.jpg");
    const QImage picture = testPicture(Qt::darkCyan);
    QGuiApplication::clipboard()->setImage(picture);

    QObject context;
    qint32 nestedCount = -1;
    QString nestedFailure;
    QMetaObject::invokeMethod(
        &context,
        [&] {
            try {
                nestedCount = app->get(Member::id(3, QStringLiteral("Catalogs")))
                                  .toObject()
                                  ->get(Member::named("Count"))
                                  .toInt();
            } catch (const Error& e) {
                nestedFailure = e.description();
            }
        },
        Qt::QueuedConnection);
    target->call(Member::id(41, QStringLiteral("PasteThumbnail")));
    EXPECT_TRUE(nestedFailure.isEmpty()) << nestedFailure.toStdString();
    EXPECT_EQ(nestedCount, 1) << "the nested call did not run during the paste, or took another answer";
    EXPECT_LT(imageDifference(thumbnailOf(target), picture), 2.0);
    // The connection is still in step.
    EXPECT_EQ(app->get(Member::id(3, QStringLiteral("Catalogs"))).toObject()->get(Member::named("Count")).toInt(), 1);
}

// The owner does not serve the clipboard for a while (its thread is busy): the host waits for it without
// keeping a second client waiting, and takes the picture once the owner answers.
TEST_F(ClipboardX11Test, TheHostAnswersOthersWhileItWaitsForTheOwner)
{
    const QImage picture = testPicture(Qt::magenta);
    QGuiApplication::clipboard()->setImage(picture);

    // Threads without an event loop: neither call can hand the clipboard over itself.
    std::atomic<bool> pasted { false };
    QString pasteFailure;
    std::thread paste([&] {
        try {
            SocketConnector connector(m_runtime.path());
            const DispatchPtr app = connector.createObject(QStringLiteral("Velmora.Application"));
            record(app, "Forest.bmp")->call(Member::id(41, QStringLiteral("PasteThumbnail")));
        } catch (const Error& e) {
            pasteFailure = e.description();
        }
        pasted = true;
    });
    QThread::msleep(300);
    ASSERT_FALSE(pasted) << "the paste did not wait for the owner: " << pasteFailure.toStdString();

    qint64 otherTook = -1;
    qint32 catalogs = 0;
    std::thread other([&] {
        SocketConnector connector(m_runtime.path());
        QElapsedTimer clock;
        clock.start();
        const DispatchPtr app = connector.createObject(QStringLiteral("Velmora.Application"));
        const DispatchPtr list = app->get(Member::id(3, QStringLiteral("Catalogs"))).toObject();
        catalogs = list->get(Member::named("Count")).toInt();
        otherTook = clock.elapsed();
    });
    other.join();
    EXPECT_EQ(catalogs, 1);
    EXPECT_LT(otherTook, 1000) << "a second client waited " << otherTook << " ms on the host";
    EXPECT_FALSE(pasted);

    // Now the owner serves its clipboard again.
    QElapsedTimer clock;
    clock.start();
    while (!pasted && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    paste.join();
    EXPECT_TRUE(pasteFailure.isEmpty()) << pasteFailure.toStdString();
    SocketConnector connector(m_runtime.path());
    const DispatchPtr app = connector.createObject(QStringLiteral("Velmora.Application"));
    EXPECT_LT(imageDifference(thumbnailOf(record(app, "Forest.bmp")), picture), 2.0);
}

// An owner that never answers costs the caller one deadline, not a minute, and leaves the record as it was.
TEST_F(ClipboardX11Test, AnOwnerThatNeverAnswersEndsInOneDeadline)
{
    SocketConnector connector(m_runtime.path());
    const DispatchPtr app = connector.createObject(QStringLiteral("Velmora.Application"));
    const QImage before = thumbnailOf(record(app, "Sunset.jpg"));
    ASSERT_FALSE(before.isNull());
    QGuiApplication::clipboard()->setImage(testPicture(Qt::cyan));

    int number = 0;
    QString description;
    QElapsedTimer clock;
    clock.start();
    std::thread paste([&] {
        try {
            SocketConnector own(m_runtime.path());
            record(own.createObject(QStringLiteral("Velmora.Application")), "Sunset.jpg")
                ->call(Member::id(41, QStringLiteral("PasteThumbnail")));
        } catch (const Error& e) {
            number = e.number();
            description = e.description();
        }
    });
    paste.join(); // this thread serves no clipboard meanwhile
    const qint64 took = clock.elapsed();
    EXPECT_EQ(number, 50013);
    EXPECT_TRUE(description.contains(QStringLiteral("did not hand over"))) << description.toStdString();
    EXPECT_GE(took, 4500);
    EXPECT_LT(took, 15000);
    EXPECT_LT(imageDifference(thumbnailOf(record(app, "Sunset.jpg")), before), 0.5);
}

// Ten callers pasting at once from an owner that never answers share one hand-over: each hears so after one
// deadline, not after the deadlines of everyone queued before it (5, 10, ... 50 seconds).
TEST_F(ClipboardX11Test, PastesAtOnceFromAnOwnerThatNeverAnswersEndTogether)
{
    SilentOwner owner;
    ASSERT_TRUE(owner.owns());
    constexpr int kCallers = 10;
    std::vector<std::thread> callers;
    std::vector<qint64> took(kCallers, -1);
    std::vector<int> numbers(kCallers, 0);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&, i] {
            try {
                SocketConnector own(m_runtime.path());
                record(own.createObject(QStringLiteral("Velmora.Application")), "Sunset.jpg")
                    ->call(Member::id(41, QStringLiteral("PasteThumbnail")));
            } catch (const Error& e) {
                numbers[std::size_t(i)] = e.number();
            }
            took[std::size_t(i)] = clock.elapsed();
        });
    for (std::thread& t : callers)
        t.join();
    for (int i = 0; i < kCallers; ++i) {
        EXPECT_EQ(numbers[std::size_t(i)], 50013) << "caller " << i;
        EXPECT_GE(took[std::size_t(i)], 4500) << "caller " << i;
        // One deadline and the time to start ten callers; the second deadline would be past 10 s.
        EXPECT_LT(took[std::size_t(i)], 9000) << "caller " << i << " waited behind another's hand-over";
    }
}

// Callers that go away while the host waits for the clipboard's owner leave nothing behind: a paste asked
// for afterwards, from a new owner that answers, is not held up behind their hand-overs.
TEST_F(ClipboardX11Test, PastesWhoseCallersLeftDoNotHoldUpTheNextOne)
{
    auto silent = std::make_unique<SilentOwner>();
    ASSERT_TRUE(silent->owns());
    const qint64 sunset = m_idOf.value(QStringLiteral("Sunset.jpg"));
    for (int i = 0; i < 20; ++i) {
        LeavingCaller caller(velmora::automation::socketPathFor(
            velmora::automation::runtimeDirectory(m_runtime.path()), velmora::automation::kApplicationProgId));
        ASSERT_TRUE(caller.startPaste(sunset)) << "caller " << i;
        caller.leave();
    }

    SocketConnector connector(m_runtime.path());
    const DispatchPtr app = connector.createObject(QStringLiteral("Velmora.Application"));
    const DispatchPtr target = record(app, "Harbor.png");
    const QImage picture = testPicture(Qt::darkMagenta);
    velmora::platform::QtClipboard clipboard;
    // This program's X time moves on as it handles the display's events: once it has heard that the silent
    // owner took the clipboard, its own claim is later than that one and holds.
    QGuiApplication::sync();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    clipboard.setBitmap(picture);
    QElapsedTimer clock;
    clock.start();
    target->call(Member::id(41, QStringLiteral("PasteThumbnail")));
    const qint64 took = clock.elapsed();
    EXPECT_LT(imageDifference(thumbnailOf(target), picture), 2.0) << "the paste took another picture";
    // The hand-over left behind would have kept it waiting its deadline (5 s) or more.
    EXPECT_LT(took, 3000) << "the paste waited " << took << " ms behind hand-overs nobody wanted";
}

} // namespace
