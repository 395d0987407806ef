#include "frmmain.h"

#include "automation/protocol.h"
#include "common/errorstyle.h"
#include "common/prologue.h"
#include "common/windowhelpers.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <vector>

namespace outline {

using namespace velmora;
using automation::Error;
using common::named;

namespace {

const QString kCaption = QStringLiteral("Outline Loader");
const QString kSelectCategory = QStringLiteral("Please select the category under which you want to import!");
const QString kDone = QStringLiteral("Import is done!");
const QString kInvalidFormat = QStringLiteral("Invalid file format!");
constexpr int kInvalidFormatError = 1000;
const QString kCrLf = QStringLiteral("\r\n");

// How long the import may keep the window from its messages, so that Close still reaches it.
constexpr qint64 kBreathMs = 25;

// The longest name one call to the host can carry: a call travels as one frame, and a name in it takes two bytes a
// character; the rest of the frame is kept for the call's header. A longer line is refused before its category
// is added, so that no category without a name is left behind.
constexpr qsizetype kLongestName = (qsizetype(automation::wire::kMaxFrameSize) - 64 * 1024) / 2;
// How much of a line the list shows: laying out a line of millions of characters would hold the window for
// many seconds and take gigabytes. The whole line is kept with its item.
constexpr qsizetype kShownCharacters = 1000;
constexpr int kWholeLineRole = Qt::UserRole;

// A category collection's first item, asked for with a 16-bit index as the selection is asked for.
common::Category firstOf(const common::Categories& collection)
{
    return common::Category(collection.dispatch()
            ? collection.dispatch()
                  ->get(automation::Member::id(automation::kDefaultDispId, QStringLiteral("Item")),
                      { automation::Variant(qint16(0)) })
                  .toObject()
            : automation::DispatchPtr());
}

QString errorLine(const Error& e)
{
    return e.description() + QStringLiteral(" (Error #") + QString::number(e.number()) + QLatin1Char(')');
}

} // namespace

frmMain::frmMain(const common::Services& services, QWidget* parent)
    : ToolDialog(services, { .whileBusy = common::WhileBusy::StopRun, .closeButtonStops = true }, parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kCaption);

    lblCategories = named(new QLabel(this), QStringLiteral("lblCategories"));
    lblCategories->setAlignment(Qt::AlignCenter);
    lblCategories->setFixedHeight(lblCategories->fontMetrics().height() + 6);
    opImportRoot
        = named(new QRadioButton(QStringLiteral("Import at &top level"), this), QStringLiteral("opImportRoot"));
    opImportCategory = named(
        new QRadioButton(QStringLiteral("Import under &selected category"), this), QStringLiteral("opImportCategory"));
    opImportRoot->setChecked(true);
    cmdStartImport = named(new QPushButton(QStringLiteral("Start &Import"), this), QStringLiteral("cmdStartImport"));
    cmdCancel = named(new QPushButton(QStringLiteral("&Close"), this), QStringLiteral("cmdCancel"));
    for (QPushButton* button : { cmdStartImport, cmdCancel })
        button->setAutoDefault(false);
    list = named(new QListWidget(this), QStringLiteral("list"));
    list->setSortingEnabled(false);
    // Tens of thousands of lines: one row height for all spares measuring each.
    list->setUniformItemSizes(true);
    list->setMinimumSize(320, 300);

    auto* left = new QVBoxLayout;
    left->addWidget(opImportRoot);
    left->addWidget(opImportCategory);
    left->addSpacing(12);
    left->addWidget(cmdStartImport);
    left->addWidget(lblCategories);
    left->addStretch();
    left->addWidget(cmdCancel);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addWidget(list, 1);
    lblCategories->setMinimumWidth(lblCategories->fontMetrics().horizontalAdvance(kDone) + 12);

    setTabOrder(opImportRoot, opImportCategory);
    setTabOrder(opImportCategory, cmdStartImport);
    setTabOrder(cmdStartImport, cmdCancel);
    setTabOrder(cmdCancel, list);

    connect(cmdStartImport, &QPushButton::clicked, this, &frmMain::cmdStartImport_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmMain::cmdCancel_Click);

    common::setFixedDialogBorder(this);
    common::centreOnScreen(this);
}

frmMain::~frmMain() = default;

void frmMain::cmdStartImport_Click()
{
    // Single steps that fail are passed over; a failed test takes the branch with its message.
    common::PassOverStyle style;
    common::PrologueOptions options;
    options.toolTitle = kCaption;
    options.owner = this;
    if (opImportCategory->isChecked()) {
        options.categories = common::CategoryRule::ExactlyOne;
        options.categoryMessage = kSelectCategory;
    }
    std::optional<common::HostSession> session
        = common::connectPrologue(m_services.connector, style, m_services.dialogs, options);
    if (!session) {
        cleanUp();
        return;
    }
    holdHost(*session);

    common::Category targetCategory;
    common::Categories targetCollection;
    if (opImportCategory->isChecked())
        style.step([&] { targetCategory = firstOf(m_catalog.selectedCategories()); });
    else if (opImportRoot->isChecked())
        style.step([&] { targetCollection = m_catalog.categories(); });

    platform::FileDialog dialog;
    dialog.mode = platform::FileDialog::Mode::Open;
    dialog.fileName = m_fileName;
    dialog.defaultExt = QStringLiteral("*.txt");
    dialog.filter = QStringLiteral("Text File (*.txt)|*.txt");
    dialog.flags = platform::FileDialog::FileMustExist | platform::FileDialog::PathMustExist
        | platform::FileDialog::HideReadOnly;
    dialog.owner = this;
    style.step([&] { m_fileName = m_services.dialogs.fileDialog(dialog); });

    m_services.cursor.setBusy(true);
    cmdStartImport->setEnabled(false);
    m_importRunning = true;
    m_inImport = true;

    if (m_fileName.isEmpty()) {
        cleanUp();
        return;
    }

    try {
        readInFile();
    } catch (const Error& e) {
        // Half an outline would make half a tree: nothing is imported from a file that could not be read whole.
        common::notify(m_services.dialogs,
            QStringLiteral("The outline %1 could not be read:").arg(m_fileName) + kCrLf + errorLine(e) + kCrLf + kCrLf
                + QStringLiteral("No line was imported."),
            platform::Icon::Stop, this);
        cleanUp();
        return;
    }
    m_nextLineIndex = 0;
    m_breath.start();

    try {
        if (opImportRoot->isChecked())
            addNextLineToCategory(targetCollection, 0);
        else
            addNextLineToCategory(
                common::Categories(targetCategory.getByName(QStringLiteral("SubCategories")).toObject()), 0);
        lblCategories->setText(kDone);
    } catch (const Error& e) {
        if (e.number() == kInvalidFormatError) {
            platform::MessageBox box;
            box.text = e.description();
            box.title = kCaption;
            box.owner = this;
            m_services.dialogs.messageBox(box);
        } else {
            // The categories made so far stay; the person learns where the import stopped and why.
            common::notify(m_services.dialogs,
                QStringLiteral("The import of %1 stopped at line %2 of %3:")
                        .arg(m_fileName)
                        .arg(m_nextLineIndex + 1)
                        .arg(list->count())
                    + kCrLf + errorLine(e) + kCrLf + kCrLf
                    + QStringLiteral("%1 of %2 %3 imported.")
                          .arg(m_nextLineIndex)
                          .arg(list->count() == 1 ? QStringLiteral("1 line")
                                                  : QStringLiteral("%1 lines").arg(list->count()))
                          .arg(m_nextLineIndex == 1 ? QStringLiteral("was") : QStringLiteral("were")),
                platform::Icon::Stop, this);
        }
    }
    cleanUp();
}

void frmMain::readInFile()
{
    list->clear();
    platform::TextFileReader reader = m_services.files.openTextFile(
        m_fileName, platform::TextFileReader::LineEnds::Any, platform::TextFileReader::CodePage::System);
    QStringList lines;
    try {
        while (std::optional<QString> line = reader.readLine())
            lines.append(*line);
    } catch (const Error&) {
        showLines(lines);
        throw;
    }
    reader.close();
    showLines(lines);
}

void frmMain::showLines(const QStringList& lines)
{
    // Shortened where a line is too long to show; such an item keeps its whole line for the import.
    QStringList shown = lines;
    QList<qsizetype> shortened;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown[i].size() <= kShownCharacters)
            continue;
        shown[i] = shown[i].left(kShownCharacters) + QChar(0x2026)
            + QStringLiteral(" (%1 characters)").arg(QLocale().toString(lines[i].size()));
        shortened << i;
    }
    list->addItems(shown);
    for (const qsizetype i : shortened)
        list->item(int(i))->setData(kWholeLineRole, lines[i]);
}

QString frmMain::lineAt(qint32 index) const
{
    const QListWidgetItem* item = list->item(index);
    const QVariant whole = item->data(kWholeLineRole);
    return whole.isValid() ? whole.toString() : item->text();
}

qint32 frmMain::GetIndent(QString& theLine)
{
    qint32 depth = 0;
    while (depth < theLine.size() && theLine.at(depth) == QLatin1Char('\t'))
        ++depth;
    theLine = theLine.right(theLine.size() - depth);
    return depth;
}

void frmMain::addNextLineToCategory(const common::Categories& actParentCategory, const qint32& theIndent)
{
    // Each level of the outline is one entry here rather than one call deeper: an outline may nest as deep as it
    // has lines, far deeper than the call stack goes. The rules are those of a level that calls itself for the
    // level below: a line of its depth is added to it, a shallower one ends it and is read again by the level
    // above, a deeper one opens a level under the category made last and is that level's first line.
    struct Level
    {
        common::Categories parent;
        qint32 indent;
        common::Category current;
    };
    std::vector<Level> levels;
    levels.push_back({ actParentCategory, theIndent, {} });
    while (!levels.empty()) {
        letTheWindowBreathe();
        if (!m_importRunning)
            return;
        if (m_nextLineIndex >= list->count())
            return;
        QString line = lineAt(m_nextLineIndex);
        const qint32 depth = GetIndent(line);
        Level& level = levels.back();
        if (depth == level.indent) {
            if (line.size() > kLongestName)
                throw Error(automation::err::InvalidProcedureCall,
                    QStringLiteral("line %1 is %2 characters long, longer than a category name can be (%3 "
                                   "characters); no category was added for it")
                        .arg(m_nextLineIndex + 1)
                        .arg(QLocale().toString(line.size()), QLocale().toString(kLongestName)));
            level.current = level.parent.add();
            level.current.setName(line);
            ++m_nextLineIndex;
        } else if (depth < level.indent) {
            levels.pop_back();
        } else {
            if (level.current.isNothing())
                throw Error(kInvalidFormatError, kInvalidFormat, QStringLiteral("Velmora"));
            common::Categories below = level.current.subCategories();
            levels.push_back({ std::move(below), depth, {} });
        }
    }
}

void frmMain::letTheWindowBreathe()
{
    // The window handles its messages now and then, so that the label repaints and Close can set the stop
    // request that the import looks at before each line. Not at every line: that would cost more than a line.
    if (m_breath.elapsed() < kBreathMs)
        return;
    QCoreApplication::processEvents();
    m_breath.start();
}

void frmMain::cleanUp()
{
    m_services.cursor.setBusy(false);
    cmdStartImport->setEnabled(true);
    m_importRunning = false;
    m_inImport = false;
    releaseHost();
}

void frmMain::cmdCancel_Click()
{
    closeClicked();
}

} // namespace outline
