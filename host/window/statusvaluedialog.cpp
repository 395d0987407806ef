/*
 * Asks for one name and either renames the status value it was given or adds a new one to the
 * catalog. Whether m_statusValue is set decides between the two. accept() checks the name,
 * compares it with those in the catalog and only then writes; each failure there goes through
 * refuse(), which leaves the dialog open.
 */
#include "statusvaluedialog.h"

#include "warning.h"

#include "automation/error.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::host {

using automation::DispatchPtr;
using automation::Member;
using automation::Variant;

StatusValueDialog::StatusValueDialog(DispatchPtr catalog, DispatchPtr statusValue, QWidget* parent)
    : QDialog(parent)
    , m_catalog(std::move(catalog))
    , m_statusValue(std::move(statusValue))
{
    setObjectName(QStringLiteral("frmStatusValue"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("txtName"));
    m_name->setMinimumWidth(260);
    // These reads are outside any try block, so an error from them leaves the constructor.
    if (m_statusValue) {
        setWindowTitle(tr("Rename Status Value"));
        m_name->setText(m_statusValue->get(Member::named("Name")).toString());
        m_id = m_statusValue->get(Member::named("ID")).toInt();
    } else {
        setWindowTitle(tr("New Status Value"));
    }
    m_name->selectAll();

    auto* form = new QFormLayout;
    form->addRow(tr("&Name:"), m_name);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &StatusValueDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &StatusValueDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Keeps the dialog at the size its layout asks for; it cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Selects the whole name again, so that typing replaces the refused one.
bool StatusValueDialog::refuse(const QString& text)
{
    showWarning(m_dialogs, this, tr("Velmora"), text);
    m_name->setFocus();
    m_name->selectAll();
    return false;
}

void StatusValueDialog::accept()
{
    const QString name = m_name->text();
    try {
        // An untouched name is accepted before any check and without a write. The comparison is
        // exact, so "draft" changed to "Draft" goes on and is saved.
        if (m_statusValue && m_statusValue->get(Member::named("Name")).toString() == name) {
            QDialog::accept();
            return;
        }
        // Trimmed only for this test; spaces around a name are saved as typed.
        if (name.trimmed().isEmpty()) {
            refuse(tr("A status value needs a name."));
            return;
        }
        const DispatchPtr values = m_catalog->get(Member::named("StatusValues")).toObject();
        const qint32 count = values->get(Member::named("Count")).toInt();
        for (qint32 i = 0; i < count; ++i) {
            const DispatchPtr other = values->get(Member::named("Item"), { Variant(i) }).toObject();
            // The status value being renamed must not count as its own duplicate, or changing only
            // its case would be refused.
            if (m_statusValue && other->get(Member::named("ID")).toInt() == m_id)
                continue;
            if (other->get(Member::named("Name")).toString().compare(name, Qt::CaseInsensitive) == 0) {
                refuse(tr("The catalog already has a status value \"%1\".").arg(name));
                return;
            }
        }
        if (m_statusValue) {
            m_statusValue->put(Member::named("Name"), Variant(name));
        } else {
            m_statusValue = values->call(Member::named("Add"), { Variant(name) }).toObject();
            // Only the host knows the new id; statusId() hands it to the caller.
            m_id = m_statusValue->get(Member::named("ID")).toInt();
        }
    } catch (const automation::Error& e) {
        refuse(tr("The status value \"%1\" could not be saved: %2").arg(name, e.description()));
        return;
    }
    QDialog::accept();
}

} // namespace velmora::host
