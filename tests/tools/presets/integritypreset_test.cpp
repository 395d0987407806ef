/*
 * Drives the preset window against a test host with scripted dialogs and checks which settings a
 * click on cmdOk writes, and in what order. The write tests prepare a catalog, call open(), which
 * also clears the host's call log, queue any dialog answer, click, and then compare writes(host)
 * with an exact list and read the catalog back. The remaining tests look at the window itself: its
 * boxes, how logging frees the two log boxes, and closing without writing.
 */
#include "presets/IntegrityPreset/frmoptions.h"

#include "presettest.h"

#include "support/toolfixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace velmora;
using integrity::frmOptions;
using platform::Answer;
using platform::Icon;
using presettest::ownEnabled;
using presettest::writes;

namespace {

const QString kCaption = QStringLiteral("Set up Catalog for Safety");
const QString kLogFile = QStringLiteral(R"(D:\Logs\catalog.log)");

// These lines have the form writes() returns: object, property, value and type. They are compared
// whole, so the right value sent with another type fails too.
const QString kImmediately = QStringLiteral("Catalog.SaveChangesImmediately = True (Boolean)");
const QString kKeep = QStringLiteral("Catalog.KeepDeletedRecords = True (Boolean)");
const QString kLogging = QStringLiteral("Catalog.LoggingEnabled = True (Boolean)");
const QString kFlush = QStringLiteral("Catalog.FlushLogConstantly = True (Boolean)");
const QString kToFile = QStringLiteral("Catalog.SaveLogToFile = True (Boolean)");
// The one setting here that belongs to CatalogingOptions and not to Catalog. It comes last in the
// expected lists, so its absence shows that a run stopped early.
const QString kDamaged = QStringLiteral("CatalogingOptions.ExcludeDamagedAssets = True (Boolean)");

class IntegrityPresetTest : public velmora::testing::ToolFixture
{
protected:
    // A catalog set the fast way; with a log file name or without one.
    void fastCatalog(const QString& logFileName = {})
    {
        auto cat = host.catalog();
        // Starts at false, so that a true read back after the click must come from the window.
        cat.set(QStringLiteral("SaveChangesImmediately"), automation::Variant(false));
        // An empty name leaves the property untouched, which is the state that makes the window
        // ask for a log file.
        if (!logFileName.isEmpty())
            cat.set(QStringLiteral("LogFileName"), automation::Variant(logFileName));
        // Created even when no name is set, so that the file exists when a dialog later hands back
        // this path.
        host.writeFile(kLogFile, QByteArray());
    }

    // Prepare the catalog before calling this: the log is cleared last, so calls made by the setup
    // and by building the window are not counted. The caller owns the window, which outlives its
    // closing, so isVisible() can still be asked after a click.
    std::unique_ptr<frmOptions> open()
    {
        auto window = std::make_unique<frmOptions>(services());
        window->show();
        host.clearLog();
        return window;
    }

    common::CatalogingOptions options() { return common::Application(host.application()).catalogingOptions(); }
};

// No catalog is set up here, so the ticks are the window's own starting state and not settings
// read from a catalog.
TEST_F(IntegrityPresetTest, WindowHasItsBoxesCaptionsAndInitialStates)
{
    auto window = open();
    presettest::expectPresetWindow(*window, kCaption);

    struct Box
    {
        QCheckBox* box;
        const char* name;
        QString caption;
    };
    // Listed from top to bottom, because the loop compares each position with the one before.
    // Names and captions must match letter for letter, including spelling and the & of the
    // shortcut.
    const std::vector<Box> boxes = {
        { window->chkSaveChangesToDiskImmediatly, "chkSaveChangesToDiskImmediatly",
            QStringLiteral("&Save changes immediatly to disk ?") },
        { window->chkKeepDeletedRecords, "chkKeepDeletedRecords", QStringLiteral("&Keep deleted records ?") },
        { window->chkSwitchOnLogging, "chkSwitchOnLogging", QStringLiteral("Switch on &logging ?") },
        { window->chkSaveLogToFile, "chkSaveLogToFile", QStringLiteral("Save log to &file ?") },
        { window->chkFlushLogToFileImmediatly, "chkFlushLogToFileImmediatly",
            QStringLiteral("Flush log &constantly to the log file ?") },
        { window->chkAddDamagedFiles, "chkAddDamagedFiles",
            QStringLiteral("Add damaged assets automatically to the list of excluded assets ?") },
    };
    // Below any valid position, so a first box at y = 0 still passes the strict comparison.
    int previousTop = -1;
    for (const Box& b : boxes) {
        EXPECT_EQ(b.box->objectName(), QString::fromLatin1(b.name));
        EXPECT_EQ(b.box->text(), b.caption) << b.name;
        EXPECT_TRUE(b.box->isChecked()) << b.name;
        // Asks for the box's own state. Qt's isEnabled() is false for a child of a disabled
        // parent, so it would fail here for the two log boxes.
        EXPECT_TRUE(ownEnabled(b.box)) << b.name;
        // The log boxes sit inside Picture1 and their own y counts from there; mapping to the
        // window makes all positions comparable.
        const int top = b.box->mapTo(window.get(), QPoint(0, 0)).y();
        EXPECT_GT(top, previousTop) << b.name << " stands below the box before it";
        previousTop = top;
    }
    // The two log boxes show ticked but cannot be changed: their panel is disabled.
    EXPECT_FALSE(window->Picture1->isEnabled());
    EXPECT_FALSE(window->chkSaveLogToFile->isEnabled());
    EXPECT_EQ(window->chkSaveLogToFile->parentWidget(), window->Picture1);
    EXPECT_EQ(window->chkFlushLogToFileImmediatly->parentWidget(), window->Picture1);
}

TEST_F(IntegrityPresetTest, SwitchingLoggingOnTicksAndFreesBothLogBoxes)
{
    struct Case
    {
        const char* name;
        int clicks; // on chkSwitchOnLogging
        bool panel;
        bool boxes; // both log boxes ticked and enabled (else both unticked and disabled)
    };
    // Logging starts ticked, so an odd number of clicks leaves it unticked. The panel starts
    // disabled, and ticking enables it while unticking leaves it alone: disabled after 1 click,
    // enabled after 2, still enabled after 3. The boxes follow the tick each time.
    const std::vector<Case> cases = {
        { "unticked: the boxes go off, the panel keeps its state", 1, false, false },
        { "ticked again: the panel and both boxes come on", 2, true, true },
        { "unticked once more: the panel stays enabled", 3, true, false },
    };
    for (const Case& c : cases) {
        // A new window for each case, since the panel stays enabled once it has been freed and
        // would carry over into the next count.
        frmOptions window(services());
        window.show();
        for (int i = 0; i < c.clicks; ++i)
            window.chkSwitchOnLogging->click();
        EXPECT_EQ(window.Picture1->isEnabled(), c.panel) << c.name;
        for (QCheckBox* box : { window.chkSaveLogToFile, window.chkFlushLogToFileImmediatly }) {
            EXPECT_EQ(box->isChecked(), c.boxes) << c.name << " " << box->objectName().toStdString();
            EXPECT_EQ(ownEnabled(box), c.boxes) << c.name << " " << box->objectName().toStdString();
        }
    }
    // Once free, a log box can be unticked by a click.
    frmOptions window(services());
    window.show();
    window.chkSwitchOnLogging->click();
    window.chkSwitchOnLogging->click();
    // QAbstractButton::click() does nothing on a disabled button, so the two clicks above must
    // free the panel first.
    window.chkFlushLogToFileImmediatly->click();
    EXPECT_FALSE(window.chkFlushLogToFileImmediatly->isChecked());
}

TEST_F(IntegrityPresetTest, WithALogFileNameNoDialogComesAndEverythingIsWritten)
{
    fastCatalog(kLogFile);
    auto window = open();
    window->cmdOk->click();
    // The flush setting comes before save-to-file, although its box stands lower. The question for
    // a missing file name falls between these two.
    EXPECT_EQ(writes(host), (QStringList { kImmediately, kKeep, kLogging, kFlush, kToFile, kDamaged }));
    EXPECT_TRUE(host.callTexts(QStringLiteral("LogFileName")).size() == 1) << "read once, not written";
    EXPECT_FALSE(window->isVisible());
    const common::Catalog catalog = frontCatalog();
    EXPECT_TRUE(catalog.saveChangesImmediately());
    EXPECT_TRUE(catalog.keepDeletedRecords());
    EXPECT_TRUE(catalog.loggingEnabled());
    EXPECT_TRUE(catalog.flushLogConstantly());
    EXPECT_TRUE(catalog.saveLogToFile());
    EXPECT_EQ(catalog.logFileName(), kLogFile);
    EXPECT_TRUE(options().excludeDamagedAssets());
}

TEST_F(IntegrityPresetTest, WithoutALogFileNameTheChosenFileIsWrittenAndTheHostLogsThere)
{
    fastCatalog();
    auto window = open();
    // Must be queued before the click, because click() returns only after the window's handler,
    // dialog included, has run.
    dialogs.expectFileDialog(kLogFile);
    window->cmdOk->click();
    ASSERT_EQ(dialogs.shown().size(), 1);
    const platform::FileDialog asked = dialogs.shown().first().fileDialog;
    EXPECT_EQ(asked.mode, platform::FileDialog::Mode::Save);
    EXPECT_EQ(asked.title, QStringLiteral("Please choose a existing log file"));
    EXPECT_EQ(asked.defaultExt, QStringLiteral("*.*"));
    EXPECT_EQ(asked.flags, 0x209000);
    // The name is written before SaveLogToFile, so the host already has a file when logging to it
    // is switched on.
    EXPECT_EQ(writes(host),
        (QStringList { kImmediately, kKeep, kLogging, kFlush,
            QStringLiteral("Catalog.LogFileName = \"%1\" (String)").arg(kLogFile), kToFile, kDamaged }));
    EXPECT_FALSE(window->isVisible());

    // The host now logs its changes to that file at once.
    const qint64 id = host.frontCatalog().addRecord(QStringLiteral(R"(C:\Jobs\first.tif)"));
    // The change from first.tif to moved.tif is what must reach the log. The file was created
    // empty and is read while the catalog is still open, so the text has to be on disk already.
    recordOf(id).setAsset(QStringLiteral(R"(C:\Jobs\moved.tif)"));
    QFile log(host.nativePath(kLogFile));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(R"(C:\Jobs\moved.tif)"));
}

// The working folder of the process lies outside the drive map, and a file chosen there is refused: the dialog
// opens where the catalog is, or on the first mapped drive.
TEST_F(IntegrityPresetTest, TheLogDialogOpensInTheCatalogsFolderElseOnTheFirstDrive)
{
    struct Case
    {
        const char* name;
        QString catalogFile; // Windows text; empty for a catalog without a file
        QString initDir;
    };
    // A folder is expected without a trailing backslash, E:\Catalogs\Safe for studio.vcat in it,
    // while a drive root keeps its own, C:\.
    const Case cases[] = {
        { "a catalog on a mapped drive", QStringLiteral(R"(E:\Catalogs\Safe\studio.vcat)"),
            QStringLiteral(R"(E:\Catalogs\Safe)") },
        { "a catalog without a file", QString(), QStringLiteral("C:\\") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.catalogFile.isEmpty()) {
            host.catalog(QStringLiteral("Unsaved"));
        } else {
            // The host gets a native path here, yet the dialog must start in Windows text, so this
            // case also covers the way back through the drive map.
            QDir().mkpath(QFileInfo(host.nativePath(c.catalogFile)).absolutePath());
            common::Application(host.application())
                .callByName(QStringLiteral("CreateCatalog"), { automation::Variant(host.nativePath(c.catalogFile)) });
        }
        auto window = open();
        dialogs.expectFileDialogCancel();
        window->cmdOk->click();
        ASSERT_FALSE(dialogs.shown().isEmpty());
        // Both cases share one list of shown dialogs, so the last entry is the one that belongs to
        // this case.
        EXPECT_EQ(dialogs.shown().last().fileDialog.initDir, c.initDir);
    }
}

TEST_F(IntegrityPresetTest, CancellingTheLogDialogKeepsWhatWasWrittenAndTheWindowOpen)
{
    fastCatalog();
    auto window = open();
    dialogs.expectFileDialogCancel();
    window->cmdOk->click();
    // What precedes the question stays written. The file name, save-to-file and the damaged-assets
    // option come after it and are skipped.
    EXPECT_EQ(writes(host), (QStringList { kImmediately, kKeep, kLogging, kFlush }));
    EXPECT_TRUE(window->isVisible());
    const common::Catalog catalog = frontCatalog();
    EXPECT_TRUE(catalog.saveChangesImmediately());
    EXPECT_TRUE(catalog.flushLogConstantly());
    EXPECT_FALSE(catalog.saveLogToFile());
    EXPECT_FALSE(options().excludeDamagedAssets());

    // Another click asks again, and this time a file is chosen.
    dialogs.expectFileDialog(kLogFile);
    // The cancelled dialog left LogFileName empty, so this click leads to the question again.
    window->cmdOk->click();
    EXPECT_TRUE(frontCatalog().saveLogToFile());
    EXPECT_FALSE(window->isVisible());
}

// A failed read must not count as an empty name: that would open the dialog and let its answer
// replace kLogFile. The remaining settings are still written.
TEST_F(IntegrityPresetTest, AFailedReadOfTheLogFileNameAsksNothingAndKeepsTheName)
{
    fastCatalog(kLogFile);
    auto window = open();
    host.failOn(QStringLiteral("Catalog"), QStringLiteral("LogFileName"), 1, 75, QStringLiteral("cannot read"));
    window->cmdOk->click();
    EXPECT_TRUE(dialogs.shown().isEmpty()) << "no question that could replace the log file";
    EXPECT_EQ(writes(host), (QStringList { kImmediately, kKeep, kLogging, kFlush, kToFile, kDamaged }));
    EXPECT_EQ(frontCatalog().logFileName(), kLogFile);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(IntegrityPresetTest, WithLoggingUntickedTheLogBoxesAreNotLookedAt)
{
    fastCatalog();
    auto window = open();
    // Unticking logging unticks both boxes; ticking them by hand again would need the panel, so set them here:
    // whatever they show, they do not count.
    window->chkSwitchOnLogging->click();
    // setChecked() works on a disabled box, unlike click().
    window->chkSaveLogToFile->setChecked(true);
    window->chkFlushLogToFileImmediatly->setChecked(true);
    window->cmdOk->click();
    EXPECT_EQ(writes(host), (QStringList { kImmediately, kKeep, kDamaged }));
    // The name is not even read. The catalog has none, so looking at the boxes would have led to a
    // dialog.
    EXPECT_TRUE(host.callTexts(QStringLiteral("LogFileName")).isEmpty());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(IntegrityPresetTest, ARefusedSettingIsPassedOver)
{
    fastCatalog(kLogFile);
    auto window = open();
    host.failOn(QStringLiteral("Catalog"), QStringLiteral("KeepDeletedRecords"), 1, 5, QStringLiteral("refused"));
    window->cmdOk->click();
    // The host logs the refused call as well, so the list is complete; only reading the property
    // back shows that it did not take effect.
    EXPECT_EQ(writes(host), (QStringList { kImmediately, kKeep, kLogging, kFlush, kToFile, kDamaged }));
    EXPECT_FALSE(frontCatalog().keepDeletedRecords());
    EXPECT_TRUE(frontCatalog().loggingEnabled());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(IntegrityPresetTest, WithoutHostOrCatalogNothingIsWrittenAndTheWindowStays)
{
    // Without fastCatalog() there is no catalog, so the two clicks meet two obstacles in turn:
    // first no running host, then a host with nothing open. The icon tells the two messages apart.
    auto window = open();
    host.inProcessConnector().setRunning(false);
    dialogs.expectMessageBox(Answer::OK);
    window->cmdOk->click();
    EXPECT_EQ(dialogs.messageBoxes().last().title, kCaption);
    EXPECT_EQ(dialogs.messageBoxes().last().icon, Icon::None);
    host.inProcessConnector().setRunning(true);
    dialogs.expectMessageBox(Answer::OK, QStringLiteral("Please open a catalog and try again!"));
    window->cmdOk->click();
    EXPECT_EQ(dialogs.messageBoxes().last().icon, Icon::Information);
    // Checked after both clicks, so it covers both failures.
    EXPECT_TRUE(writes(host).isEmpty());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(IntegrityPresetTest, CloseWritesNothing)
{
    fastCatalog();
    auto window = open();
    window->cmdCancel->click();
    EXPECT_FALSE(window->isVisible());
    // Without a name, callTexts() covers every logged call, so even a read on closing would fail
    // here.
    EXPECT_TRUE(host.callTexts().isEmpty());
}

} // namespace
