#pragma once

#include "automation/dispatch.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

namespace velmora::platform {
class Dialogs;
}

namespace velmora::host {

// Adds a user to a catalog, or changes a user's rights, through the catalog's Users and the User's Right4 to
// Right8 as a tool would. A user keeps its name (the host has no way to rename one). What the host refuses
// (a name it has already, the user list locked) is shown in a message that names the user, and the dialog
// stays open. Users carry no password in this host, so there is none to ask for.
class UserDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kFirstRight = 4;
    static constexpr int kLastRight = 8;

    // `user` null: a new one.
    UserDialog(automation::DispatchPtr catalog, automation::DispatchPtr user, QWidget* parent = nullptr);

    void accept() override;
    // The user's name, once accepted.
    QString userName() const;

    // Where refusals are shown (the window's dialogs service); without it, a Qt box of the dialog's own.
    void setDialogs(platform::Dialogs* dialogs) { m_dialogs = dialogs; }

private:
    void refuse(const QString& text, QWidget* focus);
    platform::Dialogs* m_dialogs = nullptr;

    automation::DispatchPtr m_catalog;
    automation::DispatchPtr m_user;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_rights[kLastRight - kFirstRight + 1] = {};
    bool m_before[kLastRight - kFirstRight + 1] = {}; // as the host had them
};

} // namespace velmora::host
