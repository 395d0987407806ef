/*
 * Fills a form for one user of a catalog and writes the result back through automation calls by
 * member name. With a user object the constructor loads its name and rights; without one the form
 * starts blank and accept() first adds the user. accept() then puts the rights whose boxes differ
 * from m_before, the record of what the host holds. A refusal goes through refuse() and leaves the
 * dialog open, so a later OK carries on from what has already succeeded.
 */
#include "userdialog.h"

#include "warning.h"

#include "automation/error.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::host {

using automation::DispatchPtr;
using automation::Member;
using automation::Variant;

namespace {

// The number in the name is the right's own, not the array index: right(4) names Right4, which
// sits at index 0 of m_rights and m_before.
Member right(int n)
{
    return Member::named(QStringLiteral("Right%1").arg(n));
}

} // namespace

UserDialog::UserDialog(DispatchPtr catalog, DispatchPtr user, QWidget* parent)
    : QDialog(parent)
    , m_catalog(std::move(catalog))
    , m_user(std::move(user))
{
    setObjectName(QStringLiteral("frmUser"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("txtName"));
    m_name->setMinimumWidth(260);

    auto* rights = new QGroupBox(tr("Rights"), this);
    auto* rightsLayout = new QHBoxLayout(rights);
    for (int n = kFirstRight; n <= kLastRight; ++n) {
        auto* box = new QCheckBox(tr("Right&%1").arg(n), rights);
        box->setObjectName(QStringLiteral("chkRight%1").arg(n));
        rightsLayout->addWidget(box);
        m_rights[n - kFirstRight] = box;
    }

    if (m_user) {
        setWindowTitle(tr("User Rights"));
        m_name->setText(m_user->get(Member::named("Name")).toString());
        m_name->setReadOnly(true);
        for (int n = kFirstRight; n <= kLastRight; ++n) {
            m_before[n - kFirstRight] = m_user->get(right(n)).toBool();
            m_rights[n - kFirstRight]->setChecked(m_before[n - kFirstRight]);
        }
    } else {
        // m_before stays all false here, so for a new user accept() writes just the boxes that are
        // ticked.
        setWindowTitle(tr("New User"));
    }

    auto* form = new QFormLayout;
    form->addRow(tr("&Name:"), m_name);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("cmdOK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cmdCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &UserDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &UserDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(rights);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (m_user)
        m_rights[0]->setFocus();
}

QString UserDialog::userName() const
{
    return m_name->text();
}

void UserDialog::refuse(const QString& text, QWidget* focus)
{
    showWarning(m_dialogs, this, tr("Velmora"), text);
    focus->setFocus();
    if (focus == m_name)
        m_name->selectAll();
}

void UserDialog::accept()
{
    const QString name = m_name->text();
    if (!m_user) {
        // Trimming serves the test alone: a name of two blanks is refused, but " Ann " goes to Add
        // with its spaces.
        if (name.trimmed().isEmpty()) {
            refuse(tr("A user needs a name."), m_name);
            return;
        }
        try {
            // m_user is assigned after the whole chain has succeeded. If a call throws, it stays
            // null and the next OK tries to add again.
            m_user = m_catalog->get(Member::named("Users"))
                         .toObject()
                         ->call(Member::named("Add"), { Variant(name) })
                         .toObject();
        } catch (const automation::Error& e) {
            refuse(tr("The user \"%1\" could not be added: %2").arg(name, e.description()), m_name);
            return;
        }
        // From here on the user is the host's: another OK sets the rights and adds nothing.
        m_name->setReadOnly(true);
        setWindowTitle(tr("User Rights"));
    }
    for (int n = kFirstRight; n <= kLastRight; ++n) {
        const bool on = m_rights[n - kFirstRight]->isChecked();
        if (on == m_before[n - kFirstRight])
            continue;
        try {
            m_user->put(right(n), Variant(on));
            // Recorded right after each put: if Right4 is set and Right5 refused, the next OK
            // skips an unchanged Right4.
            m_before[n - kFirstRight] = on;
        } catch (const automation::Error& e) {
            // The name and the description go in through one arg() call, so a "%3" inside the name
            // stays plain text.
            refuse(tr("Right%1 of the user \"%2\" could not be set: %3").arg(n).arg(name, e.description()),
                m_rights[n - kFirstRight]);
            return;
        }
    }
    QDialog::accept();
}

} // namespace velmora::host
