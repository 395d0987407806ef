#pragma once

#include "common/services.h"
#include "common/toolwindow.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace integrity {

// Switches the ticked catalog settings towards safety; unticked ones are left alone. When the log is to go to
// a file and the catalog names none, it asks for one.
class frmOptions : public velmora::common::ToolDialog
{
    Q_OBJECT
public:
    explicit frmOptions(const velmora::common::Services& services, QWidget* parent = nullptr);

    QCheckBox* chkSaveChangesToDiskImmediatly;
    QCheckBox* chkKeepDeletedRecords;
    QCheckBox* chkSwitchOnLogging;
    QWidget* Picture1;
    QCheckBox* chkSaveLogToFile;
    QCheckBox* chkFlushLogToFileImmediatly;
    QCheckBox* chkAddDamagedFiles;
    QLabel* Label1;
    QPushButton* cmdOk;
    QPushButton* cmdCancel;

public slots:
    void cmdOk_Click();
    void cmdCancel_Click();

private:
    void chkSwitchOnLogging_Click();
};

} // namespace integrity
