#pragma once

#include "automation/dispatch.h"

#include <QDialog>

class QLineEdit;

namespace velmora::platform {
class Dialogs;
}

namespace velmora::host {

// Adds a status value to a catalog, or renames one, through the catalog's StatusValues and the StatusValue's
// Name as a tool would. A name that is empty, or that another status value of the catalog has already
// (regardless of case: two of them could not be told apart in a list), is refused in a message that names
// it, as is whatever the host refuses; the dialog then stays open.
class StatusValueDialog : public QDialog
{
    Q_OBJECT
public:
    // `statusValue` null: a new one.
    StatusValueDialog(automation::DispatchPtr catalog, automation::DispatchPtr statusValue, QWidget* parent = nullptr);

    void accept() override;
    // The status value added or renamed, once accepted.
    qint64 statusId() const { return m_id; }
    // Where refusals are shown (the window's dialogs service); without it, a Qt box of the dialog's own.
    void setDialogs(platform::Dialogs* dialogs) { m_dialogs = dialogs; }

private:
    bool refuse(const QString& text);

    automation::DispatchPtr m_catalog;
    automation::DispatchPtr m_statusValue;
    QLineEdit* m_name = nullptr;
    qint64 m_id = 0;
    platform::Dialogs* m_dialogs = nullptr;
};

} // namespace velmora::host
