// The X clipboard between a tool and the real host process. The tool (this test program) owns the
// picture; the host has to fetch it from here while the tool waits in its PasteThumbnail call, and must
// go on answering other clients while it waits for an owner. In-process tests cannot see either.

#include "e2ehost.h"

#include "automation/client.h"
#include "automation/error.h"
#include "platform/qtclipboard.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using namespace e2e;
using velmora::automation::DispatchPtr;
using velmora::automation::Error;
using velmora::automation::Member;
using velmora::automation::SocketConnector;
using velmora::automation::Variant;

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

// Mean difference per channel, 0 to 255.
double difference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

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
        EXPECT_LT(difference(thumbnailOf(target), picture), 2.0) << "the thumbnail is not the picture pasted";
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
        EXPECT_LT(difference(clipboard.bitmap(), thumbnailOf(source)), 2.0) << "the host's copy did not arrive";
        QThread::msleep(30);
        const QImage picture = testPicture(ground);
        clipboard.setBitmap(picture);
        target->call(Member::id(41, QStringLiteral("PasteThumbnail")));
        EXPECT_LT(difference(thumbnailOf(target), picture), 2.0) << "the paste took another picture";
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
    EXPECT_LT(difference(thumbnailOf(target), picture), 2.0);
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
    EXPECT_LT(difference(thumbnailOf(record(app, "Forest.bmp")), picture), 2.0);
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
    EXPECT_LT(difference(thumbnailOf(record(app, "Sunset.jpg")), before), 0.5);
}

} // namespace
