#pragma once

#include <QWidget>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace velmora::host {

// One of the side panels' lists with the buttons that work on it: Add, and Edit for the current item (a
// double click or Enter on an item edits it too). `kind` names the buttons: cmdAdd<kind>, cmdEdit<kind>.
class ItemPanel : public QWidget
{
    Q_OBJECT
public:
    ItemPanel(QTreeWidget* list, const QString& kind, const QString& addText, const QString& editText,
        QWidget* parent = nullptr);

    QTreeWidget* list() const { return m_list; }

signals:
    void addRequested();
    void editRequested(QTreeWidgetItem* item);

private:
    void updateButtons();

    QTreeWidget* m_list;
    QPushButton* m_add;
    QPushButton* m_edit;
};

} // namespace velmora::host
