// Satellite against the real host process on a real display: the thumbnail leaves the host through the X
// clipboard and reaches the window in this process. Each case runs on a private Xvfb of its own, which the test
// main starts before anything of Qt and stops by its process id (velmora_add_test ... X11).

#include "satellite/Satellite/frmmain.h"
#include "satellite/Satellite/picturebox.h"

#include "e2e/clipboardperson.h"
#include "e2e/e2ehost.h"

#include "automation/client.h"
#include "platform/files.h"
#include "platform/qtclipboard.h"
#include "platform/scripteddialogs.h"
#include "support/scripted.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <functional>
#include <vector>

namespace {

using namespace Qt::StringLiterals;
using satellite::frmMain;

// The thumbnail as the catalog file keeps it, read beside the host.
QImage storedThumbnail(const QString& catalogFile, qint64 recordId)
{
    sqlite3* db = nullptr;
    QImage picture;
    if (sqlite3_open_v2(QFile::encodeName(catalogFile).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT image FROM thumbnails WHERE record_id = ?1", -1, &st, nullptr)
            == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, recordId);
            if (sqlite3_step(st) == SQLITE_ROW)
                picture.loadFromData(
                    QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0)));
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return picture;
}

bool samePixels(const QImage& a, const QImage& b)
{
    return !a.isNull() && a.size() == b.size()
        && a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

class SatelliteDisplayTest : public e2e::E2eTest
{
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        // The host draws and owns the clipboard on the same display as the window.
        m_env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        m_env.insert(u"DISPLAY"_s, qEnvironmentVariable("DISPLAY"));
        ASSERT_NO_FATAL_FAILURE(serveDemo(idOf));
        connector = std::make_unique<velmora::automation::SocketConnector>(m_runtime.path());
        window = std::make_unique<frmMain>(
            velmora::common::Services { *connector, dialogs, cursor, driveFiles, clipboard });
    }

    void TearDown() override
    {
        window.reset();
        velmora::testing::expectNoSurprises(dialogs);
        if (m_host && m_host->state() != QProcess::NotRunning)
            stopHost();
        E2eTest::TearDown();
    }

    void select(const QStringList& names)
    {
        QStringList args { u"select-records"_s };
        for (const QString& n : names)
            args << QString::number(idOf.value(n));
        ok(args);
    }

    // Runs the event loop until the window's timer has ticked once more.
    bool waitForTick()
    {
        bool ticked = false;
        const QMetaObject::Connection c = QObject::connect(window->Timer, &QTimer::timeout, [&] { ticked = true; });
        QElapsedTimer clock;
        clock.start();
        while (!ticked && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        QObject::disconnect(c);
        return ticked;
    }

    QImage expectedThumbnail(const QString& name)
    {
        return storedThumbnail(files(u"demo/Demo.vcat"_s), idOf.value(name));
    }

    QStringList categories() const
    {
        QStringList out;
        for (int i = 0; i < window->lbCategories->count(); ++i)
            out << window->lbCategories->item(i)->text();
        return out;
    }

    void expectNothingShown(const QString& record)
    {
        EXPECT_EQ(window->laRecord->text(), record);
        EXPECT_TRUE(window->Thumbnail->picture().isNull());
        EXPECT_EQ(window->lbCategories->count(), 0);
        EXPECT_TRUE(window->edNotes->toPlainText().isEmpty());
    }

    QHash<QString, qint64> idOf;
    std::unique_ptr<velmora::automation::SocketConnector> connector;
    velmora::platform::ScriptedDialogs dialogs;
    velmora::platform::RecordingCursor cursor;
    const velmora::platform::Files driveFiles = velmora::platform::Files::fromEnvironment();
    velmora::platform::QtClipboard clipboard;
    std::unique_ptr<frmMain> window;
};

TEST_F(SatelliteDisplayTest, ThreeSelectedShowTheFirstWithItsPictureFromTheHost)
{
    select({ u"Sunset.jpg"_s, u"Forest.bmp"_s, u"Sunset small.jpg"_s });
    // As the program runs: loaded, and the first tick from its timer.
    window->load();
    ASSERT_TRUE(waitForTick());
    EXPECT_EQ(window->laCatalog->text(), u"Demo"_s);
    EXPECT_EQ(window->laRecord->text(), u"Sunset.jpg"_s);
    EXPECT_EQ(window->edNotes->toPlainText(), u"Evening at the bay"_s);
    EXPECT_EQ(categories(), (QStringList { u"Coast"_s, u"Summer"_s }));
    const QImage expected = expectedThumbnail(u"Sunset.jpg"_s);
    ASSERT_FALSE(expected.isNull());
    EXPECT_TRUE(samePixels(window->Thumbnail->picture(), expected));
    // And drawn so, from the box's top left corner.
    const QImage drawn = window->Thumbnail->grab().toImage();
    EXPECT_TRUE(samePixels(drawn.copy(QRect(QPoint(0, 0), expected.size())), expected));

    // The next tick follows the selection: the clipboard is read afresh, not from what the last tick got.
    select({ u"Forest.bmp"_s });
    ASSERT_TRUE(waitForTick());
    EXPECT_EQ(window->laRecord->text(), u"Forest.bmp"_s);
    EXPECT_TRUE(samePixels(window->Thumbnail->picture(), expectedThumbnail(u"Forest.bmp"_s)));
    window->Timer->stop();
}

TEST_F(SatelliteDisplayTest, AHostKilledBetweenTicksShowsNoCatalog)
{
    select({ u"Sunset.jpg"_s });
    window->Timer_Timer();
    ASSERT_FALSE(window->Thumbnail->picture().isNull());
    m_host->kill();
    ASSERT_TRUE(m_host->waitForFinished(e2e::kProcessTimeoutMs));
    window->Timer_Timer();
    EXPECT_EQ(window->laCatalog->text(), u"No catalog opened"_s);
    expectNothingShown(u"-"_s);
}

TEST_F(SatelliteDisplayTest, AHungHostLeavesTheWindowResponsive)
{
    select({ u"Sunset.jpg"_s });
    window->Timer_Timer();
    ASSERT_EQ(window->laRecord->text(), u"Sunset.jpg"_s);

    ASSERT_EQ(::kill(pid_t(m_host->processId()), SIGSTOP), 0);
    QElapsedTimer clock;
    clock.start();
    window->Timer_Timer();
    const qint64 tickMs = clock.elapsed();
    EXPECT_EQ(window->laCatalog->text(), u"No catalog opened"_s);
    expectNothingShown(u"-"_s);
    // One deadline, not one per call: the first call that meets the hung host ends the tick. The bound leaves a
    // whole second deadline of margin above the one the tick waits, for the time the tool spends besides waiting
    // (which load stretches); a tick that waited twice cannot pass it.
    EXPECT_LT(tickMs, 2 * frmMain::kCallDeadline.count()) << tickMs << " ms";

    // With the timer running against the hung host, the window keeps handling its events: the heartbeat gets its
    // turns before the first tick and between the first two, however long each tick waits.
    int beats = 0;
    std::vector<int> beatsAtTick;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++beats; });
    const QMetaObject::Connection ticked
        = QObject::connect(window->Timer, &QTimer::timeout, [&] { beatsAtTick.push_back(beats); });
    heartbeat.start(20);
    window->load();
    QElapsedTimer waited;
    waited.start();
    while (beatsAtTick.size() < 2 && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    window->Timer->stop();
    QObject::disconnect(ticked);
    ASSERT_EQ(beatsAtTick.size(), 2u) << "the timer did not tick twice";
    EXPECT_GT(beatsAtTick[0], 0);
    EXPECT_GT(beatsAtTick[1], beatsAtTick[0]);
    EXPECT_EQ(window->laCatalog->text(), u"No catalog opened"_s);

    // Woken up, the host answers a tick again: once it has worked through the calls that came while it was stopped,
    // which under load may take longer than one tick's deadline.
    ASSERT_EQ(::kill(pid_t(m_host->processId()), SIGCONT), 0);
    QElapsedTimer woken;
    woken.start();
    do
        window->Timer_Timer();
    while (window->laCatalog->text() != u"Demo"_s && woken.elapsed() < 30000);
    EXPECT_EQ(window->laCatalog->text(), u"Demo"_s);
    EXPECT_EQ(window->laRecord->text(), u"Sunset.jpg"_s);
}

// The tool's clipboard, with a moment of another program's between the host's copy and the tool's read.
class ClipboardWithAMoment : public velmora::platform::Clipboard
{
public:
    explicit ClipboardWithAMoment(velmora::platform::Clipboard& real)
        : m_real(real)
    {
    }
    std::function<void()> beforeRead;

    QImage bitmap() const override
    {
        if (beforeRead)
            beforeRead();
        return m_real.bitmap();
    }
    void setBitmap(const QImage& picture) override { m_real.setBitmap(picture); }
    void clear() override { m_real.clear(); }
    bool ownsContents() const override { return m_real.ownsContents(); }
    quint64 holder() const override { return m_real.holder(); }
    velmora::platform::ClipboardContents contents() const override { return m_real.contents(); }
    void restore(const velmora::platform::ClipboardContents& contents) override { m_real.restore(contents); }

private:
    velmora::platform::Clipboard& m_real;
};

TEST_F(SatelliteDisplayTest, TheTextAnotherProgramCopiedIsStillThereAfterEachTick)
{
    e2e::ClipboardPerson person;
    ASSERT_TRUE(person.start()) << person.problem().toStdString();
    ASSERT_TRUE(person.copyText(u"Invoice 2027-114, page 3"_s));
    select({ u"Sunset.jpg"_s });
    window->Timer_Timer();
    // The thumbnail came over the clipboard, and the person's text is back on it.
    EXPECT_TRUE(samePixels(window->Thumbnail->picture(), expectedThumbnail(u"Sunset.jpg"_s)));
    EXPECT_EQ(person.readText(), u"Invoice 2027-114, page 3"_s);
    // Tick after tick, also once the program that copied it no longer holds it.
    select({ u"Forest.bmp"_s });
    window->Timer_Timer();
    window->Timer_Timer();
    EXPECT_TRUE(samePixels(window->Thumbnail->picture(), expectedThumbnail(u"Forest.bmp"_s)));
    EXPECT_EQ(person.readText(), u"Invoice 2027-114, page 3"_s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"Invoice 2027-114, page 3"_s);

    // A picture the person copied comes back as that picture.
    ASSERT_TRUE(person.copyPicture(QColor(10, 200, 30)));
    window->Timer_Timer();
    EXPECT_TRUE(samePixels(window->Thumbnail->picture(), expectedThumbnail(u"Forest.bmp"_s)));
    const QImage back = clipboard.bitmap();
    ASSERT_EQ(back.size(), QSize(64, 48));
    EXPECT_EQ(back.pixelColor(30, 20), QColor(10, 200, 30));
}

TEST_F(SatelliteDisplayTest, WhatThePersonCopiesDuringATickIsNotOverwritten)
{
    e2e::ClipboardPerson person;
    ASSERT_TRUE(person.start()) << person.problem().toStdString();
    ASSERT_TRUE(person.copyText(u"older words"_s));
    select({ u"Sunset.jpg"_s });
    ClipboardWithAMoment hooked(clipboard);
    bool copied = false;
    hooked.beforeRead = [&] { copied = person.copyText(u"newer words"_s); };
    frmMain other(velmora::common::Services { *connector, dialogs, cursor, driveFiles, hooked });
    other.Timer_Timer();
    ASSERT_TRUE(copied);
    // The host's thumbnail had been taken over before the read: no picture, and the new text stays.
    EXPECT_TRUE(other.Thumbnail->picture().isNull());
    EXPECT_TRUE(person.owns());
    EXPECT_EQ(person.readText(), u"newer words"_s);
}

TEST_F(SatelliteDisplayTest, AnEmptyClipboardIsLeftEmpty)
{
    clipboard.clear();
    ASSERT_EQ(clipboard.holder(), 0u);
    select({ u"Sunset.jpg"_s });
    window->Timer_Timer();
    EXPECT_FALSE(window->Thumbnail->picture().isNull());
    EXPECT_EQ(clipboard.holder(), 0u);
    EXPECT_TRUE(clipboard.bitmap().isNull());
}

} // namespace
