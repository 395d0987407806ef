#include "satellite/Satellite/frmmain.h"
#include "satellite/Satellite/picturebox.h"

#include "host/hostmodel.h"
#include "platform/scriptedclipboard.h"
#include "support/controls.h"
#include "support/toolfixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace velmora;
using namespace Qt::StringLiterals;
using host::testing::InProcessHost;
using satellite::frmMain;

// A null first picture is never a match, so two missing pictures do not pass as equal. Both sides
// are converted to one 32-bit format first, because QImage treats pictures stored in different
// formats as different.
bool samePixels(const QImage& a, const QImage& b)
{
    return !a.isNull() && a.size() == b.size()
        && a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

// What the window shows, in one value for comparisons.
struct Shown
{
    QString catalog;
    QString record;
    QStringList categories;
    QString notes;
    // Only tells whether there is a picture. False by default, so Shown {} describes a window with
    // nothing in it.
    bool picture = false;

    // Compares all the fields, so a single control left over from an earlier tick fails the
    // comparison.
    bool operator==(const Shown&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Shown.
// It makes a failed comparison readable.
void PrintTo(const Shown& s, std::ostream* os)
{
    *os << "{" << s.catalog.toStdString() << " | " << s.record.toStdString() << " | "
        << s.categories.join(u',').toStdString() << " | " << s.notes.toStdString() << " | "
        << (s.picture ? "picture" : "no picture") << "}";
}

// Reads the controls themselves rather than the host. The picture is reduced to present or absent,
// so a test that cares which picture it is also needs samePixels.
Shown shown(const frmMain& w)
{
    QStringList categories;
    for (int i = 0; i < w.lbCategories->count(); ++i)
        categories << w.lbCategories->item(i)->text();
    return { w.laCatalog->text(), w.laRecord->text(), categories, w.edNotes->toPlainText(),
        !w.Thumbnail->picture().isNull() };
}

class SatelliteTest : public velmora::testing::ToolFixture
{
protected:
    // Three records with pictures, notes and categories; the first two selected in reverse order.
    void threeRecords()
    {
        auto cat = host.catalog(u"Pictures"_s);
        // The window is expected to show only the last part of these paths: Sunset.jpg for the
        // record, Coast and Summer for the categories.
        first = cat.addRecord({ .asset = u"C:\\Sunset.jpg"_s,
            .notes = u"Evening at the bay"_s,
            .categories = { u"Places\\Coast"_s, u"Seasons\\Summer"_s },
            .thumbnail = InProcessHost::testPicture(1, { 128, 96 }) });
        // Upright where the first picture is lying, so mixing up the two already fails on size.
        second = cat.addRecord({ .asset = u"C:\\Forest.bmp"_s,
            .notes = u"Pines"_s,
            .categories = { u"Forest"_s },
            .thumbnail = InProcessHost::testPicture(2, { 96, 128 }) });
        bare = cat.addRecord({ .asset = u"C:\\Plain.tif"_s, .notes = u"No picture, no category"_s });
        // The selection starts with the record added second, so a tick that took the catalog's
        // first record instead would show Sunset.jpg and fail.
        cat.selectRecords({ second, first, bare });
    }

    // Reads the picture from the store directly, giving a reference that has not passed through
    // the clipboard.
    QImage thumbnailOf(qint64 id) { return host.store()->thumbnail(id); }

    // Makes the next call of object.member fail, however often it was called before.
    void failNext(const QString& object, const QString& member, int number)
    {
        // failOn counts calls from the start of the log, so the target is the count so far plus
        // one: after two calls, the third fails.
        host.failOn(object, member, host.interceptor().count(object, member) + 1, number);
    }

    // Record ids, valid only once threeRecords() has run.
    qint64 first = 0, second = 0, bare = 0;
};

// With a larger font the places grow with it: no caption runs into its name, and a Japanese name keeps what hangs
// below its line. At the desktop's usual 9 points and at 12.
TEST_F(SatelliteTest, ThePlacesFollowTheFontSoNothingTouchesOrClips)
{
    const QFont before = QApplication::font();
    for (const int points : { 9, 12 }) {
        SCOPED_TRACE(points);
        QFont font = before;
        font.setPointSize(points);
        QApplication::setFont(font);
        frmMain window(services());
        window.show();
        window.laCatalog->setText(u"\u64AE\u5F71_\u6771\u4EAC_2026\u5E74_gjpq"_s);
        window.laRecord->setText(u"\u5BCC\u58EB\u5C71_\u671D\u713C\u3051.jpg"_s);
        for (QLabel* caption : { window.Label3, window.Label5, window.Label1, window.Label2 }) {
            const int needed = caption->fontMetrics().horizontalAdvance(caption->text());
            EXPECT_GE(caption->width(), needed) << caption->objectName().toStdString() << " is cut off";
        }
        for (const auto& [caption, name] :
            { std::pair(window.Label3, window.laCatalog), std::pair(window.Label5, window.laRecord) }) {
            const int captionEnd = caption->x() + caption->fontMetrics().horizontalAdvance(caption->text());
            EXPECT_GE(name->x() - captionEnd, caption->fontMetrics().averageCharWidth() / 2)
                << caption->objectName().toStdString() << " touches its name";
            // The whole line of the name, Japanese and descenders included, fits the label's height.
            QTextLayout layout(name->text(), name->font());
            layout.beginLayout();
            const QTextLine line = layout.createLine();
            layout.endLayout();
            EXPECT_GE(name->height(), int(std::ceil(line.height()))) << name->objectName().toStdString();
        }
        // Lines below lines, lists below their headings, every control inside the window, none over another.
        EXPECT_GE(window.laRecord->y(), window.laCatalog->geometry().bottom() + 1);
        EXPECT_GE(window.Thumbnail->y(), window.laRecord->geometry().bottom() + 1);
        EXPECT_GE(window.lbCategories->y(), window.Label1->geometry().bottom() + 1);
        EXPECT_GE(window.edNotes->y(), window.Label2->geometry().bottom() + 1);
        EXPECT_GE(window.lbCategories->x(), window.Thumbnail->geometry().right() + 1);
        EXPECT_GE(window.edNotes->x(), window.lbCategories->geometry().right() + 1);
        for (QWidget* c : { static_cast<QWidget*>(window.laCatalog), static_cast<QWidget*>(window.laRecord),
                 static_cast<QWidget*>(window.Thumbnail), static_cast<QWidget*>(window.lbCategories),
                 static_cast<QWidget*>(window.edNotes) })
            EXPECT_TRUE(window.rect().contains(c->geometry())) << c->objectName().toStdString();
        if (!qEnvironmentVariableIsEmpty("SATELLITE_SHOT"))
            window.grab().save(qEnvironmentVariable("SATELLITE_SHOT") + QString::number(points) + u".png"_s);
    }
    QApplication::setFont(before);
}

TEST_F(SatelliteTest, LoadStartsTheTimerAndShowsNothingYet)
{
    threeRecords();
    frmMain window(services());
    ASSERT_TRUE(window.load());
    using velmora::testing::TabStop;
    velmora::testing::expectControls(&window,
        { .objectName = u"frmMain"_s,
            .title = u"Satellite"_s,
            .border = velmora::testing::Border::Sizable,
            .controls = { { u"Label3"_s, u"Catalog:"_s, TabStop::No }, { u"laCatalog"_s, QString(), TabStop::No },
                { u"Label5"_s, u"Record:"_s, TabStop::No }, { u"laRecord"_s, QString(), TabStop::No },
                { u"Thumbnail"_s, QString(), TabStop::No }, { u"Label1"_s, u"Categories:"_s, TabStop::No },
                { u"lbCategories"_s, QString() }, { u"Label2"_s, u"Notes:"_s, TabStop::No },
                { u"edNotes"_s, QString(), TabStop::No } } });
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.Timer->isActive());
    EXPECT_EQ(window.Timer->interval(), 2000);
    // The labels are still blank here; "No catalog opened" and "-" are results of a tick, not
    // starting texts.
    EXPECT_EQ(shown(window), Shown {});
    // Loading alone makes no call to the host, even with a catalog open and records selected.
    EXPECT_TRUE(host.callTexts().isEmpty());
    EXPECT_TRUE(window.edNotes->isReadOnly());

    // Every control inside the window, and in the same place after a resize.
    const QList<QWidget*> controls { window.laCatalog, window.laRecord, window.Thumbnail, window.lbCategories,
        window.edNotes };
    // Positions are taken before the window grows by 200 by 100, then compared one by one; a
    // control that stretched or moved with the window would differ.
    QList<QRect> before;
    for (QWidget* c : controls) {
        EXPECT_TRUE(window.rect().contains(c->geometry())) << c->objectName().toStdString();
        before << c->geometry();
    }
    window.resize(window.width() + 200, window.height() + 100);
    for (int i = 0; i < controls.size(); ++i)
        EXPECT_EQ(controls[i]->geometry(), before[i]);
}

TEST_F(SatelliteTest, ATickShowsTheFirstSelectedRecord)
{
    threeRecords();
    frmMain window(services());
    // Called directly, so the test does not have to wait for the two-second timer.
    window.Timer_Timer();
    EXPECT_EQ(shown(window), (Shown { u"Pictures"_s, u"Forest.bmp"_s, { u"Forest"_s }, u"Pines"_s, true }));
    // Shown only proves that some picture is there; this proves it is the one of the selected
    // record.
    EXPECT_TRUE(samePixels(window.Thumbnail->picture(), thumbnailOf(second)));

    // The next tick redraws everything from the host, following the selection.
    host.frontCatalog().selectRecords({ first, second });
    window.Timer_Timer();
    EXPECT_EQ(shown(window),
        (Shown { u"Pictures"_s, u"Sunset.jpg"_s, { u"Coast"_s, u"Summer"_s }, u"Evening at the bay"_s, true }));
    EXPECT_TRUE(samePixels(window.Thumbnail->picture(), thumbnailOf(first)));

    // A record without picture or categories: the picture goes, the notes come.
    host.frontCatalog().selectRecords({ bare });
    window.Timer_Timer();
    EXPECT_EQ(shown(window), (Shown { u"Pictures"_s, u"Plain.tif"_s, {}, u"No picture, no category"_s, false }));

    // Every member by name; the first item taken at a 16-bit index.
    for (const automation::CallRecord& call : host.interceptor().calls()) {
        if (call.object == u"SelectedRecords"_s && call.member == u"Item"_s) {
            // Stops the test before args[0] is read from an empty list.
            ASSERT_EQ(call.args.size(), 1);
            EXPECT_EQ(call.args[0], automation::Variant(qint16(0)));
        }
    }
}

TEST_F(SatelliteTest, NoCatalogNoSelectionAndNoHost)
{
    threeRecords();
    frmMain window(services());
    window.Timer_Timer();
    // Makes sure there is a picture to lose, so its absence below is the work of the next tick.
    ASSERT_TRUE(shown(window).picture);

    // Nothing selected: the catalog's name stays, everything else goes.
    host.frontCatalog().selectRecords({});
    window.Timer_Timer();
    EXPECT_EQ(shown(window), (Shown { u"Pictures"_s, u"No record selected"_s, {}, {}, false }));

    // A second tick on the empty selection, before selecting again shows that the window recovers.
    window.Timer_Timer();
    host.frontCatalog().selectRecords({ first });
    window.Timer_Timer();
    ASSERT_TRUE(shown(window).picture);
    // No catalog open.
    host.host().model().closeCatalog(u"Pictures"_s);
    window.Timer_Timer();
    // With no catalog the record label is a dash, unlike "No record selected", which needs an open
    // catalog.
    EXPECT_EQ(shown(window), (Shown { u"No catalog opened"_s, u"-"_s, {}, {}, false }));

    // The host cannot be reached at all: the same, and no box.
    host.inProcessConnector().setRunning(false);
    window.Timer_Timer();
    EXPECT_EQ(shown(window), (Shown { u"No catalog opened"_s, u"-"_s, {}, {}, false }));
}

TEST_F(SatelliteTest, EachTickStartsFromNothing)
{
    threeRecords();
    frmMain window(services());
    window.Timer_Timer();
    ASSERT_EQ(shown(window).record, u"Forest.bmp"_s);

    // The first selected record cannot be taken: nothing of the last tick's record stays on screen.
    failNext(u"SelectedRecords"_s, u"Item"_s, 462);
    window.Timer_Timer();
    // The record label is blank, not "No record selected": there is a selection, but its first
    // item could not be had. The catalog name was read before that and stays.
    EXPECT_EQ(shown(window), (Shown { u"Pictures"_s, QString(), {}, QString(), false }));

    // CopyThumbnail fails while the clipboard holds some other picture: that picture is not shown.
    window.Timer_Timer();
    // The failure hit one call only, so this tick is whole again and the next check starts from a
    // visible picture.
    ASSERT_TRUE(shown(window).picture);
    // Differs in size from both record pictures. A tick that read the clipboard despite the failed
    // copy would show this one.
    clipboard.setBitmap(InProcessHost::testPicture(9, { 40, 40 }));
    failNext(u"Record"_s, u"CopyThumbnail"_s, 50013);
    window.Timer_Timer();
    // A failed copy costs the picture alone; name, categories and notes are still filled in.
    EXPECT_EQ(shown(window), (Shown { u"Pictures"_s, u"Forest.bmp"_s, { u"Forest"_s }, u"Pines"_s, false }));
}

TEST_F(SatelliteTest, TheClipboardIsReadOnlyAfterCopyThumbnailSucceeded)
{
    threeRecords();
    platform::ScriptedClipboard scripted;
    scripted.setBitmap(InProcessHost::testPicture(9, { 40, 40 }));
    // The window gets a clipboard that counts its reads, while the other services stay those of
    // the fixture.
    const common::Services withScripted { host.connector(), dialogs, cursor, host.files(), scripted };
    frmMain window(withScripted);

    // No tick has run yet, so the first CopyThumbnail call is the one to fail.
    host.failOn(u"Record"_s, u"CopyThumbnail"_s, 1, 440);
    window.Timer_Timer();
    EXPECT_EQ(scripted.reads(), 0);
    EXPECT_FALSE(shown(window).picture);

    // A clipboard that cannot be opened: no picture, and the rest of the tick goes on.
    scripted.setUnavailable(true);
    window.Timer_Timer();
    // Counts over both ticks: none in the first, where the copy failed, and one attempt in the
    // second, although the clipboard could not be opened.
    EXPECT_EQ(scripted.reads(), 1);
    EXPECT_EQ(shown(window), (Shown { u"Pictures"_s, u"Forest.bmp"_s, { u"Forest"_s }, u"Pines"_s, false }));
}

TEST_F(SatelliteTest, FailingCategoryReadsLeaveTheOthers)
{
    threeRecords();
    host.frontCatalog().selectRecords({ first });
    frmMain window(services());
    // The first name read is Coast, so only Summer is left. One unreadable category must not end
    // the loop over the rest.
    host.failOn(u"Category"_s, u"Name"_s, 1, 462);
    window.Timer_Timer();
    EXPECT_EQ(shown(window).categories, QStringList { u"Summer"_s });
    // Without a count there is nothing to loop over: the list stays empty, and Summer from the
    // tick before must be gone too.
    failNext(u"Categories"_s, u"Count"_s, 462);
    window.Timer_Timer();
    EXPECT_TRUE(shown(window).categories.isEmpty());
    EXPECT_EQ(shown(window).notes, u"Evening at the bay"_s);
}

} // namespace
