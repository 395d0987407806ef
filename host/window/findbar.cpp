/*
 * Turns rows of combo boxes and a value field into the text of a find query and hands it out by
 * signal; running the query is left to whoever is connected. m_rows holds the rows in display
 * order, and the constructor adds the first one, which removeLine never takes away, so at least
 * one condition is there to read. A field's choice decides which operators its row offers. On
 * Find, the rows are read into plain conditions, and these are joined into one string.
 */
#include "findbar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora::host {

namespace {

// The names go into the query text exactly as shown, so unlike the button labels they do not pass
// through tr().
const QStringList& fieldNames()
{
    static const QStringList names { QStringLiteral("Name"), QStringLiteral("Asset"), QStringLiteral("Volume Name"),
        QStringLiteral("Folder Name"), QStringLiteral("File Name"), QStringLiteral("Notes"),
        QStringLiteral("File Type"), QStringLiteral("Status"), QStringLiteral("Category"), QStringLiteral("Record ID"),
        QStringLiteral("Thumbnail") };
    return names;
}

const QStringList& textOperators()
{
    static const QStringList ops { QStringLiteral("contains"), QStringLiteral("is"), QStringLiteral("is not"),
        QStringLiteral("does not contain"), QStringLiteral("starts with"), QStringLiteral("ends with") };
    return ops;
}

// The operators the field takes: a record id is only ever "is", a thumbnail only "similar to".
QStringList operatorsFor(const QString& field)
{
    if (field == QLatin1String("Record ID"))
        return { QStringLiteral("is") };
    if (field == QLatin1String("Thumbnail"))
        return { QStringLiteral("similar to") };
    return textOperators();
}

} // namespace

FindBar::FindBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("findBar"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 2, 4, 2);
    m_lines = new QVBoxLayout;
    m_lines->setSpacing(2);
    outer->addLayout(m_lines, 1);

    auto* buttons = new QHBoxLayout;
    auto* more = new QToolButton(this);
    more->setObjectName(QStringLiteral("cmdAddLine"));
    more->setText(tr("+"));
    more->setToolTip(tr("Add a condition"));
    m_narrow = new QCheckBox(tr("In shown records"), this);
    m_narrow->setObjectName(QStringLiteral("chkNarrow"));
    auto* find = new QPushButton(tr("Find"), this);
    find->setObjectName(QStringLiteral("cmdFind"));
    find->setDefault(true);
    auto* all = new QPushButton(tr("Show All"), this);
    all->setObjectName(QStringLiteral("cmdShowAll"));
    buttons->addWidget(more);
    buttons->addWidget(m_narrow);
    buttons->addWidget(find);
    buttons->addWidget(all);
    outer->addLayout(buttons);
    outer->setAlignment(buttons, Qt::AlignTop);

    connect(more, &QToolButton::clicked, this, &FindBar::addLine);
    connect(find, &QPushButton::clicked, this, &FindBar::requestFind);
    connect(all, &QPushButton::clicked, this, &FindBar::showAllRequested);
    addLine();
}

// m_rows is still empty only for the first row, which therefore hides its connector and gets no
// remove button.
void FindBar::addLine()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    Line line { row, new QComboBox(row), new QComboBox(row), new QComboBox(row), new QLineEdit(row) };
    line.connector->addItems({ QStringLiteral("and"), QStringLiteral("or") });
    line.connector->setVisible(!m_rows.isEmpty());
    line.field->addItems(fieldNames());
    line.value->setPlaceholderText(tr("value"));
    line.value->setObjectName(QStringLiteral("txtValue"));
    layout->addWidget(line.connector);
    layout->addWidget(line.field);
    layout->addWidget(line.op);
    layout->addWidget(line.value, 1);
    if (!m_rows.isEmpty()) {
        auto* remove = new QToolButton(row);
        remove->setText(tr("-"));
        remove->setToolTip(tr("Remove this condition"));
        layout->addWidget(remove);
        connect(remove, &QToolButton::clicked, this, [this, row] { removeLine(row); });
    }
    fitOperators(line);
    // The row pointer is captured and looked up again because a Line's place in m_rows shifts when
    // an earlier row is removed.
    connect(line.field, &QComboBox::currentTextChanged, this, [this, row] {
        for (Line& l : m_rows)
            if (l.row == row)
                fitOperators(l);
    });
    connect(line.value, &QLineEdit::returnPressed, this, &FindBar::requestFind);
    m_lines->addWidget(row);
    m_rows << line;
}

void FindBar::removeLine(QWidget* row)
{
    // Starts at 1 so that the first row stays.
    for (qsizetype i = 1; i < m_rows.size(); ++i) {
        if (m_rows[i].row == row) {
            m_rows.removeAt(i);
            // The click that leads here can come from a button inside this row, so deletion waits
            // until its signal has been handled.
            row->deleteLater();
            return;
        }
    }
}

// Refilling keeps the chosen operator if the new field has it, otherwise the first one stands.
// From Name to Record ID, "is" stays, while "contains" becomes "is".
void FindBar::fitOperators(Line& line)
{
    const QString before = line.op->currentText();
    line.op->clear();
    line.op->addItems(operatorsFor(line.field->currentText()));
    const int keep = line.op->findText(before);
    if (keep >= 0)
        line.op->setCurrentIndex(keep);
}

QList<FindBar::Condition> FindBar::conditions() const
{
    QList<Condition> out;
    for (const Line& l : m_rows)
        out << Condition { l.connector->currentText(), l.field->currentText(), l.op->currentText(), l.value->text() };
    return out;
}

// Cuts back to the first row and then adds what is needed: three conditions mean two new rows. An
// empty list leaves the first row with its contents.
void FindBar::setConditions(const QList<Condition>& conditions)
{
    while (m_rows.size() > 1)
        removeLine(m_rows.last().row);
    while (m_rows.size() < conditions.size())
        addLine();
    for (qsizetype i = 0; i < conditions.size(); ++i) {
        Line& l = m_rows[i];
        l.connector->setCurrentText(conditions[i].connector);
        // The field comes before the operator, which can only be selected once the list holds that
        // field's operators.
        l.field->setCurrentText(conditions[i].field);
        fitOperators(l);
        l.op->setCurrentText(conditions[i].op);
        l.value->setText(conditions[i].value);
    }
}

// The first line keeps an empty connector, so it starts with a tab. Name contains dog, or Status
// is Done, gives "\tName\tcontains\tdog\ror\tStatus\tis\tDone", with no carriage return after the
// last line.
QString FindBar::queryText(const QList<Condition>& conditions)
{
    QStringList lines;
    for (qsizetype i = 0; i < conditions.size(); ++i) {
        const Condition& c = conditions[i];
        lines << (i == 0 ? QString() : c.connector) + QLatin1Char('\t') + c.field + QLatin1Char('\t') + c.op
                + QLatin1Char('\t') + c.value;
    }
    return lines.join(QLatin1Char('\r'));
}

void FindBar::requestFind()
{
    emit findRequested(queryText(conditions()), m_narrow->isChecked());
}

} // namespace velmora::host
