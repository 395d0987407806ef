#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace kindred {

// Asks whether a found record must carry every gathered category (Find Each) or any one of them (Find Any).
// m_searchMode holds the answer: "cancel" until the person chose, then the connector of the query's lines.
class frmAsk : public QDialog
{
    Q_OBJECT
public:
    explicit frmAsk(QWidget* parent = nullptr);

    QString m_searchMode;

    QLabel* Label1;
    QPushButton* cmdFindEach;
    QPushButton* cmdFindAny;
    QPushButton* cmdCancel;

public slots:
    void cmdFindEach_Click();
    void cmdFindAny_Click();
    void cmdCancel_Click();

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace kindred
