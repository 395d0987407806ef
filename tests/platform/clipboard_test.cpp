/*
 * Checks two clipboards against the same expectations: one that works on Qt's system clipboard and
 * a scripted one held in memory for other tests. Pictures are written and read back pixel by
 * pixel, and contents are saved, replaced and restored, with ownership checked along the way. In
 * the Qt tests QGuiApplication::clipboard() plays both the outside observer and the other program,
 * so they need a running QGuiApplication and share its one clipboard. Each test therefore puts its
 * own contents there first. The scripted tests also cover call counting and an unavailable
 * clipboard.
 */
#include "automation/error.h"
#include "platform/qtclipboard.h"
#include "platform/scriptedclipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>

#include <functional>

#include <gtest/gtest.h>

namespace velmora::platform {
namespace {

// A picture with something in every corner, so a clipped, shifted or mirrored copy differs.
QImage testPicture()
{
    QImage picture(37, 23, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.fillRect(0, 0, 5, 5, Qt::red);
    // 32 + 5 = 37 and, for the blue one below, 18 + 5 = 23: the rectangles end exactly at the
    // right and bottom edges, so losing a single column or row there changes the picture.
    painter.fillRect(32, 0, 5, 5, Qt::green);
    painter.fillRect(0, 18, 5, 5, Qt::blue);
    // Three different channel values, so swapped colour channels show as well.
    painter.fillRect(10, 8, 17, 7, QColor(12, 200, 99));
    return picture;
}

// Both sides are brought to RGB32 because a picture may come back from the clipboard in another
// format. Two null images count as equal.
bool samePixels(const QImage& a, const QImage& b)
{
    return a.size() == b.size() && a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

TEST(QtClipboard, CarriesABitmapPixelForPixel)
{
    QtClipboard clipboard;
    clipboard.setBitmap(testPicture());
    EXPECT_TRUE(samePixels(clipboard.bitmap(), testPicture()));
    // What the program's Qt clipboard holds is what others on the display see.
    EXPECT_TRUE(samePixels(QGuiApplication::clipboard()->image(), testPicture()));
}

TEST(QtClipboard, GivesNoPictureWhenItHoldsNone)
{
    QtClipboard clipboard;
    clipboard.setBitmap(testPicture());
    clipboard.clear();
    EXPECT_TRUE(clipboard.bitmap().isNull());

    // Text someone copied is not a picture.
    QGuiApplication::clipboard()->setText(QStringLiteral("copied words"));
    EXPECT_TRUE(clipboard.bitmap().isNull());
    clipboard.setBitmap(testPicture());
    EXPECT_FALSE(clipboard.bitmap().isNull());
    // A picture replaces the whole contents, so the text is gone and not kept as a second format.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

// What a tool borrows the clipboard for and gives back: it knows while it still holds what it put there, who
// holds the clipboard, and what it held in each format.
TEST(QtClipboard, KnowsWhatItHoldsAndGivesTheContentsBack)
{
    QtClipboard clipboard;
    QClipboard* system = QGuiApplication::clipboard();
    // setMimeData() takes ownership, so this must not be deleted here.
    auto* copied = new QMimeData;
    copied->setText(QStringLiteral("the person's words"));
    copied->setData(QStringLiteral("text/uri-list"), "https://example.org/a\r\n");
    system->setMimeData(copied);
    const quint64 person = clipboard.holder();
    EXPECT_NE(person, 0u);
    // Ownership means that this QtClipboard object put the contents there. The same process doing
    // so through Qt directly does not count.
    EXPECT_FALSE(clipboard.ownsContents());
    // The copy has to outlive the original, since the next setBitmap() replaces the data it was
    // taken from.
    const ClipboardContents kept = clipboard.contents();
    EXPECT_EQ(kept.data(QStringLiteral("text/plain")), QByteArray("the person's words"));
    EXPECT_EQ(kept.data(QStringLiteral("text/uri-list")), QByteArray("https://example.org/a\r\n"));

    clipboard.setBitmap(testPicture());
    EXPECT_TRUE(clipboard.ownsContents());
    EXPECT_NE(clipboard.holder(), 0u);
    // Another program's copy ends it.
    system->setText(QStringLiteral("someone else"));
    EXPECT_FALSE(clipboard.ownsContents());

    clipboard.restore(kept);
    // Restoring is a write like any other, so the contents belong to this object although they
    // began as someone else's.
    EXPECT_TRUE(clipboard.ownsContents());
    EXPECT_EQ(system->text(), QStringLiteral("the person's words"));
    EXPECT_EQ(system->mimeData()->data(QStringLiteral("text/uri-list")), QByteArray("https://example.org/a\r\n"));
    EXPECT_TRUE(clipboard.bitmap().isNull());

    // A picture comes back as a picture, and an empty clipboard as an empty one.
    clipboard.setBitmap(testPicture());
    const ClipboardContents picture = clipboard.contents();
    clipboard.clear();
    EXPECT_EQ(clipboard.holder(), 0u);
    clipboard.restore(picture);
    EXPECT_TRUE(samePixels(clipboard.bitmap(), testPicture()));
    // Contents without formats leave the clipboard empty: the holder is 0 and, unlike after other
    // restores, nothing is owned.
    clipboard.restore(ClipboardContents {});
    EXPECT_EQ(clipboard.holder(), 0u);
    EXPECT_FALSE(clipboard.ownsContents());
}

TEST(ScriptedClipboard, AnotherProgramsCopyEndsWhatThisOneHolds)
{
    ScriptedClipboard clipboard;
    clipboard.setBitmap(testPicture());
    EXPECT_TRUE(clipboard.ownsContents());
    const quint64 mine = clipboard.holder();
    ClipboardContents words;
    words.formats.append({ QStringLiteral("text/plain"), QByteArray("copied") });
    // Plays the other program: the contents change and the holder gets a new number, without a
    // write by this side.
    clipboard.takeOver(words);
    EXPECT_FALSE(clipboard.ownsContents());
    EXPECT_NE(clipboard.holder(), mine);
    EXPECT_TRUE(clipboard.bitmap().isNull());
    const ClipboardContents kept = clipboard.contents();
    clipboard.setBitmap(testPicture());
    clipboard.restore(kept);
    EXPECT_TRUE(clipboard.ownsContents());
    EXPECT_EQ(clipboard.heldContents().data(QStringLiteral("text/plain")), QByteArray("copied"));
}

TEST(ScriptedClipboard, HoldsOnePictureAndCountsWhatWasDone)
{
    ScriptedClipboard clipboard;
    EXPECT_TRUE(clipboard.bitmap().isNull());
    clipboard.setBitmap(testPicture());
    EXPECT_TRUE(samePixels(clipboard.bitmap(), testPicture()));
    clipboard.clear();
    EXPECT_TRUE(clipboard.bitmap().isNull());
    // Three bitmap() calls above make the reads. The writes are setBitmap() and clear(), so
    // clearing counts as one.
    EXPECT_EQ(clipboard.reads(), 3);
    EXPECT_EQ(clipboard.writes(), 2);
}

TEST(ScriptedClipboard, WhileUnavailableEveryCallFailsWith521AndKeepsThePicture)
{
    ScriptedClipboard clipboard;
    clipboard.setBitmap(testPicture());
    clipboard.setUnavailable(true);
    // One read and two writes that would each destroy the picture if they got through. The check
    // after the loop relies on that.
    for (const auto& call : std::initializer_list<std::function<void()>> {
             [&] { (void)clipboard.bitmap(); }, [&] { clipboard.setBitmap(QImage()); }, [&] { clipboard.clear(); } }) {
        try {
            call();
            // Reached only when the call did not throw.
            ADD_FAILURE() << "the call succeeded";
        } catch (const automation::Error& e) {
            EXPECT_EQ(e.number(), CannotOpenClipboard);
            EXPECT_TRUE(e.description().contains(QStringLiteral("Clipboard")));
        }
    }
    clipboard.setUnavailable(false);
    EXPECT_TRUE(samePixels(clipboard.bitmap(), testPicture()));
}

} // namespace
} // namespace velmora::platform
