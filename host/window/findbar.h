#pragma once

#include <QList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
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
    };
    void removeLine(QWidget* row);
    void fitOperators(Line& line);
    void requestFind();

    QVBoxLayout* m_lines = nullptr;
    QList<Line> m_rows;
    QCheckBox* m_narrow = nullptr;
};

} // namespace velmora::host
