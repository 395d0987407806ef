#pragma once

#include "common/services.h"
#include "common/toolwindow.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace importaccounts {

// Lists a server's normal user accounts and adds the chosen ones to the front catalog as users.
class frmMain : public velmora::common::ToolDialog
{
    Q_OBJECT
public:
    explicit frmMain(const velmora::common::Services& services, QWidget* parent = nullptr);

    QLabel* Label2;
    QLineEdit* txtServerName;
    QPushButton* cmdQueryServer;
    QLabel* Label3;
    QListWidget* lstUser;
    QPushButton* cmdAddUser;
    QPushButton* cmdCancel;
    QLabel* Label1;

public slots:
    void cmdQueryServer_Click();
    void cmdAddUser_Click();
    void cmdCancel_Click();
};

} // namespace importaccounts
