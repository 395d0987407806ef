#pragma once

#include "host/settings.h"

#include <QDialog>
#include <QHash>

#include <functional>

namespace velmora::host {

// A form over a list of settings (the catalog's settings, or the cataloging options): a check box for each
// Boolean, a number box for each number, a text box for each text. OK writes the values that changed, one by
// one, through `write`; a value the host refuses is named in a message and the dialog stays open.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    using Reader = std::function<automation::Variant(const QString& name)>;
    using Writer = std::function<void(const QString& name, const automation::Variant& value)>;

    SettingsDialog(
        const QString& title, const QList<SettingDef>& defs, Reader read, Writer write, QWidget* parent = nullptr);

    void accept() override;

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
};

} // namespace velmora::host
