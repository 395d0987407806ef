// Preview Stamper against the real host process on a private X server: the window runs in this program with a
// scripted person, the picture goes over the real X clipboard, and the host pastes it into each record.

#ifdef PREVIEWSTAMPER_BINARY

#include "e2ehost.h"

#include "editors/PreviewStamper/frmmain.h"

#include "automation/client.h"
#include "automation/runtimedir.h"
#include "platform/files.h"
#include "platform/qtclipboard.h"
#include "platform/scripteddialogs.h"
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

// Gives the mean absolute difference per colour channel, from 0 for equal pictures up to 255. A
// null picture or a size mismatch counts as the full 255, so a record without a thumbnail cannot
// pass an upper limit such as 2.0.
double difference(const QImage& a, const QImage& b)
{
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return 255;
    // Both pictures go to one 32-bit format first, so a stored format or alpha channel adds
    // nothing to the sum.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // Three channels per pixel: pictures that differ by 6 in red alone give 6 / 3 = 2.0, which
    // just misses the limit "below 2.0".
    return sum / (3.0 * x.width() * x.height());
}

// Builds up in the order host, connector, application object, window, and takes down from the
// window backwards, since each stage uses the ones before it.
class PreviewStamperX11Test : public E2eTest
{
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        // A process takes its environment when it starts, so this comes before serveDemo().
        m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        ASSERT_NO_FATAL_FAILURE(serveDemo(m_idOf));
        // The tool reads the same drive map as the host.
        qputenv("VELMORA_DRIVES", QFile::encodeName(files(QStringLiteral("demo/drives"))));
        // Reads the environment of this process, which m_env does not change; the qputenv() above
        // has to come first.
        m_files = std::make_unique<platform::Files>(platform::Files::fromEnvironment());
        m_connector = std::make_unique<automation::SocketConnector>(m_runtime.path());
        m_app = common::Application(m_connector->createObject(automation::kApplicationProgId));
        m_window
            = std::make_unique<frmMain>(common::Services { *m_connector, m_dialogs, m_cursor, *m_files, m_clipboard });
    }

    void TearDown() override
    {
        // The window was given the connector, the files and the clipboard, so it goes first. The
        // application object is released while its connector still exists.
        m_window.reset();
        m_app = {};
        m_connector.reset();
        stopHost();
        velmora::testing::expectNoSurprises(m_dialogs);
        E2eTest::TearDown();
    }

    // Selects the records in the host and returns their ids in the order of the names, so ids[i]
    // belongs to names[i]. A name that is not in m_idOf yields id 0.
    QList<qint64> select(const QStringList& names)
    {
        QList<qint64> ids;
        QStringList text;
        for (const QString& name : names) {
            ids << m_idOf.value(name);
            text << QString::number(ids.last());
        }
        // The ids travel as one comma-separated text, for instance "4,2,5".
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

    // An empty text decodes to a null picture, which difference() rates as 255.
    QImage thumbnailOf(qint64 id)
    {
        return QImage::fromData(QByteArray::fromBase64(thumbnailText(id).toLatin1()), "PNG");
    }

    // A JPEG in the demo's pictures folder; the picture as the tool will load it.
    QString stampFile()
    {
        QImage drawn(128, 128, QImage::Format_RGB32);
        drawn.fill(QColor(30, 120, 200));
        QPainter painter(&drawn);
        painter.fillRect(8, 8, 70, 40, QColor(250, 220, 40));
        painter.fillRect(60, 80, 60, 40, QColor(200, 30, 60));
        // The painter has to let go of the picture before it is saved.
        painter.end();
        const QString native = files(QStringLiteral("demo/C/Demo/Pictures/stamp.jpg"));
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(drawn.save(native, "JPEG", 92));
        // Read back from the file, so that the losses of JPEG coding are already in the picture
        // that thumbnails are compared with.
        m_picture = QImage(native);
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
    // Null until stampFile() has run.
    QImage m_picture;
};

// The order counts: the Close test expects the first two to be stamped and the last three to be
// left.
const QStringList kAllFive = { QStringLiteral("Sunset.jpg"), QStringLiteral("Sunset small.jpg"),
    QStringLiteral("Harbor.png"), QStringLiteral("Forest.bmp"), QStringLiteral("Poster.eps") };

TEST_F(PreviewStamperX11Test, ThreeRecordsGetTheJpegAsTheirThumbnail)
{
    const QList<qint64> ids
        = select({ QStringLiteral("Sunset.jpg"), QStringLiteral("Harbor.png"), QStringLiteral("Forest.bmp") });
    // The answer is queued before the click because the dialog opens during it. stampFile() also
    // sets m_picture for the comparisons below.
    m_dialogs.expectFileDialog(stampFile());
    m_window->show();
    // click() runs the handler before it returns, so the label can be read on the next line.
    m_window->cmdAssignThumbnail->click();
    EXPECT_EQ(m_window->lblMessage->text(), QStringLiteral("Import is done!"));
    for (qint64 id : ids)
        EXPECT_LT(difference(thumbnailOf(id), m_picture), 2.0) << "record " << id;
    // The two that were not selected keep their own.
    EXPECT_GT(difference(thumbnailOf(m_idOf.value(QStringLiteral("Sunset small.jpg"))), m_picture), 20.0);
}

TEST_F(PreviewStamperX11Test, CloseDuringTheSecondOfFiveRecordsLeavesTheOtherThree)
{
    const QList<qint64> ids = select(kAllFive);
    m_dialogs.expectFileDialog(stampFile());
    m_window->show();
    // Close is clicked when the label says the second record is being stamped.
    QTimer watch;
    bool clicked = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!clicked && m_window->lblMessage->text() == QStringLiteral("Assigned: 2")) {
            clicked = true;
            m_window->cmdCancel->click();
        }
    });
    // A timer of 0 ms fires whenever events are processed. The import runs inside click() on this
    // same thread, so the second click can get in only while the import lets events through.
    watch.start(0);
    m_window->cmdAssignThumbnail->click();
    // Without the second click, the checks below would say nothing about Close.
    ASSERT_TRUE(clicked);
    for (int i = 0; i < 5; ++i) {
        // The record in hand when Close comes is still finished: 0 and 1 carry the stamp, 2 to 4
        // do not.
        if (i < 2) {
            EXPECT_LT(difference(thumbnailOf(ids[i]), m_picture), 2.0) << kAllFive[i].toStdString();
        } else {
            EXPECT_GT(difference(thumbnailOf(ids[i]), m_picture), 20.0)
                << kAllFive[i].toStdString() << " was stamped after Close";
        }
    }
    EXPECT_EQ(m_window->lblMessage->text(), QStringLiteral("Import is done!"));
    // Close during a run ends the run and leaves the window open.
    EXPECT_TRUE(m_window->isVisible());
}

TEST_F(PreviewStamperX11Test, AJpgThatHoldsTextChangesNoThumbnail)
{
    const QList<qint64> ids = select(kAllFive);
    QStringList before;
    for (qint64 id : ids)
        before << thumbnailText(id);
    QFile text(files(QStringLiteral("demo/C/Demo/Pictures/notes.jpg")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Call the printer about the poster.\r\n");
    // Closing flushes the text to disk before the tool opens the file.
    text.close();
    m_dialogs.expectFileDialog(QStringLiteral("C:\\Demo\\Pictures\\notes.jpg"));
    m_dialogs.expectMessageBox(Answer::OK);
    m_window->cmdAssignThumbnail->click();
    // Fatal on a mismatch, since the next line reads element 0.
    ASSERT_EQ(m_dialogs.messageBoxes().size(), 1);
    EXPECT_TRUE(m_dialogs.messageBoxes()[0].text.startsWith(QStringLiteral("The picture file could not be loaded")));
    EXPECT_EQ(m_window->lblMessage->text(), QStringLiteral("Import stopped!"));
    // The texts are compared exactly, so even a thumbnail stored anew with slightly different
    // bytes would show.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(thumbnailText(ids[i]), before[i]) << kAllFive[i].toStdString();
}

} // namespace

#endif
