/*
 * Builds one editor for each setting definition, remembers the value it was filled from, and on OK
 * writes back the values that differ. The constructor picks the widget from the setting's kind and
 * the presentation table; valueOf() must recognise that same widget again, so a new kind of editor
 * needs a change in both places. Each field keeps a pointer into the list of definitions, which
 * therefore has to outlive the dialog.
 */
#include "settingsdialog.h"

#include "warning.h"

#include "automation/error.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace velmora::host {

using automation::Variant;

namespace {

// How one setting is shown. The texts are kept untranslated and go through tr() when a label or
// choice is made.
struct Presentation
{
    const char* name;
    const char* label;
    // Values with names, in the order offered; none for a plain number.
    QList<std::pair<qint32, const char*>> choices;
};

// The number is what is stored as the item's data and written; the text is only shown.
const QList<std::pair<qint32, const char*>> kThumbnailSizes { { 0, "Normal (128 pixels)" }, { 1, "192 pixels" },
    { 2, "256 pixels" } };

// Built on first use and not changed afterwards, so the pointers that presentationOf() hands out
// stay valid.
const QList<Presentation>& presentations()
{
    static const QList<Presentation> list {
        { "SaveChangesImmediately", "Save each change immediately", {} },
        { "KeepDeletedRecords", "Keep deleted records in the file, marked deleted", {} },
        { "LoggingEnabled", "Log the catalog's changes", {} },
        { "SaveLogToFile", "Save the log to a file", {} },
        { "LogFileName", "Log file", {} },
        { "FlushLogConstantly", "Write each log line to the file at once", {} },
        { "CollectionFolderMode", "Collection folder mode (2: disabled)", {} },
        { "UserListLocked", "Lock the user list", {} },
        { "CatalogingAction", "Files cataloged before",
            { { 0, "Leave them as they are (add only new files)" }, { 1, "Read them again (update)" } } },
        { "AddDuplicateAssets", "Add a further record for a file cataloged before", {} },
        { "CountAssetsFirst", "Count a folder's files first", {} },
        { "ExcludeDamagedAssets", "Leave damaged files out (and list them as excluded)", {} },
        { "ColorThumbnailQuality", "Thumbnails of colour pictures", kThumbnailSizes },
        { "GrayscaleThumbnailQuality", "Thumbnails of grayscale pictures", kThumbnailSizes },
        { "LineArtThumbnailQuality", "Thumbnails of line art", kThumbnailSizes },
        { "OptimizeThumbnails", "Store thumbnails as JPEG (smaller)", {} },
        { "StoredThumbnailUse", "Stored thumbnail use (0: use stored thumbnails)", {} },
        { "ExcludedAssets", "Files and folders left out (one a line)", {} },
    };
    return list;
}

// Null for a setting that has no entry; it then appears under its own name and, if it is a number,
// in a plain number box.
const Presentation* presentationOf(const QString& name)
{
    for (const Presentation& p : presentations())
        if (name == QLatin1String(p.name))
            return &p;
    return nullptr;
}

} // namespace

QString SettingsDialog::labelOf(const QString& name)
{
    const Presentation* p = presentationOf(name);
    return p ? tr(p->label) : name;
}

// `read` is called once per definition while the form is built and is not kept. If it throws, the
// exception leaves the constructor and there is no dialog.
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
            if (const Presentation* p = presentationOf(def.name); p && !p->choices.isEmpty()) {
                auto* choice = new QComboBox(this);
                for (const auto& [number, text] : p->choices)
                    choice->addItem(tr(text), number);
                // A value the list does not name (written by a client) stays as it is until changed.
                const qint32 current = value.toInt();
                // A stored 7 among the choices 0, 1 and 2 gets an item "7" of its own, so that OK
                // reads 7 back and sees no change.
                if (choice->findData(current) < 0)
                    choice->addItem(QString::number(current), current);
                choice->setCurrentIndex(choice->findData(current));
                editor = choice;
                break;
            }
            auto* spin = new QSpinBox(this);
            // A minimum above the maximum marks a setting without limits of its own; the whole
            // range of its integer type is then allowed.
            const bool ranged = def.min <= def.max;
            const int widest = def.kind == SettingDef::Kind::Int16 ? std::numeric_limits<qint16>::max()
                                                                   : std::numeric_limits<qint32>::max();
            // The range must be set before the value, since a spin box starts with 0 to 99 and
            // would clamp a larger number. -widest - 1 reaches the type's lowest value without
            // overflow: -32767 - 1 = -32768 for 16 bits.
            spin->setRange(ranged ? def.min : -widest - 1, ranged ? def.max : widest);
            spin->setValue(int(value.toInt()));
            editor = spin;
            break;
        }
        case SettingDef::Kind::Text:
            // Known by its name, as its kind is Text like that of the single-line settings.
            if (def.name == QLatin1String("ExcludedAssets")) {
                // A list, one path a line.
                auto* text = new QPlainTextEdit(this);
                QString lines = value.toString();
                // The pair has to go before the single carriage return, or "a\r\nb" would become
                // "a\n\nb" and show an empty line.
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
        editor->setToolTip(def.name);
        auto* label = new QLabel(labelOf(def.name), this);
        label->setToolTip(def.name);
        label->setBuddy(editor);
        form->addRow(label, editor);
        // `value` is kept as read, not as the editor shows it; accept() compares against it.
        m_fields << Field { &def, editor, value };
    }
    // The editors were created as children of the dialog; the form's layout moves them under this
    // widget, so that they scroll together.
    auto* inner = new QWidget(this);
    inner->setLayout(form);
    // The starting height stops growing at 17 settings (90 + 34 * 17 = 668, held to 640), so a
    // longer form relies on scrolling.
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
    // As wide as the longest label and its field need, so that nothing is cut at a larger font.
    resize(std::max(460, inner->sizeHint().width() + 40), std::min(640, 90 + 34 * int(defs.size())));
}

// Reads an editor back as a value of the setting's own kind. The static casts rely on the
// constructor having made the matching widget.
Variant SettingsDialog::valueOf(const Field& field) const
{
    switch (field.def->kind) {
    case SettingDef::Kind::Bool:
        return Variant(static_cast<QCheckBox*>(field.editor)->isChecked());
    case SettingDef::Kind::Int16:
    case SettingDef::Kind::Int32: {
        // A number has either a choice list or a number box; the cast that yields null for the
        // wrong class tells which. The list gives its item's data, not its text.
        const qint32 number = qobject_cast<QComboBox*>(field.editor)
            ? static_cast<QComboBox*>(field.editor)->currentData().toInt()
            : static_cast<QSpinBox*>(field.editor)->value();
        // The narrowing keeps a 16-bit setting's value in its own type for the comparison and for
        // the writer.
        return field.def->kind == SettingDef::Kind::Int16 ? Variant(qint16(number)) : Variant(number);
    }
    case SettingDef::Kind::Text:
        if (auto* text = qobject_cast<QPlainTextEdit*>(field.editor)) {
            // Empty lines are dropped and the rest joined by carriage returns: "a\n\nb\n" is
            // written as "a\rb".
            QStringList lines = text->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            return Variant(lines.join(QLatin1Char('\r')));
        }
        return Variant(static_cast<QLineEdit*>(field.editor)->text());
    }
    // Each case above returns, so only a kind without a case gets here.
    return {};
}

// Writes in the order of the form and stops at the first refusal. There is no rollback: what was
// written before it stays written, even if the dialog is then cancelled.
void SettingsDialog::accept()
{
    for (Field& field : m_fields) {
        const Variant value = valueOf(field);
        if (value == field.before)
            continue;
        try {
            m_write(field.def->name, value);
            // Updated at once, so that another OK does not repeat the write. If the third of five
            // changed settings is refused, the next OK skips the first two and goes on from the
            // third.
            field.before = value;
        } catch (const automation::Error& e) {
            showWarning(m_dialogs, this, windowTitle(),
                tr("%1 (%2) could not be set: %3").arg(labelOf(field.def->name), field.def->name, e.description()));
            // The editor keeps the refused value for correction, and the settings after it have
            // not been tried yet.
            field.editor->setFocus();
            return;
        }
    }
    QDialog::accept();
}

} // namespace velmora::host
