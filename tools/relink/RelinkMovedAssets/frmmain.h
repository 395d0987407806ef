#pragma once

#include "deletionlist.h"

#include "common/hostobjects.h"
#include "common/pathroutines.h"

#include "common/services.h"
#include "common/toolwindow.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace relink {

// Re-points the records of the current record set that lie in the location of a moved sample.
class frmMain : public velmora::common::ToolDialog
{
    Q_OBJECT
public:
    explicit frmMain(const velmora::common::Services& services, QWidget* parent = nullptr);
    ~frmMain() override;

    // Shows the window and runs its load sequence. False when the window closed itself during load
    // (its message has been shown); the program then ends.
    bool load();

    bool isRunning() const { return m_running; }
    bool isBusy() const override { return m_running; }

    QLabel* txtOldLocation;
    QLabel* txtNewLocation;
    QCheckBox* chkIncludeVolume;
    QCheckBox* chkIncludePath;
    QCheckBox* chkIncludeSubfolders;
    QGroupBox* Frame2;
    QRadioButton* opChangeOnlyFilereference;
    QRadioButton* opUpdateAsset;
    QGroupBox* Frame1;
    QRadioButton* opDoNotTouchRecord;
    QRadioButton* opChangeFileReference;
    QRadioButton* opDeleteRecord;
    QPushButton* cmdUpdateCatalog;
    QLabel* lblMessage;
    QPushButton* cmdCancel;

public slots:
    void cmdUpdateCatalog_Click();
    void cmdCancel_Click();

protected:
    // Close during a pass stops it before the next record; the close box and Esc leave it running.
    void requestStop() override { m_stopRequested = true; }

private:
    void chkIncludeVolume_Click();
    void chkIncludePath_Click();
    void refreshPreview();
    QString locationText(const velmora::common::PathPieces& pieces) const;
    void recordStep(const velmora::common::Record& record);
    QString newPathFor(const velmora::common::PathPieces& record) const;
    void stop(const QString& text, velmora::platform::Icon icon);

    velmora::common::PathPieces m_old;
    velmora::common::PathPieces m_new;

    bool m_running = false;
    bool m_stopRequested = false;
    qint32 m_counter = 0;
    DeletionList m_deletions;
};

} // namespace relink
