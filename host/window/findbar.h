#pragma once

#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velmora::host {

// The find bar: one line per condition (connector, field, operator, value), as the lines of a find query.
// Find runs the query on the front catalog (in the records shown, with "In shown records"); Show All goes
// back to every record.
class FindBar : public QWidget
{
    Q_OBJECT
public:
    struct Condition
    {
        QString connector; // "and" or "or"; ignored on the first line
        QString field;
        QString op;
        QString value;
    };

    explicit FindBar(QWidget* parent = nullptr);

    // The query text: lines ended by carriage returns, fields by tabs; the value as typed, never trimmed.
    static QString queryText(const QList<Condition>& conditions);

    QList<Condition> conditions() const;
    // Sets the lines (tests, and a person's last query after a restart of the bar).
    void setConditions(const QList<Condition>& conditions);
    void addLine();

    // A client's find replaced the records shown: the bar says so in words instead of showing a query the
    // rows no longer match, until the person searches again (focusValue, Find) or everything shows again.
    void showClientFind(int found);
    void clearClientFind();
    bool showsClientFind() const;
    // The cursor in the first line's value, its text selected (Ctrl+F); brings the lines back after a
    // client's find.
    void focusValue();

signals:
    void findRequested(const QString& query, bool narrow);
    void showAllRequested();

private:
    struct Line
    {
        QWidget* row;
        QComboBox* connector;
        QComboBox* field;
        QComboBox* op;
        QLineEdit* value;
        QToolButton* remove; // none on the first line
    };
    void removeLine(QWidget* row);
    void fitOperators(Line& line);
    void requestFind();
    // Tab goes through the lines as they read, left to right and down, then the buttons under them.
    void orderTabs();

    QVBoxLayout* m_lines = nullptr;
    QWidget* m_linesBox = nullptr;
    QList<Line> m_rows;
    QLabel* m_clientFind = nullptr;
    QToolButton* m_more = nullptr;
    QCheckBox* m_narrow = nullptr;
    QPushButton* m_find = nullptr;
    QPushButton* m_showAll = nullptr;
};

} // namespace velmora::host
