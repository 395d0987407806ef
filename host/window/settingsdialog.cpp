/*
 * Builds one editor per setting and writes back what the user changed. The constructor reads each
 * value through the reader, picks the editor by the setting's kind and keeps the value beside it
 * as the baseline. On OK, accept() turns each editor back into a value with valueOf(), compares it
 * with that baseline and calls the writer for those that differ. The constructor and valueOf()
 * must agree on which widget stands for which kind.
 */
#include "settingsdialog.h"

#include "automation/error.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace velmora::host {

using automation::Variant;

SettingsDialog::SettingsDialog(
    const QString& title, const QList<SettingDef>& defs, Reader read, Writer write, QWidget* parent)
    : QDialog(parent)
    , m_write(std::move(write))
{
    setWindowTitle(title);
    auto* form = new QFormLayout;
    for (const SettingDef& def : defs) {
        const Variant value = read(def.name);
        QWidget* editor = nullptr;
        switch (def.kind) {
        case SettingDef::Kind::Bool: {
            auto* box = new QCheckBox(this);
            box->setChecked(value.toBool());
            editor = box;
            break;
        }
        case SettingDef::Kind::Int16:
        case SettingDef::Kind::Int32: {
            auto* spin = new QSpinBox(this);
            // A minimum above the maximum means that the setting has no range of its own; the full
            // range of its integer type then applies.
            const bool ranged = def.min <= def.max;
            const int widest = def.kind == SettingDef::Kind::Int16 ? std::numeric_limits<qint16>::max()
                                                                   : std::numeric_limits<qint32>::max();
            // For 16 bits, -32767 - 1 gives -32768; written this way the 32-bit minimum is reached
            // without overflow. The range must come before the value, since a spin box starts at 0
            // to 99 and would cut 500 down to 99.
            spin->setRange(ranged ? def.min : -widest - 1, ranged ? def.max : widest);
            spin->setValue(int(value.toInt()));
            editor = spin;
            break;
        }
        case SettingDef::Kind::Text:
            if (def.name == QLatin1String("ExcludedAssets")) {
                // A list, one path a line.
                auto* text = new QPlainTextEdit(this);
                QString lines = value.toString();
                // The pairs go first: if single carriage returns were replaced before them,
                // "a\r\nb" would become "a\n\nb", with a blank line between the paths.
                lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
                text->setPlainText(lines);
                text->setFixedHeight(80);
                editor = text;
            } else {
                auto* line = new QLineEdit(value.toString(), this);
                editor = line;
            }
            break;
        }
        editor->setObjectName(def.name);
        form->addRow(def.name, editor);
        // The field points into the caller's list instead of copying the definition, so the list's
        // elements must live as long as the dialog.
        m_fields << Field { &def, editor, value };
    }
    auto* inner = new QWidget(this);
    inner->setLayout(form);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    layout->addWidget(buttons);
    // The height grows by 34 for each setting up to 640: 10 settings ask for 430, and from 17 on
    // the cap holds and the form scrolls.
    resize(460, std::min(640, 90 + 34 * int(defs.size())));
}

// The static casts rely on the constructor's choice of widget for each kind. Text has two possible
// editors, so there the widget itself is asked which one it is.
Variant SettingsDialog::valueOf(const Field& field) const
{
    switch (field.def->kind) {
    case SettingDef::Kind::Bool:
        return Variant(static_cast<QCheckBox*>(field.editor)->isChecked());
    case SettingDef::Kind::Int16:
        return Variant(qint16(static_cast<QSpinBox*>(field.editor)->value()));
    case SettingDef::Kind::Int32:
        return Variant(qint32(static_cast<QSpinBox*>(field.editor)->value()));
    case SettingDef::Kind::Text:
        if (auto* text = qobject_cast<QPlainTextEdit*>(field.editor)) {
            // Blank lines are dropped and the rest joined with carriage returns: "a\n\nb\n" is
            // returned as "a\rb".
            QStringList lines = text->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            return Variant(lines.join(QLatin1Char('\r')));
        }
        return Variant(static_cast<QLineEdit*>(field.editor)->text());
    }
    return {};
}

void SettingsDialog::accept()
{
    for (Field& field : m_fields) {
        const Variant value = valueOf(field);
        if (value == field.before)
            continue;
        try {
            m_write(field.def->name, value);
            // The baseline moves with each successful write. If the second of three changes is
            // refused, the first stays written, even after Cancel, and the next OK does not write
            // it again unless it was edited once more.
            field.before = value;
        } catch (const automation::Error& e) {
            QMessageBox::warning(
                this, windowTitle(), tr("%1 could not be set: %2").arg(field.def->name, e.description()));
            // Stops at the first refusal, leaving later fields unwritten and the focus on the one
            // to correct.
            field.editor->setFocus();
            return;
        }
    }
    QDialog::accept();
}

} // namespace velmora::host
