/*
 * Declares the window that offers the speed settings as tick boxes and applies them on OK. The
 * widget pointers have no initial value here; the constructor sets them, and Qt's parent-child
 * ownership deletes the widgets.
 */
#pragma once

#include "common/services.h"
#include "common/toolwindow.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace throughput {

// Switches the ticked catalog settings and cataloging options towards speed; unticked ones are left alone.
class frmOptions : public velmora::common::ToolDialog
{
    Q_OBJECT
public:
    explicit frmOptions(const velmora::common::Services& services, QWidget* parent = nullptr);

    // Left column.
    QCheckBox* chkSaveChangesToDiskLater;
    QCheckBox* chkPermanentlyRemoveDeletedRecords;
    QCheckBox* chkDisableTheCollectionFolder;
    QCheckBox* chkSwitchOffLogging;
    QWidget* Picture1;
    // This box and the next sit inside Picture1 and are written only when chkSwitchOffLogging is
    // ticked too.
    QCheckBox* chkKeepLogOnlyInMemory;
    QCheckBox* chkFlushLogToFileAtClose;
    // Right column.
    QCheckBox* chkClearListDamaged;
    // Ticked means stop adding damaged assets to the excluded list.
    QCheckBox* chkAddDamagedFiles;
    QCheckBox* chkSuppressCounting;
    QCheckBox* chkUseStoredThumbnails;
    QCheckBox* chkLineArtQualityNormal;
    QCheckBox* chkGrayscaleQualityNormal;
    QCheckBox* chkColorQualityNormal;
    QCheckBox* chkThumbnailOptimization;

    QLabel* Label1;
    QPushButton* cmdOk;
    QPushButton* cmdCancel;

public slots:
    void cmdOk_Click();
    void cmdCancel_Click();

private:
    void chkSwitchOffLogging_Click();
    void chkKeepLogOnlyInMemory_Click();
};

} // namespace throughput
