#pragma once

#include "common/hostobjects.h"
#include "common/services.h"
#include "common/toolwindow.h"

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace velmora::common {
class ChooseFolder;
}

namespace relocate {

// Moves everything inside one folder into another and keeps the front catalog's records pointing at the moved
// assets; optionally has the host catalog the new folder afterwards. Each Move is one RelocationRun
// (relocationrun.h), which the window drives.
class frmMain : public velmora::common::ToolDialog
{
    Q_OBJECT
public:
    explicit frmMain(const velmora::common::Services& services, QWidget* parent = nullptr);
    ~frmMain() override;

    // Label1(0) above the source field, Label1(1) above the destination field.
    std::array<QLabel*, 2> Label1 {};
    QLineEdit* txtSourceFolder;
    QPushButton* cmdBrowseSource;
    QLineEdit* txtDestinationFolder;
    QPushButton* cmdBrowseDestination;
    QRadioButton* opMoveOnly;
    QRadioButton* opAddNewFiles;
    QRadioButton* opUpdateNewFolder;
    QPushButton* cmdMove;
    QPushButton* cmdCancel;

    // The folder chooser once a browse button loaded it; it stays loaded while the window is open.
    velmora::common::ChooseFolder* chooser() const { return m_chooser; }
    bool isRunning() const { return m_running; }
    // A move in progress finishes first, whatever closes the window; its progress window has a Cancel of its own.
    bool isBusy() const override { return m_running; }

public slots:
    void cmdBrowseSource_Click();
    void cmdBrowseDestination_Click();
    void cmdMove_Click();
    void cmdCancel_Click();

private:
    void browse(QLineEdit* field);

    velmora::common::ChooseFolder* m_chooser = nullptr;
    bool m_running = false;
};

} // namespace relocate
