#pragma once

#include "host/settings.h"

#include <QDialog>
#include <QHash>

#include <functional>

namespace velmora::platform {
class Dialogs;
}

namespace velmora::host {

// A form over a list of settings (the catalog's settings, or the cataloging options), each under a label a person
// reads, with its automation name in the tooltip: a check box for each Boolean, a choice list for a number whose
// values have names, a number box for any other number, a text box for each text. OK writes the values that
// changed, one by one, through `write`; a value the host refuses is named in a warning and the dialog stays open.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    using Reader = std::function<automation::Variant(const QString& name)>;
    using Writer = std::function<void(const QString& name, const automation::Variant& value)>;

    SettingsDialog(
        const QString& title, const QList<SettingDef>& defs, Reader read, Writer write, QWidget* parent = nullptr);

    void accept() override;

    // The label a person reads for a setting ("Save each change immediately"); the name itself for one unknown.
    static QString labelOf(const QString& name);
    // Where refusals are shown (the window's dialogs service); without it, a Qt box of the dialog's own.
    void setDialogs(platform::Dialogs* dialogs) { m_dialogs = dialogs; }

private:
    struct Field
    {
        const SettingDef* def;
        QWidget* editor;
        automation::Variant before;
    };
    automation::Variant valueOf(const Field& field) const;

    QList<Field> m_fields;
    Writer m_write;
    platform::Dialogs* m_dialogs = nullptr;
};

} // namespace velmora::host
