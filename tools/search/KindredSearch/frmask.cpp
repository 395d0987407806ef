/*
 * Builds a modal question whose answer travels in m_searchMode rather than in the dialog's result
 * code. The constructor presets "cancel", a find button overwrites it, and hiding the dialog ends
 * exec() so the caller can read it. The preset happens once per object, so a dialog shown again
 * would still carry its earlier answer.
 */
#include "frmask.h"

#include "common/windowhelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kindred {

using velmora::common::named;

frmAsk::frmAsk(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmAsk"));
    setWindowTitle(QStringLiteral("Kindred Search"));

    Label1 = named(new QLabel(QStringLiteral("Find records matching each category appearing in all selected records "
                                             "or any category appearing in any selected record")),
        QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    // Wide enough that the text takes a few lines rather than a tall narrow column.
    Label1->setMinimumWidth(340);
    cmdFindEach = named(new QPushButton(QStringLiteral("&Find Each")), QStringLiteral("cmdFindEach"));
    cmdFindAny = named(new QPushButton(QStringLiteral("Find &Any")), QStringLiteral("cmdFindAny"));
    cmdCancel = named(new QPushButton(QStringLiteral("&Close")), QStringLiteral("cmdCancel"));
    // Enter triggers Find Each unless another button has the focus.
    cmdFindEach->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdFindEach);
    buttons->addStretch();
    buttons->addWidget(cmdFindAny);
    buttons->addStretch();
    buttons->addWidget(cmdCancel);
    // Installing the layout on the dialog makes it the parent of the label and buttons, which were
    // created without one.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    connect(cmdFindEach, &QPushButton::clicked, this, &frmAsk::cmdFindEach_Click);
    connect(cmdFindAny, &QPushButton::clicked, this, &frmAsk::cmdFindAny_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmAsk::cmdCancel_Click);

    velmora::common::setFixedDialogBorder(this);
    // Load: nothing is chosen yet.
    m_searchMode = QStringLiteral("cancel");
}

void frmAsk::showEvent(QShowEvent* event)
{
    velmora::common::centreOnScreen(this);
    QDialog::showEvent(event);
}

void frmAsk::cmdFindEach_Click()
{
    // Stored before hiding, because the caller reads it as soon as exec() returns; hide() alone
    // leaves the result code at Rejected.
    m_searchMode = QStringLiteral("and");
    hide();
}

void frmAsk::cmdFindAny_Click()
{
    // Becomes the connector of each query condition, so this exact word matters.
    m_searchMode = QStringLiteral("or");
    hide();
}

// The close box and Escape come here too (QDialog::reject hides the dialog); the answer stays "cancel".
void frmAsk::cmdCancel_Click()
{
    hide();
}

} // namespace kindred
