// Preview Stamper against the real host process on a private X server: the window runs in this program with a
// scripted person, the picture goes over the real X clipboard, and the host pastes it into each record.

#ifdef PREVIEWSTAMPER_BINARY

#include "clipboardperson.h"
#include "e2ehost.h"

#include "editors/PreviewStamper/frmmain.h"

#include "automation/client.h"
#include "automation/runtimedir.h"
#include "platform/files.h"
#include "platform/qtclipboard.h"
#include "platform/scripteddialogs.h"
#include "support/imagedifference.h"
#include "support/scripted.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

using namespace e2e;
using namespace velmora;
using platform::Answer;
using previewstamper::frmMain;
using velmora::testing::imageDifference;

// Runs the stamping window inside the test process against a host in a process of its own, joined
// by a socket connector and the X clipboard. A test selects records through m_app, queues the
// dialog answers, clicks the assign button and then reads the thumbnails back from the host. The
// click returns when the run is over, so answers must be queued before it, and whatever has to
// happen during the run comes from a timer or from a clipboard wrapper. SetUp() builds from the
// host up to the window, and TearDown() takes it apart the other way round.
class PreviewStamperX11Test : public E2eTest
{
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        // Has to come before serveDemo(), which starts the host with this environment. Without the
        // variable Qt picks the platform itself; a host on a platform other than X would not share
        // the clipboard with the window.
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        ASSERT_NO_FATAL_FAILURE(serveDemo(m_idOf));
        // The tool reads the same drive map as the host.
        qputenv("VELMORA_DRIVES", QFile::encodeName(files(QStringLiteral("demo/drives"))));
        // Comes after the qputenv() above, because it takes its setup from the environment.
        m_files = std::make_unique<platform::Files>(platform::Files::fromEnvironment());
        m_connector = std::make_unique<automation::SocketConnector>(m_runtime.path());
        m_app = common::Application(m_connector->createObject(automation::kApplicationProgId));
        // The window gets the fixture's own dialogs, cursor and clipboard, so a test can queue
        // answers in m_dialogs and see there what was shown.
        m_window
            = std::make_unique<frmMain>(common::Services { *m_connector, m_dialogs, m_cursor, *m_files, m_clipboard });
    }

    void TearDown() override
    {
        // The window goes first, while the connector and the host it works with still exist; then
        // the application object, the connector and last the host.
        m_window.reset();
        m_app = {};
        m_connector.reset();
        stopHost();
        // Checked once the window is gone, so a dialog raised while it closes counts too.
        velmora::testing::expectNoSurprises(m_dialogs);
        E2eTest::TearDown();
    }

    // Returns the IDs in the order of the names, which lets a test match ids[i] to names[i]. The
    // host gets them as one text, such as "4,7,9". A name that is not in the demo gives ID 0.
    QList<qint64> select(const QStringList& names)
    {
        QList<qint64> ids;
        QStringList text;
        for (const QString& name : names) {
            ids << m_idOf.value(name);
            text << QString::number(ids.last());
        }
        m_app.frontCatalog().callByName(
            QStringLiteral("SelectRecordsByID"), { automation::Variant(text.join(QLatin1Char(','))) });
        return ids;
    }

    // The stored thumbnail as PNG in base64, "" for none.
    QString thumbnailText(qint64 id)
    {
        return m_app.frontCatalog()
            .records()
            .itemByID(qint32(id))
            .callByName(QStringLiteral("ThumbnailPng"))
            .toString();
    }

    // A record without a thumbnail gives a null image, since the empty text decodes to no data.
    QImage thumbnailOf(qint64 id)
    {
        return QImage::fromData(QByteArray::fromBase64(thumbnailText(id).toLatin1()), "PNG");
    }

    // Runs the stamping, with Close clicked at the first moment the label says the second record is stamped.
    // False when that moment never came.
    bool runClosingAtTheSecondRecord()
    {
        // An interval of 0 fires whenever events are processed, so the label is looked at as often
        // as the running stamping lets events through. The flag keeps it to one click, however
        // long the label stands at 2. The timer is local and stops with the return.
        QTimer watch;
        bool clicked = false;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!clicked && m_window->lblMessage->text() == QStringLiteral("Assigned: 2")) {
                clicked = true;
                m_window->cmdCancel->click();
            }
        });
        watch.start(0);
        m_window->cmdAssignThumbnail->click();
        return clicked;
    }

    // A JPEG in the demo's pictures folder; the picture as the tool will load it.
    QString stampFile()
    {
        QImage drawn(128, 128, QImage::Format_RGB32);
        drawn.fill(QColor(30, 120, 200));
        QPainter painter(&drawn);
        painter.fillRect(8, 8, 70, 40, QColor(250, 220, 40));
        painter.fillRect(60, 80, 60, 40, QColor(200, 30, 60));
        painter.end();
        const QString native = files(QStringLiteral("demo/C/Demo/Pictures/stamp.jpg"));
        EXPECT_TRUE(drawn.save(native, "JPEG", 92));
        // JPEG loses detail, so the comparisons use the picture as read back from the file and not
        // the one drawn.
        m_picture = QImage(native);
        // The same file by its name on the host's drive C, the form the tool gets from the file
        // dialog.
        return QStringLiteral("C:\\Demo\\Pictures\\stamp.jpg");
    }

    QHash<QString, qint64> m_idOf;
    platform::ScriptedDialogs m_dialogs;
    platform::RecordingCursor m_cursor;
    platform::QtClipboard m_clipboard;
    std::unique_ptr<platform::Files> m_files;
    std::unique_ptr<automation::SocketConnector> m_connector;
    common::Application m_app;
    std::unique_ptr<frmMain> m_window;
    // Null until stampFile() has run; after that, the picture the stamped thumbnails are compared
    // with.
    QImage m_picture;
};

// The order matters: the test that closes early expects the first two to be stamped and the last
// three to be left alone.
const QStringList kAllFive = { QStringLiteral("Sunset.jpg"), QStringLiteral("Sunset small.jpg"),
    QStringLiteral("Harbor.png"), QStringLiteral("Forest.bmp"), QStringLiteral("Poster.eps") };

TEST_F(PreviewStamperX11Test, ThreeRecordsGetTheJpegAsTheirThumbnail)
{
    const QList<qint64> ids
        = select({ QStringLiteral("Sunset.jpg"), QStringLiteral("Harbor.png"), QStringLiteral("Forest.bmp") });
    // stampFile() also sets m_picture, so it has to run before the comparisons below.
    m_dialogs.expectFileDialog(stampFile());
    m_window->show();
    m_window->cmdAssignThumbnail->click();
    EXPECT_EQ(m_window->lblMessage->text(), QStringLiteral("Import is done!"));
    // Below 2.0 counts as the same picture and above 20.0 as another one; the wide gap leaves room
    // for small losses on the way through the clipboard and the host's scaling.
    for (qint64 id : ids)
        EXPECT_LT(imageDifference(thumbnailOf(id), m_picture), 2.0) << "record " << id;
    // The two that were not selected keep their own.
    EXPECT_GT(imageDifference(thumbnailOf(m_idOf.value(QStringLiteral("Sunset small.jpg"))), m_picture), 20.0);
}

TEST_F(PreviewStamperX11Test, CloseDuringTheSecondOfFiveRecordsLeavesTheOtherThree)
{
    const QList<qint64> ids = select(kAllFive);
    m_dialogs.expectFileDialog(stampFile());
    m_window->show();
    ASSERT_TRUE(runClosingAtTheSecondRecord()) << "the run never showed the second record";
    for (int i = 0; i < 5; ++i) {
        // Close falls while record 2 is in work, and that record is still finished: indexes 0 and
        // 1 are stamped, 2 to 4 keep their own thumbnails.
        if (i < 2) {
            EXPECT_LT(imageDifference(thumbnailOf(ids[i]), m_picture), 2.0) << kAllFive[i].toStdString();
        } else {
            EXPECT_GT(imageDifference(thumbnailOf(ids[i]), m_picture), 20.0)
                << kAllFive[i].toStdString() << " was stamped after Close";
        }
    }
    // A run cut short ends with the same text as a full one, and Close during a run ends the run
    // but not the window.
    EXPECT_EQ(m_window->lblMessage->text(), QStringLiteral("Import is done!"));
    EXPECT_TRUE(m_window->isVisible());
}

TEST_F(PreviewStamperX11Test, AJpgThatHoldsTextChangesNoThumbnail)
{
    const QList<qint64> ids = select(kAllFive);
    QStringList before;
    for (qint64 id : ids)
        before << thumbnailText(id);
    // The name passes for a picture, so the failure comes from loading the content and not from
    // the choice of file.
    QFile text(files(QStringLiteral("demo/C/Demo/Pictures/notes.jpg")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Call the printer about the poster.\r\n");
    text.close();
    m_dialogs.expectFileDialog(QStringLiteral("C:\\Demo\\Pictures\\notes.jpg"));
    m_dialogs.expectMessageBox(Answer::OK);
    m_window->cmdAssignThumbnail->click();
    // An ASSERT, because the next line reads the first box and must not do so from an empty list.
    ASSERT_EQ(m_dialogs.messageBoxes().size(), 1);
    EXPECT_TRUE(m_dialogs.messageBoxes()[0].text.startsWith(QStringLiteral("The picture file could not be loaded")));
    EXPECT_EQ(m_window->lblMessage->text(), QStringLiteral("Import stopped!"));
    // The encoded text is compared exactly: even the same picture stored anew with other bytes
    // would show.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(thumbnailText(ids[i]), before[i]) << kAllFive[i].toStdString();
}

// The tool's clipboard, with another program that copies right after some of the tool's sets: between the set and
// the host's read of it, as Satellite's CopyThumbnail every two seconds can land.
class ClipboardTakenBetween : public platform::Clipboard
{
public:
    // Keeps a reference to the real clipboard, which must outlive this object. The callback gets
    // the number of the set, counted from 1.
    ClipboardTakenBetween(platform::Clipboard& real, std::function<void(int set)> afterSet)
        : m_real(real)
        , m_afterSet(std::move(afterSet))
    {
    }
    QImage bitmap() const override { return m_real.bitmap(); }
    // The real set comes first and the callback last, so a copy made in the callback replaces the
    // tool's picture before the tool has control again. The other calls go straight through, so
    // the tool sees the true holder and contents afterwards.
    void setBitmap(const QImage& picture) override
    {
        m_real.setBitmap(picture);
        m_sizes << picture.size();
        m_afterSet(++m_sets);
    }
    void clear() override { m_real.clear(); }
    bool ownsContents() const override { return m_real.ownsContents(); }
    quint64 holder() const override { return m_real.holder(); }
    platform::ClipboardContents contents() const override { return m_real.contents(); }
    void restore(const platform::ClipboardContents& contents) override { m_real.restore(contents); }
    int sets() const { return m_sets; }
    const QList<QSize>& sizes() const { return m_sizes; }

private:
    platform::Clipboard& m_real;
    std::function<void(int)> m_afterSet;
    int m_sets = 0;
    QList<QSize> m_sizes;
};

TEST_F(PreviewStamperX11Test, ACameraSizeJpegIsStampedAsTheHostWouldScaleIt)
{
    // 6000 x 4000, with edges and a gradient that a careless scaling would smear or shift.
    QImage drawn(6000, 4000, QImage::Format_RGB32);
    {
        QPainter painter(&drawn);
        QLinearGradient ground(0, 0, 6000, 4000);
        ground.setColorAt(0, QColor(20, 60, 160));
        ground.setColorAt(1, QColor(230, 200, 90));
        painter.fillRect(drawn.rect(), ground);
        painter.fillRect(400, 300, 2200, 1400, QColor(200, 30, 40));
        painter.fillRect(3800, 2400, 1700, 1300, QColor(250, 250, 250));
        painter.setPen(QPen(Qt::black, 60));
        painter.drawLine(0, 4000, 6000, 0);
    }
    const QString native = files(QStringLiteral("demo/C/Demo/Pictures/camera.jpg"));
    ASSERT_TRUE(drawn.save(native, "JPEG", 90));
    const QImage full(native);
    const QList<qint64> ids
        = select({ QStringLiteral("Sunset.jpg"), QStringLiteral("Harbor.png"), QStringLiteral("Forest.bmp") });
    m_dialogs.expectFileDialog(QStringLiteral("C:\\Demo\\Pictures\\camera.jpg"));
    // Nothing is copied in between here; the wrapper just records the size of each picture set.
    ClipboardTakenBetween handedOver(m_clipboard, [](int) {});
    // A window of its own, since the fixture's window was built on the plain clipboard.
    frmMain window(common::Services { *m_connector, m_dialogs, m_cursor, *m_files, handedOver });
    window.show();
    window.cmdAssignThumbnail->click();
    EXPECT_EQ(window.lblMessage->text(), QStringLiteral("Import is done!"));
    // Each paste hands over the picture at the host's largest thumbnail size, not the camera's 24 megapixels.
    EXPECT_EQ(handedOver.sizes(), QList<QSize>(3, QSize(256, 170)));
    for (qint64 id : ids) {
        const QImage got = thumbnailOf(id);
        // The host's thumbnail of the whole picture: its longest side at the catalog's thumbnail size.
        const int side = std::max(got.width(), got.height());
        // The side is taken from the result, so the test does not depend on the catalog's
        // thumbnail size. The expected picture is scaled in one step from the full one, while the
        // stamped one went by way of 256 x 170, hence the slightly wider tolerance of 3.0.
        const QImage expected = full.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        EXPECT_EQ(got.size(), expected.size()) << "record " << id;
        EXPECT_LT(imageDifference(got, expected), 3.0) << "record " << id;
    }
}

TEST_F(PreviewStamperX11Test, APictureAnotherProgramCopiedInBetweenIsPastedOverAgain)
{
    e2e::ClipboardPerson person;
    ASSERT_TRUE(person.start()) << person.problem().toStdString();
    struct Case
    {
        const char* name;
        QList<int> takenAfterSets; // the tool's sets after which the other program copies its picture
        // How many records are expected to go without the picture; above 0, a message box is
        // expected as well.
        int missed;
    };
    // Three records; the second record's first set is the tool's second set.
    const QList<Case> cases = {
        { "taken once, on the second record", { 2 }, 0 },
        { "taken on every attempt for the second record", { 2, 3, 4, 5 }, 1 },
    };
    for (const Case& c : cases) {
        const QList<qint64> ids
            = select({ QStringLiteral("Sunset.jpg"), QStringLiteral("Harbor.png"), QStringLiteral("Forest.bmp") });
        // Plain green is unlike the stamp, so a record that got the other program's picture fails
        // the comparison.
        ClipboardTakenBetween taken(m_clipboard, [&](int set) {
            if (c.takenAfterSets.contains(set)) {
                EXPECT_TRUE(person.copyPicture(QColor(0, 255, 0))) << c.name;
            }
        });
        frmMain window(common::Services { *m_connector, m_dialogs, m_cursor, *m_files, taken });
        // Both cases share m_dialogs, so boxes are counted from here and not from zero.
        const qsizetype boxesBefore = m_dialogs.messageBoxes().size();
        m_dialogs.expectFileDialog(stampFile());
        if (c.missed > 0)
            m_dialogs.expectMessageBox(Answer::OK);
        window.cmdAssignThumbnail->click();
        EXPECT_EQ(window.lblMessage->text(), QStringLiteral("Import is done!")) << c.name;
        if (c.missed == 0) {
            EXPECT_EQ(m_dialogs.messageBoxes().size(), boxesBefore) << c.name;
            for (qint64 id : ids)
                EXPECT_LT(imageDifference(thumbnailOf(id), m_picture), 2.0) << c.name << ": record " << id;
            // Set 1 is for the first record, set 2 is taken, set 3 repeats the second record and
            // set 4 is for the third.
            EXPECT_EQ(taken.sets(), 4) << c.name;
        } else {
            ASSERT_EQ(m_dialogs.messageBoxes().size(), boxesBefore + 1) << c.name;
            // Sets 2 to 5 are the four attempts for the second record, and with the last one taken
            // too the tool gives it up. The message counts records from 1, so record 2 is ids[1].
            EXPECT_EQ(m_dialogs.messageBoxes().last().text,
                QStringLiteral("1 of the 3 selected records did not get the picture.\r\nThe first was record 2 of the "
                               "selection: another program took the clipboard before the host had read the picture, "
                               "4 times in a row"))
                << c.name;
            EXPECT_EQ(m_dialogs.messageBoxes().last().icon, platform::Icon::Stop) << c.name;
            // One missed record does not end the run: the records before and after it must have
            // the picture.
            EXPECT_LT(imageDifference(thumbnailOf(ids[0]), m_picture), 2.0) << c.name;
            EXPECT_LT(imageDifference(thumbnailOf(ids[2]), m_picture), 2.0) << c.name;
        }
    }
}

TEST_F(PreviewStamperX11Test, TheTextThePersonCopiedIsBackAfterTheRun)
{
    e2e::ClipboardPerson person;
    ASSERT_TRUE(person.start()) << person.problem().toStdString();
    ASSERT_TRUE(person.copyText(QStringLiteral("Call the printer at 10")));
    const QList<qint64> ids = select(kAllFive);
    m_dialogs.expectFileDialog(stampFile());
    m_window->cmdAssignThumbnail->click();
    EXPECT_EQ(m_window->lblMessage->text(), QStringLiteral("Import is done!"));
    for (qint64 id : ids)
        EXPECT_LT(imageDifference(thumbnailOf(id), m_picture), 2.0) << "record " << id;
    // Read by the other program over X, so the text must really be offered to others again and not
    // just be remembered by the tool.
    EXPECT_EQ(person.readText(), QStringLiteral("Call the printer at 10"));

    // Stopped by Close during the second record: given back too.
    ASSERT_TRUE(person.copyText(QStringLiteral("second note")));
    m_dialogs.expectFileDialog(stampFile());
    ASSERT_TRUE(runClosingAtTheSecondRecord()) << "the run never showed the second record";
    EXPECT_EQ(person.readText(), QStringLiteral("second note"));
}

TEST_F(PreviewStamperX11Test, WhatThePersonCopiedLastDuringTheRunIsWhatComesBack)
{
    e2e::ClipboardPerson person;
    ASSERT_TRUE(person.start()) << person.problem().toStdString();
    ASSERT_TRUE(person.copyText(QStringLiteral("before the run")));
    select(kAllFive);
    // While the fifth record is reached, before its set.
    bool copied = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The flag takes the result of the copy, so a copy that failed is tried again at the next
        // tick and one that worked is not repeated.
        if (!copied && m_window->lblMessage->text() == QStringLiteral("Assigned: 5"))
            copied = person.copyText(QStringLiteral("during the run"));
    });
    watch.start(0);
    m_dialogs.expectFileDialog(stampFile());
    m_window->cmdAssignThumbnail->click();
    ASSERT_TRUE(copied);
    // The fifth record's set replaces this text on the clipboard, so the tool has to keep what it
    // finds before a set, and not just what was there when the run began.
    EXPECT_EQ(person.readText(), QStringLiteral("during the run"));
}

} // namespace

#endif
