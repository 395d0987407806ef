#pragma once

#include "common/hostobjects.h"
#include "common/services.h"
#include "common/toolwindow.h"

class QListWidget;
class QPushButton;

namespace bulkstatesetter {

// Gives every record selected in the catalog one status, chosen from the catalog's status values. The catalog is
// the one in front when the window opened, whichever comes to the front later.
class frmMain : public velmora::common::ToolDialog
{
    Q_OBJECT
public:
    explicit frmMain(const velmora::common::Services& services, QWidget* parent = nullptr);
    ~frmMain() override;

    // Shows the window and fills the list. False when the window closed itself during load (its message has
    // been shown); the program then ends.
    bool load();

    QListWidget* lstStatus;
    QPushButton* cmdAssignStatus;
    QPushButton* cmdCancel;

public slots:
    void cmdAssignStatus_Click();
    void cmdCancel_Click();

private:
    void assign(qint32 statusId);
};

} // namespace bulkstatesetter
