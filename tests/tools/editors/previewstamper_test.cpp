#include "editors/PreviewStamper/frmmain.h"

#include "support/controls.h"
#include "support/imagedifference.h"
#include "support/labelwatcher.h"
#include "support/toolfixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace velmora;
using host::testing::CatalogBuilder;
using host::testing::InProcessHost;
using platform::Answer;
using platform::Icon;
using previewstamper::frmMain;
using velmora::testing::imageDifference;

namespace {

const QString kDescription = QStringLiteral("This script sets the thumbnails of all selected records of the topmost "
                                            "catalog to the contents of a BMP, JPEG or GIF file.");
const QString kFilter = QStringLiteral("Bitmap File (*.bmp)|*.bmp|GIF File (*.gif)|*.gif|JPEG File (*.jpg)|*.jpg");

// Watches lblMessage at every pending-events point of a run.
struct RunWatcher : velmora::testing::LabelWatcher
{
    explicit RunWatcher(frmMain& window)
        : LabelWatcher(window.lblMessage)
    {
    }
};

class PreviewStamperTest : public velmora::testing::ToolFixture
{
protected:
    // `n` selected records, each with a thumbnail of its own.
    QList<qint64> selectedRecords(int n)
    {
        CatalogBuilder cat = host.catalog();
        QList<qint64> ids;
        // Records are added and selected in the same order, so ids[0] is record 1 of the selection
        // in the error reports. The picture numbers start at 101 to stay apart from the 7 used for
        // the stamp.
        for (int i = 1; i <= n; ++i)
            ids << cat.addRecord({ .asset = QStringLiteral("C:\\Jobs\\r%1.tif").arg(i),
                .thumbnail = InProcessHost::testPicture(100 + i, QSize(128, 96)) });
        cat.selectRecords(ids);
        return ids;
    }

    // The picture file the person picks, and the picture as the tool will load it.
    QString pictureFile(const char* format = "JPEG", const QString& name = QStringLiteral("C:\\Pictures\\stamp.jpg"))
    {
        // The host knows the file by its Windows name, while QImage needs the native path that
        // writePicture returns. Reading the file back puts the JPEG losses into the expected
        // picture too, so they don't count as a difference later. Call this before comparing
        // anything with `picture`, which is null until then.
        const QString native = host.writePicture(name, InProcessHost::testPicture(7, QSize(128, 128)), format);
        picture = QImage(native);
        return name;
    }

    QImage thumbnailOf(qint64 id)
    {
        // The host hands the thumbnail over as PNG in base64 text. PNG is lossless, so this step
        // adds no difference of its own, and text that does not decode gives a null image, which
        // difference() rates 255.
        const QString png = recordOf(id).callByName(QStringLiteral("ThumbnailPng")).toString();
        return QImage::fromData(QByteArray::fromBase64(png.toLatin1()), "PNG");
    }

    // Members are initialised after the base class, so services() can be called here, and
    // destroyed before it. The window therefore exists before a test adds its records, and the
    // tool has to look up the catalog at the click.
    std::unique_ptr<frmMain> window = std::make_unique<frmMain>(services());
    QImage picture;
};

TEST_F(PreviewStamperTest, WindowHasItsControlsAndCaptions)
{
    using velmora::testing::TabStop;
    // lblMessage must start out empty, since the tests read it as the progress and result of a
    // run.
    velmora::testing::expectControls(window.get(),
        { .objectName = QStringLiteral("frmMain"),
            .title = QStringLiteral("Preview Stamper"),
            .border = velmora::testing::Border::FixedDialog,
            .controls = { { QStringLiteral("lblDescription"), kDescription, TabStop::No },
                { QStringLiteral("lblMessage"), QString(), TabStop::No },
                { QStringLiteral("cmdAssignThumbnail"), QStringLiteral("Assign &Thumbnail") },
                { QStringLiteral("cmdCancel"), QStringLiteral("&Close") } } });
}

TEST_F(PreviewStamperTest, ThreeRecordsGetThePictureOneAfterTheOther)
{
    const QList<qint64> ids = selectedRecords(3);
    dialogs.watchCursor(&cursor);
    dialogs.expectFileDialog(pictureFile());
    QGuiApplication::clipboard()->setText(QStringLiteral("copied by the person"));
    window->show();
    RunWatcher watcher(*window);
    window->cmdAssignThumbnail->click();

    EXPECT_EQ(watcher.seen(),
        (QStringList { QStringLiteral("Assigned: 1"), QStringLiteral("Assigned: 2"), QStringLiteral("Assigned: 3") }));
    EXPECT_EQ(window->lblMessage->text(), QStringLiteral("Import is done!"));
    EXPECT_EQ(host.callTexts(QStringLiteral("PasteThumbnail")).size(), 3);
    for (qint64 id : ids)
        EXPECT_LT(imageDifference(thumbnailOf(id), picture), 2.0) << "record " << id;
    // The clipboard was borrowed for the run: what the person had copied is back.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied by the person"));
    EXPECT_TRUE(clipboard.bitmap().isNull());

    ASSERT_EQ(dialogs.shown().size(), 1);
    const platform::FileDialog& shown = dialogs.shown()[0].fileDialog;
    EXPECT_EQ(shown.mode, platform::FileDialog::Mode::Open);
    EXPECT_EQ(shown.defaultExt, QStringLiteral("*.bmp"));
    EXPECT_EQ(shown.filter, kFilter);
    EXPECT_EQ(shown.filterIndex, 1);
    // The hourglass comes after the dialog and goes with the run.
    EXPECT_FALSE(dialogs.shown()[0].cursorBusy);
    EXPECT_EQ(cursor.transitions(), (QStringList { QStringLiteral("busy"), QStringLiteral("default") }));
    EXPECT_TRUE(window->cmdAssignThumbnail->isEnabled());
    EXPECT_FALSE(window->isRunning());
}

TEST_F(PreviewStamperTest, BitmapAndGifFilesAreTakenToo)
{
    // Qt reads GIF but does not write it: a 12 x 8 picture in red, blue and yellow, made once by hand.
    const QByteArray gif(
        "\x47\x49\x46\x38\x39\x61\x0c\x00\x08\x00\xf1\x00\x00\xff\x00\x00\xff\xff\x00\x00\x00\xff\x00\x00\x00\x21"
        "\xf9\x04\x00\x00\x00\x00\x00\x2c\x00\x00\x00\x00\x0c\x00\x08\x00\x00\x02\x12\x94\x0f\xa9\x87\x9a\x6c\xdc"
        "\x83\xb2\xaa\x80\x83\x05\x59\xdb\xbe\x75\x05\x00\x3b",
        65);
    for (const char* format : { "BMP", "GIF" }) {
        InProcessHost fresh;
        platform::ScriptedDialogs boxes;
        CatalogBuilder cat = fresh.catalog();
        const qint64 id = cat.addRecord(QStringLiteral("C:\\a.tif"));
        cat.selectRecords({ id });
        const QString name = QStringLiteral("C:\\Pictures\\stamp.") + QString::fromLatin1(format).toLower();
        const QString native = qstrcmp(format, "GIF") == 0
            ? fresh.writeFile(name, gif)
            : fresh.writePicture(name, InProcessHost::testPicture(9, QSize(128, 128)), format);
        const QImage expected(native);
        ASSERT_FALSE(expected.isNull()) << format;
        boxes.expectFileDialog(name);
        frmMain w({ fresh.connector(), boxes, cursor, fresh.files(), clipboard });
        w.cmdAssignThumbnail->click();
        EXPECT_EQ(w.lblMessage->text(), QStringLiteral("Import is done!")) << format;
        const QString png = common::Catalog(common::Application(fresh.application()).frontCatalog())
                                .records()
                                .itemByID(qint32(id))
                                .callByName(QStringLiteral("ThumbnailPng"))
                                .toString();
        EXPECT_LT(imageDifference(QImage::fromData(QByteArray::fromBase64(png.toLatin1()), "PNG"), expected), 2.0)
            << format;
        velmora::testing::expectNoSurprises(boxes);
    }
}

// Close, or the window's close box, while the second of five records is stamped: that record is finished, the
// rest are left, and the window stays until a second Close.
TEST_F(PreviewStamperTest, CloseDuringTheSecondOfFiveRecordsStopsAfterIt)
{
    // Twice, as a person does whose first click seems to do nothing: the run is still stopping, and the window
    // stays until it has.
    for (const auto& [closeBox, times] :
        { std::pair { false, 1 }, std::pair { true, 1 }, std::pair { false, 2 }, std::pair { true, 2 } }) {
        SCOPED_TRACE(std::string(closeBox ? "close box" : "Close button") + " " + std::to_string(times) + "x");
        InProcessHost fresh;
        platform::ScriptedDialogs boxes;
        CatalogBuilder cat = fresh.catalog();
        QList<qint64> ids;
        for (int i = 1; i <= 5; ++i)
            ids << cat.addRecord({ .asset = QStringLiteral("C:\\r%1.tif").arg(i),
                .thumbnail = InProcessHost::testPicture(200 + i, QSize(128, 96)) });
        cat.selectRecords(ids);
        const QImage stamp = QImage(fresh.writePicture(
            QStringLiteral("C:\\stamp.jpg"), InProcessHost::testPicture(7, QSize(128, 128)), "JPEG"));
        boxes.expectFileDialog(QStringLiteral("C:\\stamp.jpg"));
        frmMain w({ fresh.connector(), boxes, cursor, fresh.files(), clipboard });
        w.show();
        RunWatcher watcher(w);
        watcher.onText([&](const QString& text) {
            if (text == QStringLiteral("Assigned: 2")) {
                for (int i = 0; i < times; ++i) {
                    if (closeBox)
                        w.close();
                    else
                        w.cmdCancel->click();
                }
            }
        });
        w.cmdAssignThumbnail->click();

        const auto thumbnail = [&](qint64 id) {
            const QString png = common::Catalog(common::Application(fresh.application()).frontCatalog())
                                    .records()
                                    .itemByID(qint32(id))
                                    .callByName(QStringLiteral("ThumbnailPng"))
                                    .toString();
            return QImage::fromData(QByteArray::fromBase64(png.toLatin1()), "PNG");
        };
        for (int i = 0; i < 5; ++i) {
            if (i < 2) {
                EXPECT_LT(imageDifference(thumbnail(ids[i]), stamp), 2.0)
                    << "record " << i + 1 << " closeBox " << closeBox;
            } else {
                EXPECT_GT(imageDifference(thumbnail(ids[i]), stamp), 20.0)
                    << "record " << i + 1 << " was stamped after Close; closeBox " << closeBox;
            }
        }
        EXPECT_EQ(fresh.callTexts(QStringLiteral("PasteThumbnail")).size(), 2);
        EXPECT_EQ(w.lblMessage->text(), QStringLiteral("Import is done!"));
        EXPECT_TRUE(w.isVisible()) << "Close during the run must leave the window open";
        w.cmdCancel->click();
        EXPECT_FALSE(w.isVisible()) << "a second Close closes the window";
        velmora::testing::expectNoSurprises(boxes);
    }
}

// A file that is no picture the tool takes: one stop box, and no record is walked or touched.
TEST_F(PreviewStamperTest, AFileThatIsNoPictureTouchesNoRecord)
{
    struct Case
    {
        const char* name;
        QString file;
        // Puts the file into the given host before the run; it does nothing for the file that is
        // meant to be missing.
        std::function<void(InProcessHost&)> make;
        // Expected end of the message, or empty where only its beginning is checked.
        QString reason;
    };
    // The PNG case shows that the content decides and not the extension: the file is a readable
    // picture with an accepted ending, and is still refused.
    const std::vector<Case> cases = {
        { "text in a .jpg", QStringLiteral("C:\\Pictures\\notes.jpg"),
            [](InProcessHost& h) { h.writeFile(QStringLiteral("C:\\Pictures\\notes.jpg"), "just some notes\r\n"); },
            QString() },
        { "a PNG named .bmp", QStringLiteral("C:\\Pictures\\png.bmp"),
            [](InProcessHost& h) {
                h.writePicture(QStringLiteral("C:\\Pictures\\png.bmp"), InProcessHost::testPicture(1), "PNG");
            },
            QStringLiteral("it is not a BMP, GIF or JPEG picture") },
        { "a file that is not there", QStringLiteral("C:\\Pictures\\gone.gif"), [](InProcessHost&) {}, QString() },
    };
    for (const Case& c : cases) {
        InProcessHost fresh;
        platform::ScriptedDialogs boxes;
        // A cursor of its own per case, since the exact list of transitions is compared and the
        // fixture's cursor would carry over earlier ones.
        platform::RecordingCursor pointer;
        CatalogBuilder cat = fresh.catalog();
        QList<qint64> ids;
        for (int i = 1; i <= 3; ++i)
            ids << cat.addRecord({ .asset = QStringLiteral("C:\\r%1.tif").arg(i),
                .thumbnail = InProcessHost::testPicture(300 + i, QSize(128, 96)) });
        cat.selectRecords(ids);
        c.make(fresh);
        boxes.expectFileDialog(c.file);
        boxes.expectMessageBox(Answer::OK);
        frmMain w({ fresh.connector(), boxes, pointer, fresh.files(), clipboard });
        w.cmdAssignThumbnail->click();

        ASSERT_EQ(boxes.messageBoxes().size(), 1) << c.name;
        const platform::MessageBox box = boxes.messageBoxes()[0];
        EXPECT_EQ(box.icon, Icon::Stop) << c.name;
        EXPECT_EQ(box.title, QStringLiteral("Velmora")) << c.name;
        EXPECT_TRUE(box.text.startsWith(
            QStringLiteral("The picture file could not be loaded, so no thumbnail was changed:\r\n") + c.file))
            << c.name << ": " << box.text.toStdString();
        if (!c.reason.isEmpty()) {
            EXPECT_TRUE(box.text.endsWith(c.reason)) << c.name << ": " << box.text.toStdString();
        }
        // Not a single record may be fetched, which means the picture is loaded before the walk
        // over the selection begins.
        EXPECT_TRUE(fresh.callTexts(QStringLiteral("SelectedRecords.Item")).isEmpty()) << c.name;
        EXPECT_TRUE(fresh.callTexts(QStringLiteral("PasteThumbnail")).isEmpty()) << c.name;
        EXPECT_EQ(w.lblMessage->text(), QStringLiteral("Import stopped!")) << c.name;
        // The hourglass is already on when loading fails, so the failure path has to restore the
        // pointer as well.
        EXPECT_EQ(pointer.transitions(), (QStringList { QStringLiteral("busy"), QStringLiteral("default") })) << c.name;
        EXPECT_TRUE(w.cmdAssignThumbnail->isEnabled()) << c.name;
        velmora::testing::expectNoSurprises(boxes);
    }
}

TEST_F(PreviewStamperTest, PastesThatFailAreCountedAndReported)
{
    const QList<qint64> ids = selectedRecords(3);
    dialogs.expectFileDialog(pictureFile());
    QGuiApplication::clipboard()->setText(QStringLiteral("copied before the run"));
    host.failOn(QStringLiteral("Record"), QStringLiteral("PasteThumbnail"), 2, 50013,
        QStringLiteral("The clipboard holds no picture"));
    dialogs.expectMessageBox(Answer::OK,
        QStringLiteral("1 of the 3 selected records did not get the picture.\r\nThe first was record 2 of the "
                       "selection: The clipboard holds no picture (Error #50013)"));
    window->cmdAssignThumbnail->click();

    EXPECT_EQ(window->lblMessage->text(), QStringLiteral("Import is done!"));
    EXPECT_LT(imageDifference(thumbnailOf(ids[0]), picture), 2.0);
    EXPECT_GT(imageDifference(thumbnailOf(ids[1]), picture), 20.0);
    EXPECT_LT(imageDifference(thumbnailOf(ids[2]), picture), 2.0);
    ASSERT_EQ(dialogs.messageBoxes().size(), 1);
    EXPECT_EQ(dialogs.messageBoxes()[0].icon, Icon::Stop);
    // A run with failures gives the person's clipboard back too.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied before the run"));
}

TEST_F(PreviewStamperTest, ARecordThatCannotBeFetchedIsSkippedUncountedAndReported)
{
    const QList<qint64> ids = selectedRecords(3);
    dialogs.expectFileDialog(pictureFile());
    host.failOn(QStringLiteral("SelectedRecords"), QStringLiteral("Item"), 1, 9, QStringLiteral("Gone"));
    dialogs.expectMessageBox(Answer::OK,
        QStringLiteral("1 of the 3 selected records did not get the picture.\r\nThe first was record 1 of the "
                       "selection: Gone (Error #9)"));
    window->show();
    RunWatcher watcher(*window);
    window->cmdAssignThumbnail->click();
    EXPECT_EQ(watcher.seen(), (QStringList { QStringLiteral("Assigned: 1"), QStringLiteral("Assigned: 2") }));
    EXPECT_GT(imageDifference(thumbnailOf(ids[0]), picture), 20.0);
    EXPECT_LT(imageDifference(thumbnailOf(ids[1]), picture), 2.0);
    EXPECT_LT(imageDifference(thumbnailOf(ids[2]), picture), 2.0);
}

TEST_F(PreviewStamperTest, WithoutCatalogOrSelectionNoDialogAppears)
{
    struct Case
    {
        const char* name;
        bool catalog;
        QString message;
    };
    for (const Case& c : { Case { "no catalog", false, QStringLiteral("Please open a catalog and try again!") },
             Case { "no record selected", true, QStringLiteral("Please select records and try again!") } }) {
        InProcessHost fresh;
        platform::ScriptedDialogs boxes;
        platform::RecordingCursor pointer;
        // The record is added but not selected, which leaves a catalog with an empty selection.
        if (c.catalog)
            fresh.catalog().addRecord(QStringLiteral("C:\\a.tif"));
        boxes.expectMessageBox(Answer::OK, c.message);
        frmMain w({ fresh.connector(), boxes, pointer, fresh.files(), clipboard });
        w.cmdAssignThumbnail->click();
        // shown() also lists file dialogs, so a count of one means that the message was the only
        // thing to appear.
        ASSERT_EQ(boxes.shown().size(), 1) << c.name << ": no file dialog may follow";
        EXPECT_EQ(boxes.messageBoxes()[0].icon, Icon::Information) << c.name;
        EXPECT_TRUE(pointer.transitions().isEmpty()) << c.name;
        velmora::testing::expectNoSurprises(boxes);
    }
}

TEST_F(PreviewStamperTest, ACancelledDialogTouchesNothingAndKeepsTheLabel)
{
    const QList<qint64> ids = selectedRecords(2);
    dialogs.expectFileDialog(pictureFile());
    window->cmdAssignThumbnail->click();
    // The first run only leaves a known text on the label, which the cancelled run must then keep.
    ASSERT_EQ(window->lblMessage->text(), QStringLiteral("Import is done!"));
    // Drops the first run's calls, so that the empty lists below speak for the cancelled run
    // alone.
    host.clearLog();

    dialogs.expectFileDialogCancel();
    window->cmdAssignThumbnail->click();
    EXPECT_EQ(window->lblMessage->text(), QStringLiteral("Import is done!"));
    EXPECT_TRUE(host.callTexts(QStringLiteral("PasteThumbnail")).isEmpty());
    EXPECT_TRUE(host.callTexts(QStringLiteral("SelectedRecords.Item")).isEmpty());
    // The cursor's record is not cleared with the host's log: the first pair comes from the
    // completed run and the second from the cancelled one, which must restore the pointer too.
    EXPECT_EQ(cursor.transitions(),
        (QStringList {
            QStringLiteral("busy"), QStringLiteral("default"), QStringLiteral("busy"), QStringLiteral("default") }));
    EXPECT_TRUE(window->cmdAssignThumbnail->isEnabled());
}

} // namespace
