/*
 * Drives the speed preset's options window against an in-process host and checks which settings
 * its boxes cause to be written. The writing tests open the window, click boxes and then OK, and
 * compare the property puts logged by the host, turned into text by writes(), with a list in exact
 * order. Values are also read back, because the log holds attempts and a refused write appears
 * there too. Where setup writes settings, clearLog() comes between it and the click on OK.
 */
#include "presets/ThroughputPreset/frmoptions.h"

#include "presettest.h"

#include "support/toolfixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace velmora;
using platform::Answer;
using platform::Icon;
using presettest::ownEnabled;
using presettest::writes;
using throughput::frmOptions;

namespace {

const QString kCaption = QStringLiteral("Setup Catalog for Speed");

// Everything the preset writes, in its order, for a window left as it opens.
const QStringList kAllDefaults = {
    QStringLiteral("Catalog.SaveChangesImmediately = False (Boolean)"),
    QStringLiteral("Catalog.KeepDeletedRecords = False (Boolean)"),
    QStringLiteral("Catalog.CollectionFolderMode = 2 (Integer)"),
    QStringLiteral("Catalog.LoggingEnabled = False (Boolean)"),
    QStringLiteral("CatalogingOptions.ExcludedAssets = \"\" (String)"),
    QStringLiteral("CatalogingOptions.ExcludeDamagedAssets = False (Boolean)"),
    QStringLiteral("CatalogingOptions.CountAssetsFirst = False (Boolean)"),
    QStringLiteral("CatalogingOptions.StoredThumbnailUse = 0 (Integer)"),
    QStringLiteral("CatalogingOptions.LineArtThumbnailQuality = 0 (Integer)"),
    QStringLiteral("CatalogingOptions.GrayscaleThumbnailQuality = 0 (Integer)"),
    QStringLiteral("CatalogingOptions.ColorThumbnailQuality = 0 (Integer)"),
    QStringLiteral("CatalogingOptions.OptimizeThumbnails = False (Boolean)"),
};

class ThroughputPresetTest : public velmora::testing::ToolFixture
{
protected:
    // A catalog set the safe way, and options away from the fast values, so that every write shows.
    void safeCatalog()
    {
        auto cat = host.catalog();
        cat.set(QStringLiteral("KeepDeletedRecords"), automation::Variant(true));
        cat.set(QStringLiteral("LoggingEnabled"), automation::Variant(true));
        // SaveLogToFile and FlushLogConstantly are not among the default writes. They start as
        // true so that a stray write of False would show when they are read back.
        cat.set(QStringLiteral("SaveLogToFile"), automation::Variant(true));
        cat.set(QStringLiteral("FlushLogConstantly"), automation::Variant(true));
        const common::CatalogingOptions options = common::Application(host.application()).catalogingOptions();
        options.setExcludedAssets(QStringLiteral(R"(C:\Broken\a.tif)"));
        options.setExcludeDamagedAssets(true);
        // The preset writes 0 to all three qualities, so each starts at another value.
        // CountAssetsFirst is not seeded, yet the refusal test expects it to be true, so that test
        // rests on the value the host starts with.
        options.setColorThumbnailQuality(2);
        options.setGrayscaleThumbnailQuality(1);
        options.setLineArtThumbnailQuality(2);
        options.setOptimizeThumbnails(true);
    }

    // The caller owns the window. It is shown first because later checks use isVisible() to learn
    // whether OK closed it, which would prove nothing for a window never shown.
    std::unique_ptr<frmOptions> open()
    {
        auto window = std::make_unique<frmOptions>(services());
        window->show();
        return window;
    }

    common::CatalogingOptions options() { return common::Application(host.application()).catalogingOptions(); }
};

TEST_F(ThroughputPresetTest, WindowHasItsBoxesCaptionsAndInitialStates)
{
    auto window = open();
    presettest::expectPresetWindow(*window, kCaption);

    struct Box
    {
        QCheckBox* box;
        const char* name;
        QString caption;
        bool ticked;
        bool enabled;
    };
    const std::vector<Box> boxes = {
        { window->chkSaveChangesToDiskLater, "chkSaveChangesToDiskLater",
            QStringLiteral("&Save changes to disk later ?"), true, true },
        { window->chkPermanentlyRemoveDeletedRecords, "chkPermanentlyRemoveDeletedRecords",
            QStringLiteral("Permanently &remove deleted records ?"), true, true },
        { window->chkDisableTheCollectionFolder, "chkDisableTheCollectionFolder",
            QStringLiteral("Disable the &collection folder ?"), true, true },
        { window->chkSwitchOffLogging, "chkSwitchOffLogging", QStringLiteral("Switch off &logging ?"), true, true },
        { window->chkKeepLogOnlyInMemory, "chkKeepLogOnlyInMemory", QStringLiteral("Keep log only in &memory ?"), false,
            false },
        { window->chkFlushLogToFileAtClose, "chkFlushLogToFileAtClose", QStringLiteral("&Flush log to file at close ?"),
            false, false },
        { window->chkClearListDamaged, "chkClearListDamaged", QStringLiteral("&Clear list of excluded assets ?"), true,
            true },
        { window->chkAddDamagedFiles, "chkAddDamagedFiles",
            QStringLiteral("Switch off adding damaged assets to the list of e&xcluded assets ?"), true, true },
        { window->chkSuppressCounting, "chkSuppressCounting",
            QStringLiteral("Su&ppress counting of assets to be cataloged ?"), true, true },
        { window->chkUseStoredThumbnails, "chkUseStoredThumbnails",
            QStringLiteral("Use &thumbnails stored in the asset when cataloging ?"), true, true },
        { window->chkLineArtQualityNormal, "chkLineArtQualityNormal",
            QStringLiteral("Use normal thumbnail quality for l&ine art images ?"), true, true },
        { window->chkGrayscaleQualityNormal, "chkGrayscaleQualityNormal",
            QStringLiteral("Use normal thumbnail quality for &grayscale images ?"), true, true },
        { window->chkColorQualityNormal, "chkColorQualityNormal",
            QStringLiteral("Use normal thumbnail quality for c&olor images ?"), true, true },
        { window->chkThumbnailOptimization, "chkThumbnailOptimization",
            QStringLiteral("Disable &automatic thumbnail optimization ?"), true, true },
    };
    for (const Box& b : boxes) {
        EXPECT_EQ(b.box->objectName(), QString::fromLatin1(b.name));
        EXPECT_EQ(b.box->text(), b.caption) << b.name;
        EXPECT_EQ(b.box->isChecked(), b.ticked) << b.name;
        // Picture1 is disabled at this point, so plain isEnabled() would be false for the two
        // boxes in it whatever their own flag says. ownEnabled() asks relative to the parent
        // instead.
        EXPECT_EQ(ownEnabled(b.box), b.enabled) << b.name;
    }
    EXPECT_FALSE(window->Picture1->isEnabled());
    EXPECT_EQ(window->chkKeepLogOnlyInMemory->parentWidget(), window->Picture1);
    EXPECT_EQ(window->chkFlushLogToFileAtClose->parentWidget(), window->Picture1);
    // The left column stands left of the right one.
    EXPECT_LT(window->chkSwitchOffLogging->geometry().right(), window->chkClearListDamaged->geometry().left());

    EXPECT_TRUE(window->Label1->alignment() & Qt::AlignHCenter);
}

// Ticking the logging box closes the panel and disables flush; unticking it opens the panel and
// enables only keep. Flush is enabled by unticking keep, so reaching it takes a tick and an untick
// of keep.
TEST_F(ThroughputPresetTest, TheLogBoxesFollowTheirClickRules)
{
    // After each sequence of clicks: is the panel enabled, and are the two boxes themselves.
    struct Case
    {
        const char* name;
        // "off" is chkSwitchOffLogging and "keep" is chkKeepLogOnlyInMemory. Any other text falls
        // through to the flush box, so a misspelt name would click that one.
        std::vector<const char*> clicks;
        bool panel;
        bool keep;
        bool flush;
    };
    // chkSwitchOffLogging opens ticked, so the first "off" unticks it. With off, keep, keep, off,
    // off the panel closes at the fourth click and opens again at the fifth, yet flush stays
    // disabled because no click on keep followed.
    const std::vector<Case> cases = {
        { "as it opens", {}, false, false, false },
        { "logging unticked", { "off" }, true, true, false },
        { "logging ticked again", { "off", "off" }, false, false, false },
        { "keep in memory ticked", { "off", "keep" }, true, true, false },
        { "keep in memory ticked and unticked", { "off", "keep", "keep" }, true, true, true },
        { "then logging ticked: flush is disabled again", { "off", "keep", "keep", "off" }, false, false, false },
        { "and unticked: flush stays disabled", { "off", "keep", "keep", "off", "off" }, true, true, false },
        { "a disabled box takes no click", { "keep", "flush" }, false, false, false },
    };
    for (const Case& c : cases) {
        frmOptions window(services());
        window.show();
        for (const char* click : c.clicks) {
            QCheckBox* box = QByteArray(click) == "off" ? window.chkSwitchOffLogging
                : QByteArray(click) == "keep"           ? window.chkKeepLogOnlyInMemory
                                                        : window.chkFlushLogToFileAtClose;
            // click() and not setChecked(): Qt ignores click() on a disabled button, which the
            // last row relies on, while setChecked() would change the box anyway.
            box->click();
        }
        EXPECT_EQ(window.Picture1->isEnabled(), c.panel) << c.name;
        EXPECT_EQ(ownEnabled(window.chkKeepLogOnlyInMemory), c.keep) << c.name;
        EXPECT_EQ(ownEnabled(window.chkFlushLogToFileAtClose), c.flush) << c.name;
        EXPECT_FALSE(window.chkFlushLogToFileAtClose->isChecked()) << c.name;
    }
}

TEST_F(ThroughputPresetTest, DefaultsWriteEveryGroupInOrderAndTheHostTakesThem)
{
    safeCatalog();
    auto window = open();
    host.clearLog();
    window->cmdOk->click();
    EXPECT_EQ(writes(host), kAllDefaults);
    EXPECT_FALSE(window->isVisible()) << "OK closes the window";

    const common::Catalog catalog = frontCatalog();
    EXPECT_FALSE(catalog.saveChangesImmediately());
    EXPECT_FALSE(catalog.keepDeletedRecords());
    EXPECT_EQ(catalog.collectionFolderMode(), 2);
    EXPECT_FALSE(catalog.loggingEnabled());
    EXPECT_TRUE(catalog.saveLogToFile()) << "left alone: its box was not ticked";
    EXPECT_TRUE(catalog.flushLogConstantly()) << "left alone: its box was not ticked";
    EXPECT_EQ(options().excludedAssets(), QString());
    EXPECT_FALSE(options().excludeDamagedAssets());
    EXPECT_FALSE(options().countAssetsFirst());
    EXPECT_EQ(options().colorThumbnailQuality(), 0);
    EXPECT_EQ(options().grayscaleThumbnailQuality(), 0);
    EXPECT_EQ(options().lineArtThumbnailQuality(), 0);
    EXPECT_FALSE(options().optimizeThumbnails());
}

// The two log boxes are details of switching logging off. Ticked while the panel is open, they
// still count once the outer box is ticked again, although that closes the panel.
TEST_F(ThroughputPresetTest, TheLogBoxesCountOnlyInsideSwitchingLoggingOff)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> clicks;
        QStringList logWrites; // the catalog's log settings written, in order
    };
    const QString off = QStringLiteral("Catalog.LoggingEnabled = False (Boolean)");
    const QString toFile = QStringLiteral("Catalog.SaveLogToFile = False (Boolean)");
    const QString flush = QStringLiteral("Catalog.FlushLogConstantly = False (Boolean)");
    // The third row traced: off opens the panel, keep twice ticks and unticks that box and so
    // enables flush, flush is ticked, keep is ticked again, and off closes the panel with both
    // ticked. Only SaveLogToFile is then written, not FlushLogConstantly.
    const std::vector<Case> cases = {
        { "keep in memory set while logging stayed on, logging ticked again", { "off", "keep", "off" },
            { off, toFile } },
        { "flush at close set, logging ticked again", { "off", "keep", "keep", "flush", "off" }, { off, flush } },
        { "both set: memory wins", { "off", "keep", "keep", "flush", "keep", "off" }, { off, toFile } },
        { "keep in memory set but logging left on: neither counts", { "off", "keep" }, {} },
        { "flush set but logging left on", { "off", "keep", "keep", "flush" }, {} },
    };
    for (const Case& c : cases) {
        host::testing::InProcessHost fresh;
        // Called for its effect alone: OK stops with a message when no catalog is open.
        fresh.catalog();
        platform::ScriptedDialogs boxes;
        platform::RecordingCursor pointer;
        // The window gets this row's own host, dialogs and cursor, and only the clipboard of the
        // fixture. Being declared last, it is destroyed before the local objects it was handed.
        frmOptions window({ fresh.connector(), boxes, pointer, fresh.files(), clipboard });
        window.show();
        for (const char* click : c.clicks) {
            const QByteArray k(click);
            QCheckBox* box = k == "off" ? window.chkSwitchOffLogging
                : k == "keep"           ? window.chkKeepLogOnlyInMemory
                                        : window.chkFlushLogToFileAtClose;
            box->click();
        }
        // The eleven boxes outside the log group are unticked so that the expected list can hold
        // log settings only. The three log boxes stay as the clicks left them.
        for (QCheckBox* b : { window.chkSaveChangesToDiskLater, window.chkPermanentlyRemoveDeletedRecords,
                 window.chkDisableTheCollectionFolder, window.chkClearListDamaged, window.chkAddDamagedFiles,
                 window.chkSuppressCounting, window.chkUseStoredThumbnails, window.chkLineArtQualityNormal,
                 window.chkGrayscaleQualityNormal, window.chkColorQualityNormal, window.chkThumbnailOptimization })
            b->setChecked(false);
        window.cmdOk->click();
        EXPECT_EQ(writes(fresh), c.logWrites) << c.name;
        velmora::testing::expectNoSurprises(boxes);
    }
}

TEST_F(ThroughputPresetTest, NothingTickedWritesNothingAndStillCloses)
{
    // With a catalog open, an empty log means that no box asked for a write, not that OK gave up
    // early.
    host.catalog();
    auto window = open();
    // findChildren() searches recursively by default, so the two boxes inside Picture1 are reached
    // as well.
    for (QCheckBox* box : window->findChildren<QCheckBox*>())
        box->setChecked(false);
    host.clearLog();
    window->cmdOk->click();
    EXPECT_TRUE(writes(host).isEmpty()) << writes(host).join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(window->isVisible());
}

// A refusal may neither stop the sequence nor keep the window open. No message box is scripted, so
// it has to pass without one.
TEST_F(ThroughputPresetTest, ARefusedSettingIsPassedOverAndTheRestIsWritten)
{
    safeCatalog();
    auto window = open();
    // The refused settings are the second and the seventh write, one in each group, so both have
    // later writes that must still happen.
    host.failOn(QStringLiteral("Catalog"), QStringLiteral("KeepDeletedRecords"), 1, 5, QStringLiteral("refused"));
    host.failOn(
        QStringLiteral("CatalogingOptions"), QStringLiteral("CountAssetsFirst"), 1, 75, QStringLiteral("cannot save"));
    host.clearLog();
    window->cmdOk->click();
    EXPECT_EQ(writes(host), kAllDefaults) << "every write is tried, in order";
    EXPECT_TRUE(frontCatalog().keepDeletedRecords()) << "the refused one kept its value";
    EXPECT_TRUE(options().countAssetsFirst());
    EXPECT_FALSE(frontCatalog().loggingEnabled()) << "the one after it was written";
    EXPECT_FALSE(options().optimizeThumbnails());
    EXPECT_FALSE(window->isVisible());
}

// Three tries on one window: host down, host up without a catalog, and both present. A failed try
// leaves the boxes as they were, which is why the third still writes the full default list.
TEST_F(ThroughputPresetTest, WithoutHostOrCatalogOkShowsThePrologueMessageAndTheWindowStays)
{
    auto window = open();
    host.inProcessConnector().setRunning(false);
    dialogs.expectMessageBox(Answer::OK);
    window->cmdOk->click();
    ASSERT_EQ(dialogs.messageBoxes().size(), 1);
    const platform::MessageBox down = dialogs.messageBoxes().last();
    EXPECT_FALSE(down.text.isEmpty());
    EXPECT_EQ(down.title, kCaption) << "the bare failure carries the tool's own title";
    EXPECT_EQ(down.icon, Icon::None);
    EXPECT_TRUE(window->isVisible());

    host.inProcessConnector().setRunning(true);
    dialogs.expectMessageBox(Answer::OK, QStringLiteral("Please open a catalog and try again!"));
    window->cmdOk->click();
    EXPECT_EQ(dialogs.messageBoxes().last().icon, Icon::Information);
    EXPECT_EQ(dialogs.messageBoxes().last().title, QStringLiteral("Velmora"));
    // The log is not cleared in this test, so this covers both failed tries.
    EXPECT_TRUE(writes(host).isEmpty());
    EXPECT_TRUE(window->isVisible());

    // Another try once a catalog is open.
    host.catalog();
    window->cmdOk->click();
    EXPECT_EQ(writes(host), kAllDefaults);
    EXPECT_FALSE(window->isVisible());
}

} // namespace
