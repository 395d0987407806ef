/*
 * Puts a list above its Add and Edit buttons and turns clicks and item activation into two
 * signals, leaving the editing itself to the receiver. Edit follows the list's current item, so it
 * is disabled while there is none.
 */
#include "itempanel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace velmora::host {

ItemPanel::ItemPanel(
    QTreeWidget* list, const QString& kind, const QString& addText, const QString& editText, QWidget* parent)
    : QWidget(parent)
    , m_list(list)
    , m_add(new QPushButton(addText, this))
    , m_edit(new QPushButton(editText, this))
{
    m_add->setObjectName(QStringLiteral("cmdAdd") + kind);
    m_edit->setObjectName(QStringLiteral("cmdEdit") + kind);
    m_add->setAutoDefault(false);
    m_edit->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 4, 4, 4);
    buttons->addWidget(m_add);
    buttons->addWidget(m_edit);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Adding the list to the layout also makes this panel its parent, so the panel then deletes
    // it.
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    connect(m_add, &QPushButton::clicked, this, &ItemPanel::addRequested);
    connect(m_edit, &QPushButton::clicked, this, [this] {
        if (QTreeWidgetItem* item = m_list->currentItem())
            emit editRequested(item);
    });
    connect(m_list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { emit editRequested(item); });
    connect(m_list, &QTreeWidget::currentItemChanged, this, &ItemPanel::updateButtons);
    // The signal reports later changes only, so the button's first state has to be set here.
    updateButtons();
}

void ItemPanel::updateButtons()
{
    m_edit->setEnabled(m_list->currentItem() != nullptr);
}

} // namespace velmora::host
