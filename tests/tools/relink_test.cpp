/*
 * Drives the relink window against an in-process host, with scripted dialog answers and a recorded
 * cursor, and checks what a pass does to the records of a catalog. A typical test fills the
 * catalog, selects a sample record, queues the dialog answers and calls load(), which asks for the
 * asset's new place; a click on cmdUpdateCatalog then runs the pass. Results are read from the
 * records themselves, the host's call log, the texts seen on lblMessage and the message boxes
 * shown. Answers have to be queued before the step that asks for them, and the log is cleared
 * after load() where only the calls of the pass count. Tests with a table of cases build a fresh
 * host and fresh dialogs for each case, while the others share the members of the fixture.
 */
#include "relink/RelinkMovedAssets/frmmain.h"

#include "host/testing/inprocesshost.h"
#include "platform/qtclipboard.h"
#include "platform/scripteddialogs.h"
#include "support/controls.h"
#include "support/labelwatcher.h"
#include "support/scripted.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace velmora;
using host::testing::CatalogBuilder;
using host::testing::InProcessHost;
using platform::Answer;
using platform::Icon;
using relink::frmMain;

namespace {

// Expected in three cases of LoadStopsCloseTheWindow: no record selected, two selected, and a
// selection count that cannot be read.
const QString kSelectSample = QStringLiteral("Please select one sample record from the old location and try again!");

// Watches lblMessage at every pending-events point of a pass.
struct PassWatcher : velmora::testing::LabelWatcher
{
    // Declare the watcher after its window, so that it is destroyed first and does not outlive the
    // label it was given.
    explicit PassWatcher(frmMain& window)
        : LabelWatcher(window.lblMessage)
    {
    }
};

// A host, a person and a pointer of one case's own, for the tables whose cases must not see each other's calls,
// answers or pointer changes.
struct OwnWorld
{
    // The clipboard is the one part not owned here. It is held by reference, so the object passed
    // in must outlive this world; the tests pass the fixture's member.
    explicit OwnWorld(platform::Clipboard& clipboard)
        : clipboard(clipboard)
    {
    }
    // Bundles this world's own host, dialogs and cursor. A window built from it has to be declared
    // after the world, so that it is destroyed before the objects it works with.
    common::Services services() { return { host.connector(), dialogs, cursor, host.files(), clipboard }; }

    InProcessHost host;
    platform::ScriptedDialogs dialogs;
    platform::RecordingCursor cursor;
    platform::Clipboard& clipboard;
};

// GoogleTest constructs a new fixture for each TEST_F, so catalogs, queued answers and recorded
// calls do not carry over from one test to the next. Within one test they do accumulate, which is
// why the table tests use OwnWorld instead.
class RelinkTest : public ::testing::Test
{
protected:
    // Gives a window the fixture's own host and dialogs. A test that builds its window from here
    // can inspect the same members afterwards.
    common::Services services() { return { host.connector(), dialogs, cursor, host.files(), clipboard }; }

    // A catalog whose record at `sample` is the one selected; the file dialog answers `chosen`.
    std::unique_ptr<frmMain> open(
        const QString& sample, const QString& chosen, const QStringList& others = {}, bool attention = false)
    {
        // The sample goes in first, so it is record 1 of the walk and others[0] is record 2. Tests
        // that wait for a text such as "Checked: 3" or make the third call fail depend on this
        // order.
        CatalogBuilder cat = host.catalog();
        sampleId = cat.addRecord(sample);
        for (const QString& path : others)
            ids << cat.addRecord(path);
        // Exactly one record may be selected, as load() refuses both none and two.
        cat.selectRecords({ sampleId });
        // Queued before load(), which opens the file dialog. The attention message is queued
        // second because it appears after the dialog has been answered.
        dialogs.expectFileDialog(chosen);
        if (attention)
            dialogs.expectMessageBox(Answer::OK,
                QStringLiteral("Attention when using a drive letter path together with "
                               "a UNC path. \r\nThis could result in unexpected new "
                               "pathnames!"));
        auto window = std::make_unique<frmMain>(services());
        // EXPECT rather than ASSERT, because the fatal GoogleTest macros can only be used in
        // functions returning void. After a failed load the caller still gets the window back.
        EXPECT_TRUE(window->load());
        // Drops the calls made by load(), so that later counts of reads, writes and deletions
        // cover the pass alone.
        host.clearLog();
        return window;
    }

    // Fetches the record again from the host by its ID, so the value is what the catalog holds
    // after the pass and not something the window remembers.
    QString assetOf(qint64 id)
    {
        return common::Catalog(common::Application(host.application()).frontCatalog())
            .records()
            .itemByID(qint32(id))
            .asset();
    }

    // Decides by trying to read the asset: a record that is gone raises automation::Error. An
    // error with another cause would also give false, so do not call this while a fault is still
    // waiting to strike.
    bool recordExists(qint64 id)
    {
        try {
            common::Catalog(common::Application(host.application()).frontCatalog())
                .records()
                .itemByID(qint32(id))
                .asset();
            return true;
        } catch (const automation::Error&) {
            return false;
        }
    }

    // Puts a file at a Windows path in the host's files. The tests use it to make an asset "exist
    // at the new location"; the content does not matter to them.
    void picture(const QString& windowsPath) { host.writePicture(windowsPath, InProcessHost::testPicture(1)); }

    InProcessHost host;
    platform::ScriptedDialogs dialogs;
    platform::RecordingCursor cursor;
    platform::QtClipboard clipboard;
    // Set by open(), as is ids below; both are empty values until then.
    qint64 sampleId = 0;
    // IDs of the other records in the order they were passed to open(), without the sample. So
    // ids[0] is the second record of the catalog and ids[2] the fourth.
    QList<qint64> ids;
};

TEST_F(RelinkTest, WindowHasItsControlsCaptionsAndTabOrder)
{
    const velmora::testing::NoSurprises check(dialogs);
    auto window = open(QStringLiteral("C:\\Images\\2024\\cover.tif"), QStringLiteral("D:\\Archive\\cover.tif"));
    using velmora::testing::TabStop;
    velmora::testing::expectControls(window.get(),
        { .objectName = QStringLiteral("frmMain"),
            .title = QStringLiteral("Relink Moved Assets"),
            .border = velmora::testing::Border::FixedDialog,
            .controls = {
                { QStringLiteral("Label1"), QStringLiteral("All files from this &location :"), TabStop::No },
                { QStringLiteral("txtOldLocation"), QStringLiteral("C:\\Images\\2024\\"), TabStop::No },
                { QStringLiteral("Label2"), QStringLiteral("will be updated to this &new location :"), TabStop::No },
                { QStringLiteral("txtNewLocation"), QStringLiteral("D:\\Archive\\"), TabStop::No },
                { QStringLiteral("chkIncludeVolume"), QStringLiteral("Include &Volume") },
                { QStringLiteral("chkIncludePath"), QStringLiteral("Include &Path") },
                { QStringLiteral("chkIncludeSubfolders"), QStringLiteral("Include &Subfolders") },
                { QStringLiteral("Frame2"), QStringLiteral("When an asset already exists at new location"),
                    TabStop::No },
                { QStringLiteral("opChangeOnlyFilereference"), QStringLiteral("&Change asset reference") },
                { QStringLiteral("opUpdateAsset"), QStringLiteral("&Update asset at new location") },
                { QStringLiteral("Frame1"), QStringLiteral("When an asset does not exist at new location"),
                    TabStop::No },
                { QStringLiteral("opDoNotTouchRecord"), QStringLiteral("L&eave record untouched") },
                { QStringLiteral("opChangeFileReference"), QStringLiteral("C&hange asset reference to new location") },
                { QStringLiteral("opDeleteRecord"), QStringLiteral("Delete &record (asset is left untouched)") },
                { QStringLiteral("cmdUpdateCatalog"), QStringLiteral("Check &now") },
                { QStringLiteral("cmdCancel"), QStringLiteral("Cl&ose") },
            } });
    // Initial states.
    EXPECT_TRUE(window->chkIncludeVolume->isChecked() && window->chkIncludePath->isChecked()
        && window->chkIncludeSubfolders->isChecked());
    // Other tests build on these two defaults. The pass over ten records relies on the reference
    // being changed for existing files, and the test for missing files relies on records being
    // left alone at first.
    EXPECT_TRUE(window->opChangeOnlyFilereference->isChecked());
    EXPECT_TRUE(window->opDoNotTouchRecord->isChecked());
    EXPECT_TRUE(window->cmdUpdateCatalog->isEnabled());
    EXPECT_TRUE(window->lblMessage->text().isEmpty());

    // The file dialog opened with the sample's file name, the title and the must-exist flags.
    ASSERT_EQ(dialogs.shown().size(), 1);
    const platform::FileDialog& fd = dialogs.shown().first().fileDialog;
    EXPECT_EQ(fd.mode, platform::FileDialog::Mode::Open);
    EXPECT_EQ(fd.fileName, QStringLiteral("cover.tif"));
    EXPECT_EQ(fd.initDir, QStringLiteral("C:\\Images\\2024\\")) << "the dialog opens where the sample was";
    EXPECT_EQ(fd.title, QStringLiteral("Where is the asset now?"));
    EXPECT_EQ(fd.flags, 0x201800);
}

TEST_F(RelinkTest, ALongPathNeitherWidensTheWindowNorMakesItJump)
{
    const velmora::testing::NoSurprises check(dialogs);
    // The window is a temporary that is gone at the end of this statement; only its size is kept,
    // as the measure for the window with the long path.
    const QSize shortSize = open(QStringLiteral("C:\\a\\cover.tif"), QStringLiteral("D:\\b\\cover.tif"))->size();

    QString folder = QStringLiteral("C:");
    // Starts at 2 characters and adds 22 a round, so it stops after nine rounds at 200. With the
    // 10 characters of "\cover.tif" the sample is 210 long, which satisfies the check below.
    while (folder.size() < 190)
        folder += QStringLiteral("\\Campaign archive 2026");
    const QString sample = folder + QStringLiteral("\\cover.tif");
    ASSERT_GE(sample.size(), 205);
    // A second world, because the fixture's catalog already holds the short sample as its selected
    // record.
    OwnWorld own(clipboard);
    CatalogBuilder cat = own.host.catalog();
    cat.selectRecords({ cat.addRecord(sample) });
    own.dialogs.expectFileDialog(QStringLiteral("D:\\b\\cover.tif"));
    frmMain window(own.services());
    ASSERT_TRUE(window.load());
    velmora::testing::expectNoSurprises(own.dialogs);

    const QSize size = window.size();
    EXPECT_EQ(size, shortSize) << "the path changed the window's size";
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window.frameGeometry())) << "the window leaves the screen";
    // The field keeps the whole path, which the pass reads back.
    EXPECT_EQ(window.txtOldLocation->text(), folder + QLatin1Char('\\'));
    // Goes through all three previews: path off leaves the volume, volume off leaves the drive
    // letter, and path on brings back both boxes and the full path. The field thus changes from
    // long to short and back to long.
    for (QCheckBox* box : { window.chkIncludePath, window.chkIncludeVolume, window.chkIncludePath }) {
        box->click();
        // Lets pending layout work run before the size is read; without it a resize that is still
        // queued would go unnoticed.
        QCoreApplication::processEvents();
        EXPECT_EQ(window.size(), size) << "toggling " << box->objectName().toStdString() << " resized the window";
    }
}

TEST_F(RelinkTest, PreviewFollowsTheCheckBoxes)
{
    struct Case
    {
        const char* name;
        QString sample;
        QString chosen;
        // In this array and the two below, element 0 is the expected old location and element 1
        // the new one.
        QString both[2];
        QString volumeOnly[2];
        QString neither[2];
    };
    // A drive letter is the smallest unit, so "volume only" and "neither" look alike for drives. A
    // UNC path has one step more: \\srv\art with the volume and \\srv without it. A sample in a
    // drive root shows "C:" with no backslash even when the path is included, while its new
    // location still shows the whole folder.
    const std::vector<Case> cases = {
        { "drive letters", QStringLiteral("C:\\Images\\2024\\cover.tif"), QStringLiteral("D:\\Archive\\cover.tif"),
            { QStringLiteral("C:\\Images\\2024\\"), QStringLiteral("D:\\Archive\\") },
            { QStringLiteral("C:"), QStringLiteral("D:") }, { QStringLiteral("C:"), QStringLiteral("D:") } },
        { "UNC", QStringLiteral("\\\\srv\\art\\Images\\cover.tif"), QStringLiteral("\\\\nas\\pics\\Images\\cover.tif"),
            { QStringLiteral("\\\\srv\\art\\Images\\"), QStringLiteral("\\\\nas\\pics\\Images\\") },
            { QStringLiteral("\\\\srv\\art"), QStringLiteral("\\\\nas\\pics") },
            { QStringLiteral("\\\\srv"), QStringLiteral("\\\\nas") } },
        { "sample in a drive root", QStringLiteral("C:\\cover.tif"), QStringLiteral("D:\\Archive\\cover.tif"),
            { QStringLiteral("C:"), QStringLiteral("D:\\Archive\\") }, { QStringLiteral("C:"), QStringLiteral("D:") },
            { QStringLiteral("C:"), QStringLiteral("D:") } },
    };
    for (const Case& c : cases) {
        OwnWorld own(clipboard);
        CatalogBuilder cat = own.host.catalog();
        cat.selectRecords({ cat.addRecord(c.sample) });
        own.dialogs.expectFileDialog(c.chosen);
        frmMain window(own.services());
        ASSERT_TRUE(window.load()) << c.name;
        velmora::testing::expectNoSurprises(own.dialogs);
        // Reads both fields anew on every call, so the same lambda serves after each click.
        auto preview = [&] {
            return std::array<QString, 2> { window.txtOldLocation->text(), window.txtNewLocation->text() };
        };
        EXPECT_EQ(preview(), (std::array<QString, 2> { c.both[0], c.both[1] })) << c.name;

        window.chkIncludePath->click(); // volume only
        EXPECT_TRUE(window.chkIncludeVolume->isChecked()) << c.name;
        EXPECT_EQ(preview(), (std::array<QString, 2> { c.volumeOnly[0], c.volumeOnly[1] })) << c.name;

        // Starts from volume on and path off, so this click only restores the state with both
        // boxes on. The next one then shows that the path cannot stay checked without its volume.
        window.chkIncludePath->click(); // checking the path checks the volume too
        window.chkIncludeVolume->click(); // unchecking the volume unchecks the path
        EXPECT_FALSE(window.chkIncludePath->isChecked()) << c.name;
        EXPECT_EQ(preview(), (std::array<QString, 2> { c.neither[0], c.neither[1] })) << c.name;

        // The reverse coupling, starting with both boxes off: one click on the path has to switch
        // the volume on as well, and the full preview returns.
        window.chkIncludePath->click();
        EXPECT_TRUE(window.chkIncludeVolume->isChecked()) << c.name;
        EXPECT_EQ(preview(), (std::array<QString, 2> { c.both[0], c.both[1] })) << c.name;
    }
}

TEST_F(RelinkTest, LoadStopsCloseTheWindow)
{
    struct Case
    {
        const char* name;
        int catalogs; // 0: none open
        int selected; // records selected
        QString sample;
        // Three states: nullopt queues no answer, an empty string queues a cancelled dialog, and
        // other text is the file chosen.
        std::optional<QString> chosen; // the dialog's answer; nullopt: the dialog is not reached
        // Empty when load() should stop without a word, as it does when the user cancels the file
        // dialog.
        QString message;
        Icon icon;
        QString failing = {}; // "Object.Member" whose first call fails; its test takes the message's branch
    };
    const QString notResolved = QStringLiteral("The filename of the asset could not be resolved!\r\n");
    // The two unsplittable paths stop at different points. Images\cover.tif has neither drive nor
    // server, so the dialog is not reached. \\nas\cover.tif has no folder between server and file
    // and is refused only after it was chosen. The message quotes the offending path each time.
    const std::vector<Case> cases = {
        { "no catalog", 0, 0, {}, std::nullopt, QStringLiteral("Please open a catalog and try again!"),
            Icon::Information },
        { "no record selected", 1, 0, {}, std::nullopt, kSelectSample, Icon::Information },
        { "two records selected", 1, 2, {}, std::nullopt, kSelectSample, Icon::Information },
        { "a sample that cannot be split", 1, 1, QStringLiteral("Images\\cover.tif"), std::nullopt,
            notResolved + QStringLiteral("Images\\cover.tif"), Icon::Stop },
        { "a chosen path that cannot be split", 1, 1, QStringLiteral("C:\\a\\cover.tif"),
            QStringLiteral("\\\\nas\\cover.tif"), notResolved + QStringLiteral("\\\\nas\\cover.tif"), Icon::Stop },
        { "no file chosen", 1, 1, QStringLiteral("C:\\a\\cover.tif"), QString(), QString(), Icon::None },
        { "the catalog count cannot be read", 1, 1, QStringLiteral("C:\\a\\cover.tif"), std::nullopt,
            QStringLiteral("Please open a catalog and try again!"), Icon::Information,
            QStringLiteral("Catalogs.Count") },
        { "the selection count cannot be read", 1, 1, QStringLiteral("C:\\a\\cover.tif"), std::nullopt, kSelectSample,
            Icon::Information, QStringLiteral("SelectedRecords.Count") },
    };
    for (const Case& c : cases) {
        OwnWorld own(clipboard);
        // Without a builder the host has no catalog open, which is the first case.
        if (c.catalogs) {
            CatalogBuilder cat = own.host.catalog();
            QList<qint64> selected;
            // With an empty sample the records become C:\x0.tif, C:\x1.tif and so on. With none to
            // select, an empty selection is passed on.
            for (int i = 0; i < c.selected; ++i)
                selected << cat.addRecord(c.sample.isEmpty() ? QStringLiteral("C:\\x%1.tif").arg(i) : c.sample);
            cat.selectRecords(selected);
        }
        if (c.chosen) {
            if (c.chosen->isEmpty())
                own.dialogs.expectFileDialogCancel();
            else
                own.dialogs.expectFileDialog(*c.chosen);
        }
        if (!c.message.isEmpty())
            own.dialogs.expectMessageBox(Answer::OK, c.message);
        if (!c.failing.isEmpty()) {
            // Splits "Catalogs.Count" into object and member. Both parts are indexed below, so an
            // entry needs its dot.
            const QStringList member = c.failing.split(QLatin1Char('.'));
            own.host.failOn(member[0], member[1], 1, 462, QStringLiteral("The host went away"));
        }
        // Built after the fault is armed, so the first call to the failing member meets it
        // wherever load() makes that call.
        frmMain window(own.services());
        EXPECT_FALSE(window.load()) << c.name;
        EXPECT_FALSE(window.isVisible()) << c.name;
        velmora::testing::expectNoSurprises(own.dialogs);
        const QList<platform::MessageBox> shown = own.dialogs.messageBoxes();
        if (!c.message.isEmpty()) {
            // Fatal on purpose, since first() must not be called on an empty list.
            ASSERT_EQ(shown.size(), 1) << c.name;
            EXPECT_EQ(shown.first().icon, c.icon) << c.name;
            EXPECT_EQ(shown.first().title, QStringLiteral("Velmora")) << c.name;
        } else {
            EXPECT_TRUE(shown.isEmpty()) << c.name;
        }
    }
}

TEST_F(RelinkTest, HostNotRunningShowsTheBareDescription)
{
    // Done before the window exists, so its attempt to reach the host already finds nothing
    // running.
    host.inProcessConnector().setRunning(false);
    const velmora::testing::NoSurprises check(dialogs);
    // Queued without a text, because the wording comes from the failed connection; the test only
    // checks below that it names Velmora.Application.
    dialogs.expectMessageBox(Answer::OK);
    frmMain window(services());
    EXPECT_FALSE(window.load());
    ASSERT_EQ(dialogs.messageBoxes().size(), 1);
    const platform::MessageBox box = dialogs.messageBoxes().first();
    EXPECT_EQ(box.icon, Icon::None);
    // This title is the window's own caption, unlike the "Velmora" title on the messages for a
    // missing catalog or selection.
    EXPECT_EQ(box.title, QStringLiteral("Relink Moved Assets"));
    EXPECT_TRUE(box.text.contains(QStringLiteral("Velmora.Application")));
}

TEST_F(RelinkTest, DriveLetterWithUncShowsTheAttentionOnceAndStaysOpen)
{
    const velmora::testing::NoSurprises check(dialogs);
    // C: on one side and \\server on the other is the mix that triggers the warning; the last
    // argument makes open() queue an answer for it. It is only a notice, so load() still succeeds.
    auto window
        = open(QStringLiteral("C:\\Images\\a.tif"), QStringLiteral("\\\\server\\share\\Images\\a.tif"), {}, true);
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(dialogs.messageBoxes().size(), 1);
    EXPECT_EQ(dialogs.messageBoxes().first().icon, Icon::Exclamation);
    EXPECT_EQ(dialogs.shown().first().kind, platform::ShownDialog::Kind::FileDialog)
        << "the message follows the dialog";
}

TEST_F(RelinkTest, PassOverTenRecordsTouchesOnlyThoseInTheOldLocation)
{
    const velmora::testing::NoSurprises check(dialogs);
    // With the sample this makes 1 + 2 + 7 = 10 records, three of them in C:\Old\.
    QStringList others;
    for (int i = 1; i <= 2; ++i)
        others << QStringLiteral("C:\\Old\\m%1.tif").arg(i);
    for (int i = 1; i <= 7; ++i)
        others << QStringLiteral("C:\\Elsewhere\\o%1.tif").arg(i);
    // The three matching records need a file at their new path. Without one, the default "leave
    // untouched" would apply and nothing would be written.
    for (const QString& name : { QStringLiteral("cover.tif"), QStringLiteral("m1.tif"), QStringLiteral("m2.tif") })
        picture(QStringLiteral("D:\\New\\") + name);
    auto window = open(QStringLiteral("C:\\Old\\cover.tif"), QStringLiteral("D:\\New\\cover.tif"), others);
    PassWatcher watcher(*window);
    window->cmdUpdateCatalog->click();

    // Every record is counted, whether it matches or not, and the count stops at the size of the
    // catalog.
    EXPECT_TRUE(watcher.seen().contains(QStringLiteral("Checked: 10")));
    EXPECT_FALSE(watcher.seen().contains(QStringLiteral("Checked: 11")));
    EXPECT_EQ(window->lblMessage->text(), QStringLiteral("Update is done!"));
    // Only log entries ending in " put" are writes. Three of them mean that the seven records
    // elsewhere were not even rewritten with their old value.
    EXPECT_EQ(host.callTexts(QStringLiteral("Record.Asset")).filter(QStringLiteral(" put")).size(), 3);
    EXPECT_EQ(assetOf(sampleId), QStringLiteral("D:\\New\\cover.tif"));
    EXPECT_EQ(assetOf(ids[0]), QStringLiteral("D:\\New\\m1.tif"));
    EXPECT_EQ(assetOf(ids[2]), QStringLiteral("C:\\Elsewhere\\o1.tif"));
    // Exactly one change to busy and one back to default, so the pointer is not switched for each
    // record.
    EXPECT_EQ(cursor.calls(), (QStringList { QStringLiteral("busy"), QStringLiteral("default") }));
    EXPECT_TRUE(window->cmdUpdateCatalog->isEnabled());
    EXPECT_FALSE(window->isRunning());
}

TEST_F(RelinkTest, ExistingFileAtTheNewPath)
{
    struct Case
    {
        const char* name;
        bool update;
        // The writes in the order they must happen; comparing the lists also compares their order.
        QStringList calls;
    };
    const std::vector<Case> cases = {
        { "update: Asset first, then Update(True)", true,
            { QStringLiteral("Record.Asset(\"D:\\New\\cover.tif\") put"),
                QStringLiteral("Record.Update(True) call") } },
        { "change only: Asset alone", false, { QStringLiteral("Record.Asset(\"D:\\New\\cover.tif\") put") } },
    };
    for (const Case& c : cases) {
        OwnWorld own(clipboard);
        CatalogBuilder cat = own.host.catalog();
        cat.selectRecords({ cat.addRecord(QStringLiteral("C:\\Old\\cover.tif")) });
        own.host.writePicture(QStringLiteral("D:\\New\\cover.tif"), InProcessHost::testPicture(2));
        own.dialogs.expectFileDialog(QStringLiteral("D:\\New\\cover.tif"));
        frmMain window(own.services());
        ASSERT_TRUE(window.load());
        (c.update ? window.opUpdateAsset : window.opChangeOnlyFilereference)->setChecked(true);
        // Leaves out what load() called, so that only the pass is compared.
        own.host.clearLog();
        window.cmdUpdateCatalog->click();
        QStringList writes;
        // Keeps the writes and any Record.Update call, and drops reads, so the expectation does
        // not depend on how often the pass looks something up.
        for (const QString& call : own.host.callTexts())
            if (call.endsWith(QStringLiteral(" put")) || call.startsWith(QStringLiteral("Record.Update")))
                writes << call;
        EXPECT_EQ(writes, c.calls) << c.name;
        velmora::testing::expectNoSurprises(own.dialogs);
    }
}

TEST_F(RelinkTest, MissingFileAtTheNewPathFollowsTheOption)
{
    const velmora::testing::NoSurprises check(dialogs);
    auto window = open(QStringLiteral("C:\\Old\\cover.tif"), QStringLiteral("D:\\New\\cover.tif"),
        { QStringLiteral("C:\\Old\\gone1.tif"), QStringLiteral("C:\\Old\\gone2.tif") });
    // Only the sample gets a file at the new location; gone1 and gone2 have none and fall under
    // the second group of options.
    picture(QStringLiteral("D:\\New\\cover.tif"));

    // Leave (the default): nothing changes for the two without a file.
    window->cmdUpdateCatalog->click();
    EXPECT_EQ(assetOf(ids[0]), QStringLiteral("C:\\Old\\gone1.tif"));

    // With this option the reference is rewritten although no file exists there: C:\Old\gone1.tif
    // becomes D:\New\gone1.tif.
    window->opChangeFileReference->setChecked(true);
    // The sample now lies at the new location; only the other two match.
    window->cmdUpdateCatalog->click();
    EXPECT_EQ(assetOf(ids[0]), QStringLiteral("D:\\New\\gone1.tif"));
    EXPECT_EQ(assetOf(ids[1]), QStringLiteral("D:\\New\\gone2.tif"));
}

TEST_F(RelinkTest, DeletionsWaitUntilTheWalkIsOver)
{
    const velmora::testing::NoSurprises check(dialogs);
    auto window = open(QStringLiteral("C:\\Old\\cover.tif"), QStringLiteral("D:\\New\\cover.tif"),
        { QStringLiteral("C:\\Old\\gone1.tif"), QStringLiteral("C:\\Other\\keep.tif"),
            QStringLiteral("C:\\Old\\gone2.tif") });
    // A real file at the old path, to show further down that deleting the record does not delete
    // its asset.
    host.writeFile(QStringLiteral("C:\\Old\\gone1.tif"), QByteArray("asset left on disk"));
    window->opDeleteRecord->setChecked(true);
    PassWatcher watcher(*window);
    window->cmdUpdateCatalog->click();

    const QStringList calls = host.callTexts();
    // Positions in the call log, with -1 for "not found". The last Records.Item call marks the end
    // of the walk and the first Record.Delete the start of the deletions.
    qsizetype lastItem = -1;
    qsizetype firstDelete = -1;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        // The opening bracket is part of the prefix so that a lookup by ID, which has a longer
        // member name, is not taken for a step of the walk.
        if (calls[i].startsWith(QStringLiteral("Records.Item(")))
            lastItem = i;
        if (firstDelete < 0 && calls[i].startsWith(QStringLiteral("Record.Delete(")))
            firstDelete = i;
    }
    ASSERT_GE(firstDelete, 0);
    // The walk goes by position, and deleting in between would shift it: with record 1 gone, the
    // former record 2 moves to position 1 and a walk going on to position 2 would skip it.
    EXPECT_GT(firstDelete, lastItem) << "a record was deleted during the walk";
    EXPECT_EQ(host.callTexts(QStringLiteral("Delete")).size(), 3);
    EXPECT_TRUE(watcher.seen().contains(QStringLiteral("Deleted: 1")));
    EXPECT_TRUE(watcher.seen().contains(QStringLiteral("Deleted: 3")));
    EXPECT_FALSE(recordExists(sampleId));
    EXPECT_FALSE(recordExists(ids[0]));
    EXPECT_TRUE(recordExists(ids[1]));
    EXPECT_FALSE(recordExists(ids[2]));
    EXPECT_TRUE(host.exists(QStringLiteral("C:\\Old\\gone1.tif"))) << "the asset is left untouched";
    EXPECT_EQ(window->lblMessage->text(), QStringLiteral("Update is done!"));

    // Every pass starts with an empty list: a second pass has nothing left to delete.
    host.clearLog();
    window->cmdUpdateCatalog->click();
    // The only record left is keep.tif, which does not match. A list kept from the first pass
    // would show up here as calls for records that no longer exist.
    EXPECT_TRUE(host.callTexts(QStringLiteral("Delete")).isEmpty());
    EXPECT_EQ(window->lblMessage->text(), QStringLiteral("Update is done!"));
    EXPECT_TRUE(recordExists(ids[1]));
}

TEST_F(RelinkTest, FailuresAroundTheDeletions)
{
    struct Fault
    {
        QString object;
        QString member;
        // Which call to the member fails, counted from 1: 2 lets the first call through and fails
        // the second.
        int occurrence;
        int number;
        QString description;
    };
    struct Case
    {
        const char* name;
        std::vector<Fault> faults;
        QStringList inMessage; // empty: no message at all
        int idInMessage; // the record (0 the sample, 1 and 2 the others) whose ID the message names; -1 none
        QString label;
        // Indexes into the three records of a case, 0 being the sample; the same holds for kept.
        std::vector<int> deleted;
        std::vector<int> kept;
    };
    // Case 1: the second ID read belongs to gone1, so only that record stays, without a message.
    // Case 2: the sample is deleted, then gone1 fails and its ID is named. Case 3: reading record
    // 3 fails after two records were listed, then the first deletion fails too, and both errors
    // must share one message.
    const std::vector<Case> cases = {
        { "a failed ID read leaves that one record out of the list",
            { { QStringLiteral("Record"), QStringLiteral("RecordID"), 2, 13, QStringLiteral("Type mismatch") } }, {},
            -1, QStringLiteral("Update is done!"), { 0, 2 }, { 1 } },
        { "a failed deletion ends the pass with a message naming the ID",
            { { QStringLiteral("Record"), QStringLiteral("Delete"), 2, 70, QStringLiteral("Permission denied") } },
            { QStringLiteral("Permission denied"), QStringLiteral("Error #70") }, 1, QStringLiteral("Update stopped!"),
            { 0 }, { 1 } },
        { "a failed walk and a failed deletion are told in the one message",
            { { QStringLiteral("Record"), QStringLiteral("Asset"), 3, 462, QStringLiteral("The host went away") },
                { QStringLiteral("Record"), QStringLiteral("Delete"), 1, 70, QStringLiteral("Permission denied") } },
            { QStringLiteral("record 3"), QStringLiteral("The host went away"), QStringLiteral("Error #462"),
                QStringLiteral("Permission denied"), QStringLiteral("Error #70") },
            0, QStringLiteral("Update stopped!"), {}, { 0, 2 } },
    };
    for (const Case& c : cases) {
        OwnWorld own(clipboard);
        CatalogBuilder cat = own.host.catalog();
        const QList<qint64> all = cat.addRecords({ QStringLiteral("C:\\Old\\cover.tif"),
            QStringLiteral("C:\\Old\\gone1.tif"), QStringLiteral("C:\\Old\\gone2.tif") });
        cat.selectRecords({ all[0] });
        own.dialogs.expectFileDialog(QStringLiteral("D:\\New\\cover.tif"));
        frmMain window(own.services());
        ASSERT_TRUE(window.load()) << c.name;
        window.opDeleteRecord->setChecked(true);
        own.host.clearLog();
        // Armed after load(), which reads the sample's asset itself; that read would otherwise
        // shift the count, and the third Asset call would no longer be record 3.
        for (const Fault& f : c.faults)
            own.host.failOn(f.object, f.member, f.occurrence, f.number, f.description);
        if (!c.inMessage.isEmpty())
            own.dialogs.expectMessageBox(Answer::OK);
        window.cmdUpdateCatalog->click();
        velmora::testing::expectNoSurprises(own.dialogs);

        if (!c.inMessage.isEmpty()) {
            ASSERT_EQ(own.dialogs.messageBoxes().size(), 1) << c.name;
            const platform::MessageBox box = own.dialogs.messageBoxes().first();
            EXPECT_EQ(box.icon, Icon::Stop) << c.name;
            EXPECT_EQ(box.title, QStringLiteral("Velmora")) << c.name;
            QStringList expected = c.inMessage;
            // The ID is assigned when the record is added, so this part of the expected text
            // cannot stand in the table.
            if (c.idInMessage >= 0)
                expected << QStringLiteral("record ID %1").arg(all[c.idInMessage]);
            for (const QString& part : expected)
                EXPECT_TRUE(box.text.contains(part))
                    << c.name << ": no \"" << part.toStdString() << "\" in " << box.text.toStdString();
        }
        EXPECT_EQ(window.lblMessage->text(), c.label) << c.name;
        const common::Records records
            = common::Catalog(common::Application(own.host.application()).frontCatalog()).records();
        // The same test as recordExists(), but on this case's own host and by index into its
        // records.
        auto exists = [&](int i) {
            try {
                records.itemByID(qint32(all[i])).asset();
                return true;
            } catch (const automation::Error&) {
                return false;
            }
        };
        for (int i : c.deleted)
            EXPECT_FALSE(exists(i)) << c.name << ": record " << i << " was not deleted";
        for (int i : c.kept)
            EXPECT_TRUE(exists(i)) << c.name << ": record " << i << " was deleted";
        // The pointer must return to default and the button must be usable again after a failure
        // just as after a clean pass.
        EXPECT_EQ(own.cursor.calls(), (QStringList { QStringLiteral("busy"), QStringLiteral("default") })) << c.name;
        EXPECT_TRUE(window.cmdUpdateCatalog->isEnabled()) << c.name;
        EXPECT_FALSE(window.isRunning()) << c.name;
    }
}

TEST_F(RelinkTest, BoxesChangedDuringTheWalkApplyToTheRecordsAfter)
{
    const velmora::testing::NoSurprises check(dialogs);
    auto window = open(QStringLiteral("C:\\Old\\cover.tif"), QStringLiteral("D:\\New\\cover.tif"),
        { QStringLiteral("C:\\Other\\early.tif"), QStringLiteral("C:\\Other\\late.tif") });
    // No files exist under D:\New, so without this option the matching records would be left as
    // they are and the switch would not show.
    window->opChangeFileReference->setChecked(true);
    PassWatcher watcher(*window);
    // Before the third record: the path leaves the old location, so C: alone is matched from here on.
    watcher.onText([&](const QString& text) {
        // The handler runs inside the pass, when the third record has been counted but not yet
        // compared. The click therefore already applies to it.
        if (text == QStringLiteral("Checked: 3"))
            window->chkIncludePath->click();
    });
    window->cmdUpdateCatalog->click();
    EXPECT_EQ(window->txtOldLocation->text(), QStringLiteral("C:"));
    EXPECT_EQ(assetOf(sampleId), QStringLiteral("D:\\New\\cover.tif"));
    EXPECT_EQ(assetOf(ids[0]), QStringLiteral("C:\\Other\\early.tif"));
    // With the volume alone only C: is replaced by D:, so the folder Other is kept.
    EXPECT_EQ(assetOf(ids[1]), QStringLiteral("D:\\Other\\late.tif"));
}

TEST_F(RelinkTest, CancelDuringTheWalkStopsItButKeepsCollectedDeletions)
{
    const velmora::testing::NoSurprises check(dialogs);
    QStringList others;
    // Five others and the sample make six records, all without a file at the new location.
    for (int i = 0; i < 5; ++i)
        others << QStringLiteral("C:\\Old\\gone%1.tif").arg(i);
    auto window = open(QStringLiteral("C:\\Old\\cover.tif"), QStringLiteral("D:\\New\\cover.tif"), others);
    window->opDeleteRecord->setChecked(true);
    PassWatcher watcher(*window);
    watcher.onText([&](const QString& text) {
        // The click on cmdCancel only asks a running pass to stop. The window has to stay open
        // meanwhile, because the pass is still using it.
        if (text == QStringLiteral("Checked: 3")) {
            window->cmdCancel->click();
            window->close(); // closing by other means is refused while running
        }
    });
    window->cmdUpdateCatalog->click();

    EXPECT_TRUE(watcher.seen().contains(QStringLiteral("Checked: 3")));
    EXPECT_FALSE(watcher.seen().contains(QStringLiteral("Checked: 4")));
    // The stop takes effect before the next record: the record whose turn it was when Close was
    // clicked is still handled, so three were listed and deleted, and the other three stay.
    EXPECT_EQ(host.callTexts(QStringLiteral("Delete")).size(), 3);
    // ids[2] is the fourth record, the first one the walk did not reach.
    EXPECT_TRUE(recordExists(ids[2]));
    // A stop asked for by the user ends like a finished pass; "Update stopped!" is kept for
    // failures.
    EXPECT_EQ(window->lblMessage->text(), QStringLiteral("Update is done!"));
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isRunning());
    // With no pass running, the same button closes the window.
    window->cmdCancel->click();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(RelinkTest, MatchingRules)
{
    struct Case
    {
        const char* name;
        QString sample;
        QString chosen;
        QString record;
        bool path;
        bool volume;
        bool subfolders;
        QString expected; // the record's asset after a pass with "change asset reference"
    };
    // With the path included, the whole folder part is replaced, so C:\Images\2024\cover.tif ends
    // up directly in D:\Archive\. With the volume alone the rest stays: \\srv\art\Other\x.tif
    // becomes \\nas\pics\Other\x.tif. With neither, only the server changes, and \\srv\old keeps
    // its share. The root cases guard the separator, since D:b.tif without a backslash would mean
    // something else to Windows.
    const std::vector<Case> cases = {
        { "subfolders unchecked leaves a deeper record", QStringLiteral("C:\\Images\\a.tif"),
            QStringLiteral("D:\\Archive\\a.tif"), QStringLiteral("C:\\Images\\2024\\cover.tif"), true, true, false,
            QStringLiteral("C:\\Images\\2024\\cover.tif") },
        { "subfolders unchecked keeps a record of the sample's own folder", QStringLiteral("C:\\Images\\a.tif"),
            QStringLiteral("D:\\Archive\\a.tif"), QStringLiteral("C:\\Images\\cover.tif"), true, true, false,
            QStringLiteral("D:\\Archive\\cover.tif") },
        { "subfolders checked flattens into the new folder", QStringLiteral("C:\\Images\\a.tif"),
            QStringLiteral("D:\\Archive\\a.tif"), QStringLiteral("C:\\Images\\2024\\cover.tif"), true, true, true,
            QStringLiteral("D:\\Archive\\cover.tif") },
        { "volume only: every record on C: keeps its folder", QStringLiteral("C:\\Images\\a.tif"),
            QStringLiteral("D:\\Archive\\a.tif"), QStringLiteral("C:\\Other\\Deep\\x.tif"), false, true, true,
            QStringLiteral("D:\\Other\\Deep\\x.tif") },
        { "case differs: no match", QStringLiteral("C:\\Images\\a.tif"), QStringLiteral("D:\\Archive\\a.tif"),
            QStringLiteral("C:\\images\\x.tif"), true, true, true, QStringLiteral("C:\\images\\x.tif") },
        { "UNC share swapped, folders kept", QStringLiteral("\\\\srv\\art\\Jobs\\a.tif"),
            QStringLiteral("\\\\nas\\pics\\Jobs\\a.tif"), QStringLiteral("\\\\srv\\art\\Other\\x.tif"), false, true,
            true, QStringLiteral("\\\\nas\\pics\\Other\\x.tif") },
        { "UNC server alone swapped, share kept", QStringLiteral("\\\\srv\\art\\Jobs\\a.tif"),
            QStringLiteral("\\\\nas\\pics\\Jobs\\a.tif"), QStringLiteral("\\\\srv\\old\\Other\\x.tif"), false, false,
            true, QStringLiteral("\\\\nas\\old\\Other\\x.tif") },
        { "a new location in a drive root keeps the root's separator", QStringLiteral("C:\\Images\\a.tif"),
            QStringLiteral("D:\\a.tif"), QStringLiteral("C:\\Images\\b.tif"), true, true, true,
            QStringLiteral("D:\\b.tif") },
        { "a record in a drive root moved to a share keeps the separator", QStringLiteral("C:\\a.tif"),
            QStringLiteral("\\\\server\\share\\a.tif"), QStringLiteral("C:\\b.tif"), false, true, true,
            QStringLiteral("\\\\server\\share\\b.tif") },
        { "drive letter to UNC without volume: a lone backslash", QStringLiteral("C:\\Images\\a.tif"),
            QStringLiteral("\\\\server\\share\\Images\\a.tif"), QStringLiteral("C:\\Images\\b.tif"), false, false, true,
            QStringLiteral("\\\\server\\\\Images\\b.tif") },
    };
    for (const Case& c : cases) {
        OwnWorld own(clipboard);
        CatalogBuilder cat = own.host.catalog();
        cat.selectRecords({ cat.addRecord(c.sample) });
        // The record under test, next to the sample. The sample goes through the pass too, but its
        // result is not looked at.
        const qint64 id = cat.addRecord(c.record);
        own.dialogs.expectFileDialog(c.chosen);
        // True only when one side is a drive and the other a UNC path. It knows just the letters
        // in the table: samples on C: and targets on D:. A new case with other letters needs this
        // condition changed, or it will expect a message that does not come.
        if (c.sample.startsWith(QStringLiteral("C:")) != c.chosen.startsWith(QStringLiteral("D:")))
            own.dialogs.expectMessageBox(Answer::OK); // the drive letter / UNC attention
        frmMain window(own.services());
        ASSERT_TRUE(window.load()) << c.name;
        window.chkIncludePath->setChecked(c.path);
        window.chkIncludeVolume->setChecked(c.volume);
        window.chkIncludeSubfolders->setChecked(c.subfolders);
        // Guards against a table entry the window cannot represent. Path without volume is such a
        // pair: unchecking the volume has just unchecked the path.
        ASSERT_EQ(window.chkIncludePath->isChecked(), c.path) << c.name;
        // No case writes a file at the new location, so every match goes through this option.
        window.opChangeFileReference->setChecked(true);
        window.cmdUpdateCatalog->click();
        EXPECT_EQ(common::Catalog(common::Application(own.host.application()).frontCatalog())
                      .records()
                      .itemByID(qint32(id))
                      .asset(),
            c.expected)
            << c.name;
        velmora::testing::expectNoSurprises(own.dialogs);
    }
}

TEST_F(RelinkTest, EmptyRecordSetIsDoneAtOnce)
{
    const velmora::testing::NoSurprises check(dialogs);
    auto window = open(QStringLiteral("C:\\Old\\cover.tif"), QStringLiteral("D:\\New\\cover.tif"));
    // Narrows the catalog's current records to none. This has to come after open(), since load()
    // needs the selected sample.
    common::Catalog(common::Application(host.application()).frontCatalog())
        .find(QStringLiteral("\tCategory\tis\tNo such category"));
    host.clearLog();
    PassWatcher watcher(*window);
    window->cmdUpdateCatalog->click();
    EXPECT_EQ(window->lblMessage->text(), QStringLiteral("Update is done!"));
    // Not one asset is read, so the pass ends before it touches a record.
    EXPECT_TRUE(host.callTexts(QStringLiteral("Record.Asset")).isEmpty());
    EXPECT_FALSE(watcher.seen().contains(QStringLiteral("Checked: 1")));
}

TEST_F(RelinkTest, AFailingHostCallEndsThePassWithOneMessageNamingTheRecord)
{
    auto window = open(QStringLiteral("C:\\Old\\cover.tif"), QStringLiteral("D:\\New\\cover.tif"),
        { QStringLiteral("C:\\Old\\gone1.tif"), QStringLiteral("C:\\Old\\gone2.tif"),
            QStringLiteral("C:\\Old\\gone3.tif") });
    window->opDeleteRecord->setChecked(true);
    // open() has already cleared the log and finished loading, so the third Asset call is the one
    // for record 3, which is gone2.
    host.failOn(QStringLiteral("Record"), QStringLiteral("Asset"), 3, 462, QStringLiteral("The host went away"));
    const velmora::testing::NoSurprises check(dialogs);
    dialogs.expectMessageBox(Answer::OK);
    window->cmdUpdateCatalog->click();

    ASSERT_EQ(dialogs.messageBoxes().size(), 1);
    const platform::MessageBox box = dialogs.messageBoxes().first();
    EXPECT_EQ(box.icon, Icon::Stop);
    EXPECT_TRUE(box.text.contains(QStringLiteral("record 3"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("The host went away"))) << box.text.toStdString();
    // The message carries the host's error number as well as its description and the position of
    // the record.
    EXPECT_TRUE(box.text.contains(QStringLiteral("462")));
    // The walk ended at the failure; what was collected before it was still deleted.
    EXPECT_EQ(host.callTexts(QStringLiteral("Delete")).size(), 2);
    // ids[1] is record 3, whose read failed before it could be listed. The two deletions above are
    // the sample and gone1.
    EXPECT_TRUE(recordExists(ids[1]));
    EXPECT_EQ(window->lblMessage->text(), QStringLiteral("Update stopped!"));
    EXPECT_EQ(cursor.calls(), (QStringList { QStringLiteral("busy"), QStringLiteral("default") }));
    EXPECT_TRUE(window->cmdUpdateCatalog->isEnabled());
    EXPECT_FALSE(window->isRunning());
}

} // namespace
