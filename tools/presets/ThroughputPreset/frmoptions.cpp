/*
 * Lays out a two-column window of tick boxes and, when OK is clicked, opens a host session and
 * writes the speed-leaning value for each ticked box. Some values go to the catalog, others to the
 * cataloging options fetched through the same session. The click handlers for the log boxes only
 * enable and disable them and write nothing to the host. A session lasts for one OK click; the
 * window closes after the writes but stays open when no session could be made.
 */
#include "frmoptions.h"

#include "common/errorstyle.h"
#include "common/hostobjects.h"
#include "common/prologue.h"
#include "common/windowhelpers.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace throughput {

using namespace velmora;
using common::named;
using common::ticked;

namespace {

const QString kCaption = QStringLiteral("Setup Catalog for Speed");

// The starting tick is a parameter because the two log boxes start unticked while the others start
// ticked. The parent passed in owns the box.
QCheckBox* checkBox(const QString& caption, const QString& name, bool checked, QWidget* parent)
{
    auto* box = named(new QCheckBox(caption, parent), name);
    box->setChecked(checked);
    return box;
}

} // namespace

frmOptions::frmOptions(const common::Services& services, QWidget* parent)
    : ToolDialog(services, {}, parent)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(kCaption);

    // Qt's default tab order follows creation order, so the boxes are created as they appear: down
    // the left column, then down the right.
    chkSaveChangesToDiskLater = checkBox(
        QStringLiteral("&Save changes to disk later ?"), QStringLiteral("chkSaveChangesToDiskLater"), true, this);
    chkPermanentlyRemoveDeletedRecords = checkBox(QStringLiteral("Permanently &remove deleted records ?"),
        QStringLiteral("chkPermanentlyRemoveDeletedRecords"), true, this);
    chkDisableTheCollectionFolder = checkBox(QStringLiteral("Disable the &collection folder ?"),
        QStringLiteral("chkDisableTheCollectionFolder"), true, this);
    chkSwitchOffLogging
        = checkBox(QStringLiteral("Switch off &logging ?"), QStringLiteral("chkSwitchOffLogging"), true, this);

    // A borderless panel: while it is disabled, so are the two boxes it holds.
    Picture1 = named(new QWidget(this), QStringLiteral("Picture1"));
    chkKeepLogOnlyInMemory = checkBox(
        QStringLiteral("Keep log only in &memory ?"), QStringLiteral("chkKeepLogOnlyInMemory"), false, Picture1);
    chkFlushLogToFileAtClose = checkBox(
        QStringLiteral("&Flush log to file at close ?"), QStringLiteral("chkFlushLogToFileAtClose"), false, Picture1);
    // Each box is disabled by itself as well as through the panel. Qt keeps an explicitly disabled
    // child disabled when its parent is enabled again, so the click handlers must enable these
    // boxes one by one.
    chkKeepLogOnlyInMemory->setEnabled(false);
    chkFlushLogToFileAtClose->setEnabled(false);
    auto* panel = new QVBoxLayout(Picture1);
    panel->setContentsMargins(20, 0, 0, 0);
    panel->addWidget(chkKeepLogOnlyInMemory);
    panel->addWidget(chkFlushLogToFileAtClose);
    Picture1->setEnabled(false);

    chkClearListDamaged = checkBox(
        QStringLiteral("&Clear list of excluded assets ?"), QStringLiteral("chkClearListDamaged"), true, this);
    chkAddDamagedFiles = checkBox(QStringLiteral("Switch off adding damaged assets to the list of e&xcluded assets ?"),
        QStringLiteral("chkAddDamagedFiles"), true, this);
    chkSuppressCounting = checkBox(QStringLiteral("Su&ppress counting of assets to be cataloged ?"),
        QStringLiteral("chkSuppressCounting"), true, this);
    chkUseStoredThumbnails = checkBox(QStringLiteral("Use &thumbnails stored in the asset when cataloging ?"),
        QStringLiteral("chkUseStoredThumbnails"), true, this);
    chkLineArtQualityNormal = checkBox(QStringLiteral("Use normal thumbnail quality for l&ine art images ?"),
        QStringLiteral("chkLineArtQualityNormal"), true, this);
    chkGrayscaleQualityNormal = checkBox(QStringLiteral("Use normal thumbnail quality for &grayscale images ?"),
        QStringLiteral("chkGrayscaleQualityNormal"), true, this);
    chkColorQualityNormal = checkBox(QStringLiteral("Use normal thumbnail quality for c&olor images ?"),
        QStringLiteral("chkColorQualityNormal"), true, this);
    chkThumbnailOptimization = checkBox(QStringLiteral("Disable &automatic thumbnail optimization ?"),
        QStringLiteral("chkThumbnailOptimization"), true, this);

    Label1 = named(
        new QLabel(QStringLiteral("Mark options you want to change. Unmarked options will be left untouched"), this),
        QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);

    cmdOk = named(new QPushButton(QStringLiteral("&OK"), this), QStringLiteral("cmdOk"));
    cmdCancel = named(new QPushButton(QStringLiteral("&Close"), this), QStringLiteral("cmdCancel"));
    for (QPushButton* button : { cmdOk, cmdCancel })
        button->setAutoDefault(false);

    auto* left = new QVBoxLayout;
    // The casts give the braced list a single element type; with both QCheckBox and QWidget
    // pointers in it, the loop would not compile.
    for (QWidget* w :
        { static_cast<QWidget*>(chkSaveChangesToDiskLater), static_cast<QWidget*>(chkPermanentlyRemoveDeletedRecords),
            static_cast<QWidget*>(chkDisableTheCollectionFolder), static_cast<QWidget*>(chkSwitchOffLogging),
            Picture1 })
        left->addWidget(w);
    left->addStretch();
    auto* right = new QVBoxLayout;
    for (QCheckBox* box : { chkClearListDamaged, chkAddDamagedFiles, chkSuppressCounting, chkUseStoredThumbnails,
             chkLineArtQualityNormal, chkGrayscaleQualityNormal, chkColorQualityNormal, chkThumbnailOptimization })
        right->addWidget(box);
    right->addStretch();
    auto* columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addSpacing(16);
    columns->addLayout(right);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancel);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addSpacing(8);
    layout->addWidget(Label1);
    layout->addLayout(buttons);

    // The clicked signal comes from the person's action, not from setChecked, so the handlers do
    // not run while the window is built. The starting enabled states are therefore set by hand
    // above.
    connect(chkSwitchOffLogging, &QCheckBox::clicked, this, &frmOptions::chkSwitchOffLogging_Click);
    connect(chkKeepLogOnlyInMemory, &QCheckBox::clicked, this, &frmOptions::chkKeepLogOnlyInMemory_Click);
    connect(cmdOk, &QPushButton::clicked, this, &frmOptions::cmdOk_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmOptions::cmdCancel_Click);

    // Comes before the window type is changed: the mask below replaces only the type bits, so hint
    // flags already set are kept.
    common::setFixedDialogBorder(this);
    // A tool window stays out of the taskbar; closing it still ends the program, which Qt does not do for tool
    // windows unless told.
    setWindowFlags((windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool);
    setAttribute(Qt::WA_QuitOnClose, true);
    common::centreOnScreen(this);
}

// Unticking the box opens the panel but offers only the memory box at first; the flush box waits
// for a click on that one. Ticking it again disables both, yet their ticks stay as they were, and
// cmdOk_Click reads those ticks.
void frmOptions::chkSwitchOffLogging_Click()
{
    const bool loggingStaysOn = !ticked(chkSwitchOffLogging);
    Picture1->setEnabled(loggingStaysOn);
    chkKeepLogOnlyInMemory->setEnabled(loggingStaysOn);
    chkFlushLogToFileAtClose->setEnabled(false);
}

// The flush box is available only while the memory box is unticked. Disabling it does not clear
// its tick, so both can be ticked at once: tick flush, then memory. The order of the tests in
// cmdOk_Click settles that case.
void frmOptions::chkKeepLogOnlyInMemory_Click()
{
    chkFlushLogToFileAtClose->setEnabled(!ticked(chkKeepLogOnlyInMemory));
}

void frmOptions::cmdCancel_Click()
{
    closeClicked();
}

void frmOptions::cmdOk_Click()
{
    common::PassOverStyle style;
    common::PrologueOptions options;
    options.toolTitle = kCaption;
    options.owner = this;
    std::optional<common::HostSession> session
        = common::connectPrologue(m_services.connector, style, m_services.dialogs, options);
    if (!session)
        return; // the prologue's message has been shown; the window stays for another try

    // Refers into the session, so it must not be used after the reset at the end.
    const common::Catalog& catalog = session->catalog;
    // Stays default-constructed if the fetch fails; the writes to it further down are still
    // attempted, each in its own step.
    common::CatalogingOptions catalogingOptions;
    style.step([&] { catalogingOptions = session->application.catalogingOptions(); });

    // Each write passes over a failure: a setting the host refuses is skipped and the next one is written.
    auto write = [&](const QCheckBox* box, const std::function<void()>& action) {
        if (ticked(box))
            style.step(action);
    };
    // The captions name the speed-side choice while the setters name the opposite one, so a ticked
    // box writes false here and in the next line.
    write(chkSaveChangesToDiskLater, [&] { catalog.setSaveChangesImmediately(false); });
    write(chkPermanentlyRemoveDeletedRecords, [&] { catalog.setKeepDeletedRecords(false); });
    write(chkDisableTheCollectionFolder, [&] { catalog.setCollectionFolderMode(qint16(2)); });
    if (ticked(chkSwitchOffLogging)) {
        // With both log boxes ticked, logging is switched off, saving to a file is switched off,
        // and the flush setting is left alone because the memory box is tested first.
        style.step([&] { catalog.setLoggingEnabled(false); });
        // The two log boxes count only here, and at most one of them: they were set while logging stayed on.
        if (ticked(chkKeepLogOnlyInMemory))
            style.step([&] { catalog.setSaveLogToFile(false); });
        else if (ticked(chkFlushLogToFileAtClose))
            style.step([&] { catalog.setFlushLogConstantly(false); });
    }
    write(chkClearListDamaged, [&] { catalogingOptions.setExcludedAssets(QString()); });
    // Despite the box's name, a tick means that damaged assets are no longer added, hence false.
    write(chkAddDamagedFiles, [&] { catalogingOptions.setExcludeDamagedAssets(false); });
    write(chkSuppressCounting, [&] { catalogingOptions.setCountAssetsFirst(false); });
    write(chkUseStoredThumbnails, [&] { catalogingOptions.setStoredThumbnailUse(qint16(0)); });
    write(chkLineArtQualityNormal, [&] { catalogingOptions.setLineArtThumbnailQuality(qint16(0)); });
    write(chkGrayscaleQualityNormal, [&] { catalogingOptions.setGrayscaleThumbnailQuality(qint16(0)); });
    write(chkColorQualityNormal, [&] { catalogingOptions.setColorThumbnailQuality(qint16(0)); });
    write(chkThumbnailOptimization, [&] { catalogingOptions.setOptimizeThumbnails(false); });

    // The options came through the session's application, so they are let go before the session
    // is. Both are gone before close(), which may end the program. This point is reached even if
    // some writes were passed over.
    catalogingOptions = {};
    session.reset();
    close();
}

} // namespace throughput
