// Drop Watch on real files in the in-process host's drive map: the engine (stamp, scan, the settle rule, the
// duplicate setting), and the window with its timer driven by calling the tick.

#include "dropwatch/DropWatch/fileapi.h"
#include "dropwatch/DropWatch/frmmain.h"

#include "support/modalperson.h"
#include "support/nonregularfiles.h"
#include "support/toolfixture.h"

#include "automation/error.h"
#include "common/choosefolder.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <memory>

using namespace velmora;
using dropwatch::frmMain;
using platform::Answer;
using platform::FileTime;
using velmora::testing::NonRegularFilesIn;

namespace {

// The folder that start() and ageFolder() use unless a test names another. SetUp makes it before
// the window exists, so a test can write files into it at once.
const QString kFolder = QStringLiteral(R"(C:\Drop)");

// Keeps the order of its arguments, so comparing a list with the result checks the order of the
// paths as well as their presence.
QStringList paths(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* t : texts)
        out << QString::fromUtf8(t);
    return out;
}

class DropWatchTest : public velmora::testing::ToolFixture
{
protected:
    void SetUp() override
    {
        catalog = std::make_unique<host::testing::CatalogBuilder>(host.catalog());
        host.makeFolder(kFolder);
        window = std::make_unique<frmMain>(services());
    }

    // The kernel stamps files by its clock tick: set the folder's times well back, so that anything that
    // happens in it afterwards moves them.
    void ageFolder(const QString& folder = kFolder)
    {
        // Access and write time both go back 3600 seconds. A file made right after Start then
        // moves the folder's write time by about an hour, which no coarse clock can hide.
        const timespec back { ::time(nullptr) - 3600, 0 };
        const timespec times[2] = { back, back };
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(host.nativePath(folder)).constData(), times, 0), 0);
    }

    // Start as a person does: the fields, then the button.
    void start(const QString& folder = kFolder, const QString& seconds = QStringLiteral("1"))
    {
        // Ageing has to come before the click: Start takes the stamp that later checks compare
        // with, so setting the times back afterwards would itself count as a change.
        ageFolder(folder);
        window->txtWatchFolder->setText(folder);
        window->txtFrequency->setText(seconds);
        window->cmdStart_Click();
        // A failed assertion in this helper returns from the helper only; the test that called it
        // runs on.
        ASSERT_TRUE(window->Timer1->isActive()) << "watching did not start";
        // Whatever Start itself asked of the host is dropped, so the log that a test reads begins
        // with the first check.
        host.clearLog();
    }

    // One check: as many ticks as the interval has seconds.
    void check()
    {
        // Counts by the interval the window took over, not by the text in the field. With an
        // interval of 3 this is three ticks and one check; with a negative interval the loop does
        // not run at all, so such a case has to call the tick directly.
        for (qint32 i = 0; i < window->m_Interval; ++i)
            window->Timer1_Timer();
    }

    // Watching starts, a file comes, and the check that sees it finds no host: the person is told in a box.
    void checkWithoutAHost()
    {
        start();
        host.writeFile(QStringLiteral(R"(C:\Drop\a.txt)"), "a\n");
        host.inProcessConnector().setRunning(false);
        dialogs.expectMessageBox(Answer::OK);
        check();
    }

    // The paths the checks since the last call handed to the host, in order.
    QStringList handedOver()
    {
        // Filters the log by the member name and takes the first argument of each CatalogAsset
        // call. A file passed in two scans appears twice, which tells the calls apart from the
        // records that came of them.
        QStringList paths;
        for (const automation::CallRecord& call : host.interceptor().calls())
            if (call.member == QLatin1String("CatalogAsset"))
                paths << call.args.value(0).toString();
        // Empties the whole log, not just the CatalogAsset calls. A test that also wants
        // callTexts() from the same check must read it before calling handedOver().
        host.clearLog();
        return paths;
    }

    // Reads the outcome in the catalog, one entry for each record in record order. A file that was
    // added twice would show up twice, so an exact comparison also proves that there are no
    // duplicates.
    QStringList assets()
    {
        QStringList out;
        const common::Records records = frontCatalog().records();
        for (qint32 i = 0; i < records.count(); ++i)
            out << records.item(i).asset();
        return out;
    }

    // Reads the setting from the host's application object and not from the window, so it shows
    // what a person would find after the check.
    bool duplicates() { return common::Application(host.application()).catalogingOptions().addDuplicateAssets(); }

    // Members are destroyed in reverse order, so the window goes before the catalog builder, and
    // both go before the host in the base class.
    std::unique_ptr<host::testing::CatalogBuilder> catalog;
    std::unique_ptr<frmMain> window;
};

// --- FileApi ---------------------------------------------------------------------------------------------------

TEST_F(DropWatchTest, FileAnyDateTimeReadsThePathsOwnStamps)
{
    const QString file = QStringLiteral(R"(C:\Drop\a.txt)");
    const QString native = host.writeFile(file, "a\n");
    // The two times differ by 100,000,000 seconds, so a mix-up of access and write time cannot
    // pass. utimensat takes access first and write second.
    const timespec access { 1700000000, 0 };
    const timespec write { 1600000000, 0 };
    const timespec times[2] = { access, write };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(native).constData(), times, 0), 0);

    EXPECT_EQ(dropwatch::FileAnyDateTime(host.files(), file, 1), FileTime::fromTimespec(access).toLocalDateValue());
    EXPECT_EQ(dropwatch::FileAnyDateTime(host.files(), file, 3), FileTime::fromTimespec(write).toLocalDateValue());
    // utimensat cannot set the creation time, so only a lower bound is checked: day 40000 falls in
    // July 2009.
    EXPECT_GT(dropwatch::FileAnyDateTime(host.files(), file, 2), 40000.0); // created in this century
    // A selector outside 1 to 3 gives 0 and raises no error, unlike a missing path, which raises
    // one below.
    EXPECT_EQ(dropwatch::FileAnyDateTime(host.files(), file, 4), 0.0);
    EXPECT_EQ(dropwatch::FileAnyDateTime(host.files(), file, 0), 0.0);

    // A folder with a closing separator and a drive root have stamps of their own.
    EXPECT_GT(dropwatch::FileAnyDateTime(host.files(), QStringLiteral(R"(C:\Drop\)"), 3), 40000.0);
    EXPECT_GT(dropwatch::FileAnyDateTime(host.files(), QStringLiteral(R"(E:\)"), 1), 40000.0);

    // The failure line inside the try block is needed: without it a call that raised nothing would
    // let the test pass.
    try {
        dropwatch::FileAnyDateTime(host.files(), QStringLiteral(R"(C:\Gone)"), 1);
        ADD_FAILURE() << "no error for a missing folder";
    } catch (const automation::Error& e) {
        EXPECT_EQ(e.description(), QStringLiteral("Invalid file"));
        EXPECT_EQ(e.source(), QStringLiteral("FileAnyDateTime"));
    }
}

// Whole days stand before the decimal point and the part of the day after it. 18:00 is 18/24 of a
// day, so 1 March 2024 at 18:00 gives 45352 + 0.75. The cases are built in local time, which makes
// the expected numbers the same in any time zone.
TEST(FileTimeToDate, CountsDaysFromTheEndOf1899InLocalTime)
{
    const QDateTime dayZero(QDate(1899, 12, 30), QTime(0, 0), Qt::LocalTime);
    struct Case
    {
        QDateTime local;
        double date;
    };
    for (const Case& c :
        { Case { dayZero, 0.0 }, Case { dayZero.addDays(1), 1.0 }, Case { dayZero.addSecs(12 * 3600), 0.5 },
            Case { QDateTime(QDate(2024, 3, 1), QTime(18, 0)), 45352.75 } }) {
        SCOPED_TRACE(c.local.toString(Qt::ISODate).toStdString());
        EXPECT_DOUBLE_EQ(dropwatch::FileTimeToDate(FileTime::fromDateTime(c.local)), c.date);
    }
    // No local form (beyond the system conversion's range): 0.
    EXPECT_EQ(dropwatch::FileTimeToDate(FileTime(~0ULL)), 0.0);
}

// --- The engine ------------------------------------------------------------------------------------------------

TEST_F(DropWatchTest, NoChangeMeansNoConnection)
{
    // Written before start(), so the stamp taken at Start already covers this file and the checks
    // find no difference.
    host.writeFile(QStringLiteral(R"(C:\Drop\a.txt)"), "a\n");
    start();
    for (int i = 0; i < 5; ++i)
        check();
    // A connection is made only once a check has work to do. Five checks on a quiet folder leave
    // the counter at 0 and the log empty.
    EXPECT_EQ(host.inProcessConnector().creations(), 0);
    EXPECT_TRUE(host.callTexts().isEmpty()) << host.callTexts().join(u'\n').toStdString();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Drop Watch - idle"));
}

// The files there at Start count only once the stamp changes; then every plain file is passed at each scan and the
// host keeps one record each, because duplicate adding is off while the scan runs.
TEST_F(DropWatchTest, FilesPresentAtStartArePassedOnceTheStampChanges)
{
    host.writeFile(QStringLiteral(R"(C:\Drop\a.txt)"), "a\n");
    host.writePicture(QStringLiteral(R"(C:\Drop\b.png)"), host::testing::InProcessHost::testPicture(1));
    start();
    // Files that were there at Start are known but not passed, since the folder's stamp is still
    // the one taken then.
    check();
    EXPECT_TRUE(handedOver().isEmpty());

    host.writeFile(QStringLiteral(R"(C:\Drop\c.txt)"), "c\n");
    check();
    // c.txt is new since the look at Start: it waits for the next look.
    EXPECT_EQ(handedOver(), (paths({ R"(C:\Drop\a.txt)", R"(C:\Drop\b.png)" })));
    check();
    // The waiting c.txt makes this check scan again although the folder itself did not change.
    // a.txt and b.png go to the host a second time, and the next line shows that they still have
    // one record each.
    EXPECT_EQ(handedOver(), (paths({ R"(C:\Drop\a.txt)", R"(C:\Drop\b.png)", R"(C:\Drop\c.txt)" })));
    EXPECT_EQ(assets(), (paths({ R"(C:\Drop\a.txt)", R"(C:\Drop\b.png)", R"(C:\Drop\c.txt)" })));

    // Our own listing and the host's reads did not move the stamp: the next check finds nothing to do.
    check();
    // The counter survives clearLog(), so it covers the whole test: the checks before c.txt and
    // after it settled add nothing, the two between add one each.
    EXPECT_EQ(host.inProcessConnector().creations(), 2);
    EXPECT_TRUE(handedOver().isEmpty());
}

// Read-only files count as plain. Names with a leading dot, files in subfolders at any depth, and
// files marked hidden or system are left out.
TEST_F(DropWatchTest, OnlyPlainFilesOfTheFolderItselfArePassed)
{
    host.writeFile(QStringLiteral(R"(C:\Drop\plain.txt)"), "p\n");
    const QString readOnly = host.writeFile(QStringLiteral(R"(C:\Drop\readonly.txt)"), "r\n");
    ::chmod(QFile::encodeName(readOnly).constData(), 0444);
    host.writeFile(QStringLiteral(R"(C:\Drop\.dotted.txt)"), "d\n");
    host.writeFile(QStringLiteral(R"(C:\Drop\Sub\inner.txt)"), "i\n");
    host.writeFile(QStringLiteral(R"(C:\Drop\Sub\Deeper\deep.txt)"), "i\n");
    const QString hidden = host.writeFile(QStringLiteral(R"(C:\Drop\hidden.txt)"), "h\n");
    const QString system = host.writeFile(QStringLiteral(R"(C:\Drop\system.dat)"), "s\n");
    // The attribute text marks one file as hidden and the other as system; the 4 is its length
    // without a closing zero. A file system without user attributes refuses the call, xattrs is
    // then false, and the two files count as plain.
    const bool xattrs = ::setxattr(QFile::encodeName(hidden).constData(), "user.DOSATTRIB", "0x02", 4, 0) == 0
        && ::setxattr(QFile::encodeName(system).constData(), "user.DOSATTRIB", "0x04", 4, 0) == 0;
    start();
    host.writeFile(QStringLiteral(R"(C:\Drop\new.txt)"), "n\n");
    check();
    // The first check passes the files known at Start; new.txt needs this second one, because it
    // must look the same twice before it goes.
    check();
    QStringList expected = paths({ R"(C:\Drop\hidden.txt)", R"(C:\Drop\new.txt)", R"(C:\Drop\plain.txt)",
        R"(C:\Drop\readonly.txt)", R"(C:\Drop\system.dat)" });
    if (xattrs)
        expected = paths({ R"(C:\Drop\new.txt)", R"(C:\Drop\plain.txt)", R"(C:\Drop\readonly.txt)" });
    const QStringList passed = handedOver();
    // The log holds two scans, and only the last one has new.txt. With the attributes in place the
    // first scan passes two files and the second three, so mid(5 - 3) leaves the three of the
    // second scan. The loop below looks at both scans.
    EXPECT_EQ(passed.mid(passed.size() - expected.size()), expected);
    for (const QString& path : passed)
        EXPECT_FALSE(path.contains(QLatin1String("Sub")) || path.contains(QLatin1String(".dotted")))
            << path.toStdString();
    ::chmod(QFile::encodeName(readOnly).constData(), 0644);
}

TEST_F(DropWatchTest, DuplicateAddingIsOffDuringTheScanAndGivenBackAfter)
{
    host.writeFile(QStringLiteral(R"(C:\Drop\a.txt)"), "a\n");
    // Switched on before Start, so that the check has something to switch off and to give back.
    // With False from the outset the last put could not be told from a setting left off.
    common::Application(host.application()).catalogingOptions().setAddDuplicateAssets(true);
    start();
    host.writeFile(QStringLiteral(R"(C:\Drop\b.txt)"), "b\n");
    check();
    // The exact list matters: one read, one put of False and one put of the value that was read. A
    // second read or a further put would fail here.
    EXPECT_EQ(host.callTexts(QStringLiteral("AddDuplicateAssets")),
        (paths({ "CatalogingOptions.AddDuplicateAssets() get", "CatalogingOptions.AddDuplicateAssets(False) put",
            "CatalogingOptions.AddDuplicateAssets(True) put" })));
    const QStringList calls = host.callTexts();
    // Position in the log stands for time. indexOf gives -1 for a missing text, and a missing
    // CatalogAsset call fails the test too, since -1 is not greater than the position of the first
    // put.
    const qsizetype off = calls.indexOf(QStringLiteral("CatalogingOptions.AddDuplicateAssets(False) put"));
    const qsizetype on = calls.indexOf(QStringLiteral("CatalogingOptions.AddDuplicateAssets(True) put"));
    const qsizetype cataloged = calls.indexOf(QStringLiteral(R"(Catalog.CatalogAsset("C:\Drop\a.txt") call)"));
    EXPECT_TRUE(off < cataloged && cataloged < on) << calls.join(u'\n').toStdString();
    EXPECT_TRUE(duplicates());
    // These two checks let b.txt settle and go over, and pass a.txt again. Still there is one
    // record each, although the person's own setting allows duplicates between the scans.
    check();
    check();
    EXPECT_EQ(assets(), (paths({ R"(C:\Drop\a.txt)", R"(C:\Drop\b.txt)" })));
    EXPECT_TRUE(duplicates());
}

// A failed read leaves the person's setting alone: not switched off, not overwritten with False; nothing is
// cataloged, and the next check tries again.
TEST_F(DropWatchTest, AFailedReadOfTheDuplicateSettingChangesNothing)
{
    host.writeFile(QStringLiteral(R"(C:\Drop\a.txt)"), "a\n");
    common::Application(host.application()).catalogingOptions().setAddDuplicateAssets(true);
    start();
    host.writeFile(QStringLiteral(R"(C:\Drop\b.txt)"), "b\n");
    // The arguments are the object, the member, which call fails and the error number: the first
    // use of AddDuplicateAssets fails with error 5, which the log shows as "!5".
    host.failOn(QStringLiteral("CatalogingOptions"), QStringLiteral("AddDuplicateAssets"), 1, 5);
    check();
    // A single failed read and no put. Had the check gone on with a default of False, it would
    // have written that value back over the person's True.
    EXPECT_EQ(host.callTexts(QStringLiteral("AddDuplicateAssets")),
        paths({ "CatalogingOptions.AddDuplicateAssets() get !5" }));
    EXPECT_TRUE(handedOver().isEmpty());
    EXPECT_TRUE(duplicates());

    // The folder did not change again, but the check that failed is made up for: a look first (b.txt is new to
    // it), then b.txt is handed over.
    check();
    check();
    check();
    // a.txt and b.txt have one record each in the end, so the failed check cost time but lost no
    // file and doubled none.
    EXPECT_EQ(assets(), (paths({ R"(C:\Drop\a.txt)", R"(C:\Drop\b.txt)" })));
    EXPECT_TRUE(duplicates());
}

TEST_F(DropWatchTest, NoHostOrNoCatalogIsToldAtTheCheckAndWatchingGoesOn)
{
    checkWithoutAHost();
    ASSERT_EQ(dialogs.messageBoxes().size(), 1);
    EXPECT_EQ(dialogs.messageBoxes().first().title, QStringLiteral("Drop Watch"));
    EXPECT_EQ(dialogs.messageBoxes().first().icon, platform::Icon::None);
    EXPECT_FALSE(window->m_Checking);
    EXPECT_TRUE(window->Timer1->isActive());
    EXPECT_FALSE(cursor.isBusy());
}

// A copy that fills a 20 MB picture over several checks: nothing is handed over while it is open or still
// growing, and then exactly one whole record comes, with nothing put on the excluded list.
TEST_F(DropWatchTest, ASlowWriterGivesOneWholeRecordAndNoExclusion)
{
    // With this setting on, a picture handed over half written could land on the excluded list.
    // The last line of the test relies on it to show that this did not happen.
    common::Application(host.application()).catalogingOptions().setExcludeDamagedAssets(true);
    // 2600 x 2600 pixels of 3 bytes are 20,280,000 bytes, just enough for the size asserted below
    // as long as the picture is stored without compression. A smaller edge length would fail that
    // assertion.
    QImage picture(2600, 2600, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < picture.width() * 3; ++x)
            line[x] = uchar((x * 7 + y * 13) & 0xFF);
    }
    // The finished picture lies outside the watched folder, so that saving and reading it does not
    // count as a change there.
    const QString source = QDir(host.root()).filePath(QStringLiteral("picture.png"));
    ASSERT_TRUE(picture.save(source, "PNG", 100)); // stored without compression
    QFile whole(source);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    ASSERT_GT(bytes.size(), 20'000'000);

    start();
    QFile writer(host.nativePath(QStringLiteral(R"(C:\Drop\big.png)")));
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    // Rounded up so that four writes are enough: 10 bytes would give a chunk of 3 and writes of 3,
    // 3, 3 and 1.
    const qsizetype chunk = bytes.size() / 4 + 1;
    for (qsizetype at = 0; at < bytes.size(); at += chunk) {
        ASSERT_GT(writer.write(bytes.mid(at, chunk)), 0);
        // QFile buffers what is written. Without the flush the file on disk might not have grown
        // by the time of the check, and the test would not show a growing file.
        ASSERT_TRUE(writer.flush());
        check();
        EXPECT_TRUE(handedOver().isEmpty());
    }
    writer.close(); // not grown since the last look, which came after the last chunk
    check();
    // One check after closing is enough, because the size is the one seen at the last look and no
    // writer holds the file any longer.
    EXPECT_EQ(handedOver(), paths({ R"(C:\Drop\big.png)" }));
    check();
    // Nothing is waiting now and the folder is unchanged, so the picture is not passed a second
    // time.
    EXPECT_TRUE(handedOver().isEmpty());

    const common::Records records = frontCatalog().records();
    ASSERT_EQ(records.count(), 1);
    // The type shows that the host recognised the content as a PNG picture and did not merely note
    // a path.
    EXPECT_EQ(records.item(0).macFileType(), QStringLiteral("PNGf"));
    EXPECT_EQ(common::Application(host.application()).catalogingOptions().excludedAssets(), QString());
}

// A file that was closed but changed since the last look waits one more check; one that stays the same goes.
TEST_F(DropWatchTest, AFileSettlesWhenItStaysTheSameBetweenTwoLooks)
{
    // The four checks below go through the rule in turn: new, changed from 6 to 15 bytes,
    // unchanged but held open, and unchanged and closed. Only the last one hands the file over.
    start();
    const QString native = host.writeFile(QStringLiteral(R"(C:\Drop\a.txt)"), "first\n");
    check();
    EXPECT_TRUE(handedOver().isEmpty());
    host.writeFile(QStringLiteral(R"(C:\Drop\a.txt)"), "second, longer\n");
    check();
    EXPECT_TRUE(handedOver().isEmpty());
    {
        // The inner block closes the file at its end. Opened in the outer scope it would still be
        // held at the last check, and the file would go on waiting.
        QFile held(native);
        ASSERT_TRUE(held.open(QIODevice::Append)); // open for writing, nothing written
        check();
        EXPECT_TRUE(handedOver().isEmpty());
    }
    check();
    EXPECT_EQ(handedOver(), paths({ R"(C:\Drop\a.txt)" }));
}

// What the person types, the form that the window keeps and shows in its field, and a file in that
// folder as the host should receive it.
struct FolderCase
{
    const char* typed;
    const char* watched;
    const char* file;
};

// A folder with a closing separator, a drive root and a relative folder: the stamp, the listing and paths with
// one separator to the host.
TEST_F(DropWatchTest, TheFolderAsTyped)
{
    host.makeFolder(QStringLiteral(R"(C:\Drop\Relative)"));
    // The relative case depends on this: "Relative" is looked up in the current folder and becomes
    // C:\Drop\Relative.
    QDir::setCurrent(host.nativePath(QStringLiteral(R"(C:\Drop)")));
    for (const FolderCase& c : { FolderCase { R"(C:\Drop\)", R"(C:\Drop)", R"(C:\Drop\x.txt)" },
             FolderCase { R"(E:\)", R"(E:\)", R"(E:\x.txt)" }, FolderCase { "E:", R"(E:\)", R"(E:\y.txt)" },
             FolderCase { "Relative", R"(C:\Drop\Relative)", R"(C:\Drop\Relative\x.txt)" } }) {
        SCOPED_TRACE(c.typed);
        // Each case needs a window that is idle, since the one before is still watching. The
        // assignment also destroys that earlier window.
        window = std::make_unique<frmMain>(services());
        window->txtWatchFolder->setText(QString::fromUtf8(c.typed));
        window->txtFrequency->setText(QStringLiteral("1"));
        // Uses the full form of the folder, and before Start again, so that the stamp taken there
        // is the old one.
        ageFolder(QString::fromUtf8(c.watched));
        window->cmdStart_Click();
        ASSERT_TRUE(window->Timer1->isActive());
        EXPECT_EQ(window->m_WatchFolder, QString::fromUtf8(c.watched));
        EXPECT_EQ(window->txtWatchFolder->text(), QString::fromUtf8(c.watched));
        host.clearLog();
        host.writeFile(QString::fromUtf8(c.file), "x\n");
        check();
        check();
        EXPECT_TRUE(handedOver().contains(QString::fromUtf8(c.file)));
        QFile::remove(host.nativePath(QString::fromUtf8(c.file)));
    }
    // The current folder belongs to the whole process, so leaving it changed would carry over into
    // other tests.
    QDir::setCurrent(QDir::rootPath());
}

// A native path, as a file manager gives it: inside the drive map it is watched (and shown) in its drive form;
// outside the map it is refused with words that say so and name the mapped drives.
TEST_F(DropWatchTest, ANativeFolderIsWatchedInItsDriveFormAndOneOutsideTheMapIsRefused)
{
    window->txtWatchFolder->setText(host.nativePath(QStringLiteral(R"(C:\Drop)")));
    window->txtFrequency->setText(QStringLiteral("1"));
    window->cmdStart_Click();
    ASSERT_TRUE(window->Timer1->isActive());
    EXPECT_EQ(window->m_WatchFolder, QStringLiteral(R"(C:\Drop)"));
    EXPECT_EQ(window->txtWatchFolder->text(), QStringLiteral(R"(C:\Drop)"));
    window->cmdStop_Click();

    QTemporaryDir elsewhere;
    window->txtWatchFolder->setText(elsewhere.path());
    dialogs.expectMessageBox(Answer::OK);
    window->cmdStart_Click();
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_EQ(window->focusWidget(), window->txtWatchFolder);
    const QList<platform::MessageBox> boxes = dialogs.messageBoxes();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.last().text.contains(QLatin1String("lies outside the drive map")))
        << boxes.last().text.toStdString();
    EXPECT_TRUE(boxes.last().text.contains(QLatin1String("C: ("))) << boxes.last().text.toStdString();
    EXPECT_EQ(boxes.last().icon, platform::Icon::Exclamation);
}

// --- The window ------------------------------------------------------------------------------------------------

TEST_F(DropWatchTest, StartTakesTheSecondsFieldByItsRules)
{
    struct Case
    {
        const char* typed;
        const char* shown;
        qint32 interval;
    };
    // Nothing, zero and text that begins with no number all become 60, and the field shows it;
    // other entries stay as typed. Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives
    // 4. Negative numbers are accepted.
    for (const Case& c :
        { Case { "", "60", 60 }, Case { "0", "60", 60 }, Case { "abc", "60", 60 }, Case { "  0.0", "60", 60 },
            Case { "2.5", "2.5", 2 }, Case { "3.5", "3.5", 4 }, Case { " 7 ", " 7 ", 7 }, Case { "-5", "-5", -5 } }) {
        SCOPED_TRACE(c.typed);
        window->txtFrequency->setText(QString::fromUtf8(c.typed));
        window->txtWatchFolder->setText(kFolder);
        window->cmdStart_Click();
        EXPECT_EQ(window->txtFrequency->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(window->m_Interval, c.interval);
        EXPECT_TRUE(window->Timer1->isActive());
        EXPECT_FALSE(window->txtFrequency->isEnabled());
        EXPECT_FALSE(window->cmdStart->isEnabled());
        // Start disables its own button and the fields, so each case has to stop before the next
        // one can start.
        window->cmdStop_Click();
    }
}

// Calls the tick directly, because check() would hide which tick does the work and would run no
// tick for -5.
TEST_F(DropWatchTest, ChecksComeEveryIntervalAndMinusFiveNever)
{
    start(kFolder, QStringLiteral("3"));
    host.writeFile(QStringLiteral(R"(C:\Drop\a.txt)"), "a\n");
    window->Timer1_Timer();
    window->Timer1_Timer();
    // Two of three ticks have passed and the folder has already changed, yet nothing connects
    // until the third.
    EXPECT_EQ(host.inProcessConnector().creations(), 0);
    window->Timer1_Timer();
    EXPECT_EQ(host.inProcessConnector().creations(), 1);
    window->cmdStop_Click();

    start(kFolder, QStringLiteral("-5"));
    host.writeFile(QStringLiteral(R"(C:\Drop\b.txt)"), "b\n");
    for (int i = 0; i < 200; ++i)
        window->Timer1_Timer();
    // The 1 is left over from the first half. b.txt gave a check something to find, so any check
    // among the 200 ticks would have raised the count.
    EXPECT_EQ(host.inProcessConnector().creations(), 1);
}

TEST_F(DropWatchTest, StartRefusesWhatItCannotWatchAndStaysIdle)
{
    struct Case
    {
        const char* folder;
        const char* seconds;
        const char* message; // empty: any text
        // A pointer to the member that should get the focus, so that one table can name a
        // different field for each case.
        QLineEdit* frmMain::*focus;
    };
    // The folder cases are empty, missing, and a file in place of a folder. The seconds fail on
    // "5x", which begins with a number but is not one, and on 3000000000, which is beyond
    // 2147483647, the greatest value a qint32 holds.
    for (const Case& c : { Case { "", "60", "Please specify a valid folder!", &frmMain::txtWatchFolder },
             Case { R"(C:\Gone)", "60", "Please specify a valid folder!", &frmMain::txtWatchFolder },
             Case { R"(C:\Drop\a.txt)", "60", "Please specify a valid folder!", &frmMain::txtWatchFolder },
             Case { R"(C:\Drop)", "5x", "", &frmMain::txtFrequency },
             Case { R"(C:\Drop)", "3000000000", "", &frmMain::txtFrequency } }) {
        SCOPED_TRACE(c.folder + std::string(" ") + c.seconds);
        // The third case needs this to exist: it must be refused for being a file and not for
        // being missing.
        host.writeFile(QStringLiteral(R"(C:\Drop\a.txt)"), "a\n");
        window->txtWatchFolder->setText(QString::fromUtf8(c.folder));
        window->txtFrequency->setText(QString::fromUtf8(c.seconds));
        if (*c.message)
            dialogs.expectMessageBox(Answer::OK, QString::fromUtf8(c.message));
        else
            dialogs.expectMessageBox(Answer::OK);
        window->cmdStart_Click();
        EXPECT_FALSE(window->Timer1->isActive());
        EXPECT_TRUE(window->cmdStart->isEnabled());
        EXPECT_FALSE(window->cmdStop->isEnabled());
        EXPECT_TRUE(window->txtWatchFolder->isEnabled());
        // A refused Start leads the person to the field at fault. focusWidget() answers for the
        // window's own focus chain, so the window need not be the active one.
        EXPECT_EQ(window->focusWidget(), window.get()->*c.focus);
    }
    const QList<platform::MessageBox> boxes = dialogs.messageBoxes();
    ASSERT_EQ(boxes.size(), 5);
    EXPECT_EQ(boxes[0].icon, platform::Icon::Information);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Velmora"));
    EXPECT_TRUE(boxes[3].text.contains(QLatin1String("5x"))) << boxes[3].text.toStdString();
}

TEST_F(DropWatchTest, StopEndsWatchingAndStartTakesTheFieldsAnew)
{
    start(kFolder, QStringLiteral("1"));
    window->cmdStop_Click();
    EXPECT_FALSE(window->Timer1->isActive());
    for (QWidget* w : std::initializer_list<QWidget*> {
             window->cmdStart, window->txtFrequency, window->txtWatchFolder, window->cmdBrowse })
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_FALSE(window->cmdStop->isEnabled());
    // Falls between Stop and the next Start, so this change must not be noticed by the watch on
    // the other folder.
    host.writeFile(QStringLiteral(R"(C:\Drop\a.txt)"), "a\n");

    host.makeFolder(QStringLiteral(R"(D:\Other)"));
    start(QStringLiteral(R"(D:\Other)"), QStringLiteral("2"));
    EXPECT_EQ(window->m_WatchFolder, QStringLiteral(R"(D:\Other)"));
    EXPECT_EQ(window->m_Interval, 2);
    check();
    EXPECT_EQ(host.inProcessConnector().creations(), 0); // C:\Drop is no longer watched
}

// A Close that comes while the scan runs is refused with its message; between checks the window just closes.
TEST_F(DropWatchTest, CloseIsRefusedWhileCheckingOnly)
{
    // Shows the window, which the visibility checks below depend on.
    window->load();
    host.writeFile(QStringLiteral(R"(C:\Drop\a.txt)"), "a\n");
    start();
    host.writeFile(QStringLiteral(R"(C:\Drop\b.txt)"), "b\n");
    dialogs.expectMessageBox(Answer::OK, QStringLiteral("Sorry, can not stop while checking folder"));
    // The click lands at the second time the check lets events run: inside the scan, after the caption was drawn.
    QTimer::singleShot(0, window.get(), [this] { QTimer::singleShot(0, window->cmdCancel, &QPushButton::click); });
    check();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(dialogs.messageBoxes().size(), 1);
    EXPECT_EQ(dialogs.messageBoxes().value(0).icon, platform::Icon::Information);
    // The refused Close did not break off the check: it ran to its end and set the caption back.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Drop Watch - idle"));

    // The same handler now closes the window, because no check is running, and it stops the timer
    // as well.
    window->cmdCancel_Click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->Timer1->isActive());
}

// Ticks that come while a check lets events run count on, but start no second check inside the first.
TEST_F(DropWatchTest, ChecksDoNotNest)
{
    host.writeFile(QStringLiteral(R"(C:\Drop\a.txt)"), "a\n");
    start();
    host.writeFile(QStringLiteral(R"(C:\Drop\b.txt)"), "b\n");
    int nestedTicks = 0;
    // Posts itself again after each tick, so that there is one waiting whenever the check lets
    // events run. The counter ends the chain after three ticks. The lambda captures by reference,
    // since it has to name itself and share the counter.
    std::function<void()> tickAgain = [&] {
        if (++nestedTicks > 3)
            return;
        window->Timer1_Timer();
        QTimer::singleShot(0, window.get(), tickAgain);
    };
    QTimer::singleShot(0, window.get(), tickAgain);
    check();
    // Proves that the check really did let events run more than once; otherwise the next line
    // would say nothing.
    EXPECT_GT(nestedTicks, 1);
    // At an interval of 1 each nested tick would be due for a check, and a nested check would show
    // as a second connection.
    EXPECT_EQ(host.inProcessConnector().creations(), 1);
    // One pass over a.txt only: b.txt is new at this look and waits.
    EXPECT_EQ(handedOver(), paths({ R"(C:\Drop\a.txt)" }));
    EXPECT_FALSE(window->m_Checking);
}

TEST_F(DropWatchTest, AFolderThatGoesAwayEndsTheCheckQuietlyAndWatchingGoesOn)
{
    start();
    ASSERT_TRUE(QDir(host.nativePath(kFolder)).removeRecursively());
    check();
    // The check ends at the missing folder, before the step that sets the caption back, so the old
    // text stays until a later check runs through.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Drop Watch - checking folder"));
    EXPECT_TRUE(window->Timer1->isActive());
    host.makeFolder(kFolder);
    host.writeFile(QStringLiteral(R"(C:\Drop\a.txt)"), "a\n");
    // The folder made anew has another stamp, so this check looks and finds a.txt new, and the
    // following one hands it over.
    check();
    check();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Drop Watch - idle"));
    EXPECT_EQ(assets(), paths({ R"(C:\Drop\a.txt)" }));
}

TEST_F(DropWatchTest, TheWindowKeepsItsSize)
{
    window->load();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Drop Watch - idle"));
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    // Measured with the frame, as heldSize() is, so a resize of the inner area in either direction
    // must end at the same outer size.
    const QSize held = window->frameGeometry().size();
    EXPECT_EQ(held, window->heldSize());
    window->resize(700, 400);
    EXPECT_EQ(window->frameGeometry().size(), held);
    window->resize(100, 50);
    EXPECT_EQ(window->frameGeometry().size(), held);
    // Every control lies inside the window.
    for (QWidget* w : window->findChildren<QWidget*>())
        EXPECT_TRUE(window->rect().contains(w->geometry())) << w->objectName().toStdString();
}

// The folder chooser: Choose puts its open folder into the field, Cancel leaves the field alone, and the second
// question starts where the first one ended.
TEST_F(DropWatchTest, BrowseAsksWithTheFolderChooser)
{
    host.makeFolder(QStringLiteral(R"(D:\Jobs\Spring)"));
    QDir::setCurrent(host.nativePath(QStringLiteral(R"(D:\Jobs)")));
    window->load();
    window->txtWatchFolder->setText(QStringLiteral("typed"));
    {
        velmora::testing::ModalPerson person;
        // Queued before the click below, because the click does not return until the chooser has
        // been closed.
        person.then<common::ChooseFolder>([](common::ChooseFolder* chooser) {
            EXPECT_EQ(chooser->windowTitle(), QStringLiteral("Choose Folder"));
            chooser->Dir1->setPath(QStringLiteral(R"(D:\Jobs\Spring)"));
            chooser->btnChoose->click();
        });
        window->cmdBrowse_Click();
    }
    EXPECT_EQ(window->txtWatchFolder->text(), QStringLiteral(R"(D:\Jobs\Spring)"));
    {
        velmora::testing::ModalPerson person;
        person.then<common::ChooseFolder>([](common::ChooseFolder* chooser) {
            EXPECT_EQ(chooser->currentFolder(), QStringLiteral(R"(D:\Jobs\Spring)"));
            // Moves away from the start folder before Cancel, so that a chooser which wrote its
            // folder regardless would change the field and be caught.
            chooser->Dir1->setPath(QStringLiteral(R"(D:\Jobs)"));
            chooser->btnCancel->click();
        });
        window->cmdBrowse_Click();
    }
    EXPECT_EQ(window->txtWatchFolder->text(), QStringLiteral(R"(D:\Jobs\Spring)"));
    QDir::setCurrent(QDir::rootPath());
}

// Drag and drop onto the window and onto the folder field: one folder of the drive map while idle.
TEST_F(DropWatchTest, DropsTakeOneFolderWhileIdle)
{
    const QString folder = host.makeFolder(QStringLiteral(R"(D:\Incoming)"));
    const QString other = host.makeFolder(QStringLiteral(R"(D:\Other)"));
    const QString file = host.writeFile(QStringLiteral(R"(D:\Incoming\a.txt)"), "a\n");
    const QString outside = QDir(host.root()).filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    struct Case
    {
        const char* what;
        QList<QUrl> urls;
        bool accepted;
    };
    // Just one local folder that has a drive letter in the host's map is taken. The last case is a
    // real folder on disk but has no such path, so it is refused.
    const QList<Case> cases { { "one folder", { QUrl::fromLocalFile(folder) }, true },
        { "two folders", { QUrl::fromLocalFile(folder), QUrl::fromLocalFile(other) }, false },
        { "a file", { QUrl::fromLocalFile(file) }, false },
        { "a URL that is no local file", { QUrl(QStringLiteral("https://example.com/Incoming")) }, false },
        { "a folder outside the drive map", { QUrl::fromLocalFile(outside) }, false } };
    window->load();
    // The label takes no text of its own, so it shows that a drop on a child control counts as one
    // on the window. The casts give the list a single element type.
    for (QWidget* target : { static_cast<QWidget*>(window.get()), static_cast<QWidget*>(window->txtWatchFolder),
             static_cast<QWidget*>(window->Label1[1]) }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " on " + target->objectName().toStdString());
            window->txtWatchFolder->setText(QStringLiteral("before"));
            QMimeData data;
            data.setUrls(c.urls);
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &enter);
            EXPECT_EQ(enter.isAccepted(), c.accepted);
            // The source offers copy and move. Answering with copy tells it to keep its folder,
            // where a move could let it delete the original.
            EXPECT_EQ(enter.dropAction(), c.accepted ? Qt::CopyAction : Qt::IgnoreAction);
            // Sent even where the drag was refused, so the drop handler has to check the data for
            // itself and cannot lean on the enter event.
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &drop);
            EXPECT_EQ(drop.isAccepted(), c.accepted);
            // The native path that was dropped is put into the field in its drive letter form; a
            // refused drop leaves the text alone.
            EXPECT_EQ(window->txtWatchFolder->text(),
                c.accepted ? QStringLiteral(R"(D:\Incoming)") : QStringLiteral("before"));
        }
    }
    EXPECT_FALSE(window->Timer1->isActive()); // a drop does not start watching

    start();
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(folder) });
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &drop);
    // The same folder was accepted above, so only the running watch can be the reason for the
    // refusal.
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(window->txtWatchFolder->text(), kFolder);
}

// The host could not be reached at the check that saw the change: those files are not given up. The check after
// the host is back scans again, though the folder did not change since.
TEST_F(DropWatchTest, AHostThatCannotBeReachedDoesNotUseUpTheChange)
{
    checkWithoutAHost();
    ASSERT_EQ(dialogs.messageBoxes().size(), 1);
    EXPECT_TRUE(assets().isEmpty());

    host.inProcessConnector().setRunning(true);
    check();
    check();
    EXPECT_EQ(assets(), paths({ R"(C:\Drop\a.txt)" }));
    EXPECT_EQ(dialogs.messageBoxes().size(), 1);
}

// A named pipe, a socket and a device (through a link) in the folder are no plain files: never handed to the
// host, whose open of a pipe would wait for a writer with every other client waiting too.
TEST_F(DropWatchTest, PipesSocketsAndDevicesAreNeverHandedOver)
{
    const QString folder = host.nativePath(kFolder);
    const NonRegularFilesIn special(folder, QStringLiteral(".txt"));
    ASSERT_EQ(special.failure(), "");
    host.writeFile(QStringLiteral(R"(C:\Drop\plain.txt)"), "p\n");
    start();
    host.writeFile(QStringLiteral(R"(C:\Drop\new.txt)"), "n\n");
    check();
    check();
    const QStringList passed = handedOver();
    EXPECT_EQ(passed.mid(passed.size() - 2), paths({ R"(C:\Drop\new.txt)", R"(C:\Drop\plain.txt)" }));
    for (const QString& path : passed)
        EXPECT_FALSE(path.contains(QLatin1String("pipe")) || path.contains(QLatin1String("socket"))
            || path.contains(QLatin1String("zero")))
            << path.toStdString();
}

} // namespace
