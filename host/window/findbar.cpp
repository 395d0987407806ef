/*
 * Turns rows of condition widgets into one tab-separated query string and announces it with
 * findRequested; running the search is left to whoever is connected. The rows live in m_rows,
 * which keeps at least one entry from the constructor on, and a row's operators follow from its
 * field. A Find click or Enter in a value field leads through requestFind to conditions() and
 * queryText(). After a client's find the rows give way to a message with a link, and searching
 * again or calling clearClientFind brings them back.
 */
#include "findbar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora::host {

namespace {

// These strings are both what the combo box shows and what queryText writes into the query, so
// they are not passed through tr(): a translated name would change the query itself.
const QStringList& fieldNames()
{
    static const QStringList names { QStringLiteral("Name"), QStringLiteral("Asset"), QStringLiteral("Volume Name"),
        QStringLiteral("Folder Name"), QStringLiteral("File Name"), QStringLiteral("Notes"),
        QStringLiteral("File Type"), QStringLiteral("Status"), QStringLiteral("Category"), QStringLiteral("Record ID"),
        QStringLiteral("Thumbnail") };
    return names;
}

// The first entry is what a fresh line starts with, since fitOperators falls back to index 0 when
// there is no earlier choice to keep.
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
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 2, 4, 2);
    outer->setSpacing(2);

    m_clientFind = new QLabel(this);
    m_clientFind->setObjectName(QStringLiteral("lblClientFind"));
    m_clientFind->setTextFormat(Qt::RichText);
    m_clientFind->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Hidden explicitly because showsClientFind reads this flag as the bar's state.
    m_clientFind->hide();
    connect(m_clientFind, &QLabel::linkActivated, this, &FindBar::showAllRequested);
    outer->addWidget(m_clientFind);

    // The lines take the bar's whole width and the buttons go under them: beside them, four buttons would
    // leave a value field of a few letters in a window of 1024 pixels with a larger font.
    m_linesBox = new QWidget(this);
    m_lines = new QVBoxLayout(m_linesBox);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_lines->setSpacing(2);
    outer->addWidget(m_linesBox);

    auto* buttons = new QHBoxLayout;
    m_more = new QToolButton(this);
    m_more->setObjectName(QStringLiteral("cmdAddLine"));
    m_more->setText(tr("+"));
    m_more->setToolTip(tr("Add a condition"));
    m_narrow = new QCheckBox(tr("In &shown records"), this);
    m_narrow->setObjectName(QStringLiteral("chkNarrow"));
    m_find = new QPushButton(tr("Fi&nd"), this);
    m_find->setObjectName(QStringLiteral("cmdFind"));
    m_find->setDefault(true);
    m_showAll = new QPushButton(tr("Show &All"), this);
    m_showAll->setObjectName(QStringLiteral("cmdShowAll"));
    buttons->addWidget(m_more);
    buttons->addWidget(m_narrow);
    buttons->addStretch(1);
    buttons->addWidget(m_find);
    buttons->addWidget(m_showAll);
    outer->addLayout(buttons);

    connect(m_more, &QToolButton::clicked, this, &FindBar::addLine);
    connect(m_find, &QPushButton::clicked, this, &FindBar::requestFind);
    connect(m_showAll, &QPushButton::clicked, this, &FindBar::showAllRequested);
    // Comes last: addLine ends in orderTabs, which chains the four buttons and needs them to
    // exist.
    addLine();
}

void FindBar::addLine()
{
    auto* row = new QWidget(m_linesBox);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The editors are children of the row widget, so deleting the row in removeLine takes them
    // with it. The initializers follow the member order of Line.
    Line line { row, new QComboBox(row), new QComboBox(row), new QComboBox(row), new QLineEdit(row), nullptr };
    line.connector->addItems({ QStringLiteral("and"), QStringLiteral("or") });
    // m_rows does not hold the new line yet, so an empty list means this is the first line. It
    // gets no visible connector and, below, no remove button.
    line.connector->setVisible(!m_rows.isEmpty());
    line.field->addItems(fieldNames());
    line.value->setPlaceholderText(tr("value"));
    line.value->setObjectName(QStringLiteral("txtValue"));
    // Room for a name or a few words, whatever the font.
    line.value->setMinimumWidth(line.value->fontMetrics().averageCharWidth() * 24);
    layout->addWidget(line.connector);
    layout->addWidget(line.field);
    layout->addWidget(line.op);
    layout->addWidget(line.value, 1);
    if (!m_rows.isEmpty()) {
        line.remove = new QToolButton(row);
        line.remove->setText(tr("-"));
        line.remove->setToolTip(tr("Remove this condition"));
        layout->addWidget(line.remove);
        connect(line.remove, &QToolButton::clicked, this, [this, row] { removeLine(row); });
    }
    // The field combo was filled before its signal was connected, so the operators have to be
    // filled by hand this once.
    fitOperators(line);
    // Captures the row pointer, not a Line reference or an index: the local Line is copied into
    // m_rows, and entries there move when lines are added or removed.
    connect(line.field, &QComboBox::currentTextChanged, this, [this, row] {
        for (Line& l : m_rows)
            if (l.row == row)
                fitOperators(l);
    });
    connect(line.value, &QLineEdit::returnPressed, this, &FindBar::requestFind);
    m_lines->addWidget(row);
    m_rows << line;
    orderTabs();
}

// Rebuilds the whole chain from m_rows, so it has to run after the list changes. With a single
// line the chain is connector, field, operator, value and four buttons: 8 widgets, linked by 7
// setTabOrder calls.
void FindBar::orderTabs()
{
    QList<QWidget*> chain;
    for (const Line& l : m_rows) {
        chain << l.connector << l.field << l.op << l.value;
        if (l.remove)
            chain << l.remove;
    }
    chain << m_more << m_narrow << m_find << m_showAll;
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        setTabOrder(chain[i], chain[i + 1]);
}

void FindBar::showClientFind(int found)
{
    const QString count = found == 1 ? tr("1 record found by a tool") : tr("%1 records found by a tool").arg(found);
    // The arg() applies to the link part alone, before the count is put in front. The link target
    // is not read anywhere here; a click simply emits showAllRequested.
    m_clientFind->setText(count + QStringLiteral(" \u2014 <a href=\"showall\">%1</a>").arg(tr("Show All")));
    m_clientFind->show();
    m_linesBox->hide();
}

void FindBar::clearClientFind()
{
    // Only hidden: clearing the text would delete the label's text control while it reports a click on the link.
    m_clientFind->hide();
    m_linesBox->show();
}

bool FindBar::showsClientFind() const
{
    // Asks for the label's own hidden flag rather than isVisible(), which would also be false
    // while the surrounding window is not shown.
    return !m_clientFind->isHidden();
}

void FindBar::focusValue()
{
    // The lines must be back before the focus is set, since their box is hidden during a client's
    // find. m_rows.first() is valid because removeLine spares the first line.
    clearClientFind();
    QLineEdit* value = m_rows.first().value;
    value->setFocus(Qt::ShortcutFocusReason);
    value->selectAll();
}

void FindBar::removeLine(QWidget* row)
{
    // Starts at 1, so the first line cannot be removed and m_rows cannot become empty.
    for (qsizetype i = 1; i < m_rows.size(); ++i) {
        if (m_rows[i].row == row) {
            m_rows.removeAt(i);
            // Deletion is deferred because the call may come from a click on the remove button
            // inside this very row. The entry has already left m_rows, so orderTabs skips the
            // dying widgets.
            row->deleteLater();
            orderTabs();
            return;
        }
    }
}

// Refills the operators for the line's field and keeps the earlier choice where the new list has
// it. Going from Name with "is not" to Record ID leaves "is"; going back to Name finds "is" again
// and keeps it instead of returning to "contains".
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

void FindBar::setConditions(const QList<Condition>& conditions)
{
    // Ends because the last row's index is at least 1 here, so removeLine takes one entry off per
    // pass.
    while (m_rows.size() > 1)
        removeLine(m_rows.last().row);
    while (m_rows.size() < conditions.size())
        addLine();
    for (qsizetype i = 0; i < conditions.size(); ++i) {
        Line& l = m_rows[i];
        l.connector->setCurrentText(conditions[i].connector);
        // The field goes before the operator: "similar to" can be chosen only once the field is
        // Thumbnail and the list has been refilled. A text that a combo box does not offer leaves
        // its selection as it was.
        l.field->setCurrentText(conditions[i].field);
        fitOperators(l);
        l.op->setCurrentText(conditions[i].op);
        l.value->setText(conditions[i].value);
    }
}

// Two conditions give "\tName\tcontains\tsea\rand\tNotes\tis\tblue": the first line starts with a
// tab because its connector is left empty, and the carriage return stands between lines, not after
// the last. An empty list gives an empty string.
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
    // The lines come back first: a Find is the person searching again, over what the lines say.
    clearClientFind();
    emit findRequested(queryText(conditions()), m_narrow->isChecked());
}

} // namespace velmora::host
