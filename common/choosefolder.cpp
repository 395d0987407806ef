#include "choosefolder.h"

#include "automation/error.h"
#include "common/errorstyle.h"
#include "platform/dialogs.h"
#include "platform/files.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace velmora::common {

using automation::Error;
using platform::DriveMap;
namespace attr = platform::attr;
namespace err = automation::err;

namespace {

constexpr int IndentPerLevel = 12;

// Indents each entry by its depth below the root, as the classic folder list does.
class IndentDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem shifted = option;
        shifted.rect.setLeft(option.rect.left() + indent(index));
        QStyledItemDelegate::paint(painter, shifted, index);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.rwidth() += indent(index);
        return size;
    }

private:
    static int indent(const QModelIndex& index) { return index.data(FolderList::DepthRole).toInt() * IndentPerLevel; }
};

// The Windows text of a located folder under the root it was named by: the on-disk spelling of each name, "." and
// ".." folded, and the root alone with its closing separator. Built from the mapping the text named rather than by
// toWindows, which would move a folder that two mappings hold onto the deeper one and so onto another drive.
QString windowsText(const DriveMap& map, const DriveMap::Location& location)
{
    for (const DriveMap::Mapping& mapping : map.mappings()) {
        if (mapping.root != location.root)
            continue;
        const qsizetype skip = mapping.directory == QLatin1String("/") ? 1 : mapping.directory.size() + 1;
        QString rest = location.nativePath.mid(skip);
        return mapping.root + u'\\' + rest.replace(u'/', u'\\');
    }
    throw Error(
        err::PathNotFound, QStringLiteral("Path not found: %1 is not a mapped drive or share").arg(location.root));
}

// "C:" for a folder on a drive, empty for one on a share.
QString driveOf(const QString& path)
{
    return path.size() >= 2 && path.at(1) == u':' ? path.left(2).toUpper() : QString();
}

} // namespace

FolderList::FolderList(const platform::Files& files, QWidget* parent)
    : QListWidget(parent)
    , m_files(files)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new IndentDelegate(this));
    // Double-click only: Enter belongs to the window's default button, and opening on it would turn a merely
    // highlighted folder into the choice.
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { openEntry(row(item)); });
}

void FolderList::setPath(const QString& path)
{
    const DriveMap::Location location = m_files.driveMap().locate(path);
    quint32 attributes = 0;
    try {
        attributes = m_files.attributes(path);
    } catch (const Error& e) {
        if (e.number() != err::FileNotFound)
            throw;
    }
    if (!(attributes & attr::Directory))
        throw Error(err::PathNotFound, QStringLiteral("Path not found: %1 is not a folder").arg(path));

    const QString text = windowsText(m_files.driveMap(), location);
    const qsizetype rootLength = location.root.size() + 1;
    const QString root = text.left(rootLength);
    const QStringList names = text.mid(rootLength).split(u'\\', Qt::SkipEmptyParts);
    const QString open = names.isEmpty() ? root : text;

    // Everything is read before the list changes, so that a folder that cannot be listed leaves the list whole.
    const QString prefix = names.isEmpty() ? root : open + u'\\';
    QStringList subfolders;
    for (const platform::FileEntry& entry : m_files.find(prefix + u'*', attr::Directory)) {
        if ((entry.attributes & attr::Directory) && entry.name != QLatin1String(".")
            && entry.name != QLatin1String(".."))
            subfolders.append(entry.name);
    }

    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    auto add = [this](const QIcon& icon, const QString& shown, const QString& full, int depth) {
        auto* item = new QListWidgetItem(icon, shown, this);
        item->setData(PathRole, full);
        item->setData(DepthRole, depth);
        item->setToolTip(full);
    };

    clear();
    const QString rootShown = driveOf(root).isEmpty() ? root : root.left(2).toLower() + u'\\';
    add(style()->standardIcon(QStyle::SP_DriveHDIcon), rootShown, root, 0);
    QString walked = root;
    for (qsizetype i = 0; i < names.size(); ++i) {
        walked = i == 0 ? root + names.at(i) : walked + u'\\' + names.at(i);
        add(openIcon, names.at(i), walked, static_cast<int>(i + 1));
    }
    m_openIndex = count() - 1;
    for (const QString& name : subfolders)
        add(closedIcon, name, prefix + name, static_cast<int>(names.size() + 1));
    setCurrentRow(m_openIndex);

    const bool changed = open != m_path;
    m_path = open;
    if (changed)
        emit pathChanged(m_path);
}

QString FolderList::entryPath(int index) const
{
    const QListWidgetItem* entry = item(index);
    return entry ? entry->data(PathRole).toString() : QString();
}

bool FolderList::openEntry(int index)
{
    if (index < 0 || index >= count())
        return false;
    const QString target = entryPath(index);
    try {
        setPath(target);
        return true;
    } catch (const Error& e) {
        emit openFailed(target, e.description());
        return false;
    }
}

ChooseFolder::ChooseFolder(const platform::Files& files, platform::Dialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_files(files)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("ChooseFolder"));
    setWindowTitle(QStringLiteral("Choose Folder"));

    Drive1 = new QComboBox(this);
    Drive1->setObjectName(QStringLiteral("Drive1"));
    Dir1 = new FolderList(files, this);
    Dir1->setObjectName(QStringLiteral("Dir1"));
    Dir1->setMinimumSize(240, 220);

    auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    btnChoose = button("btnChoose", "C&hoose");
    btnOpen = button("btnOpen", "&Open");
    btnNewFolder = button("btnNewFolder", "&New Folder");
    btnCancel = button("btnCancel", "Cancel");
    btnChoose->setDefault(true);

    auto* lists = new QVBoxLayout;
    lists->addWidget(Drive1);
    lists->addWidget(Dir1, 1);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : { btnChoose, btnOpen, btnNewFolder, btnCancel })
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(lists, 1);
    layout->addLayout(buttons);
    // A fixed dialog border: the window keeps the size its contents ask for.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(Drive1, &QComboBox::currentIndexChanged, this, &ChooseFolder::Drive1_Change);
    connect(Dir1, &FolderList::pathChanged, this, &ChooseFolder::folderOpened);
    connect(Dir1, &FolderList::openFailed, this, &ChooseFolder::showOpenFailure);
    connect(btnChoose, &QPushButton::clicked, this, &ChooseFolder::btnChoose_Click);
    connect(btnOpen, &QPushButton::clicked, this, &ChooseFolder::btnOpen_Click);
    connect(btnNewFolder, &QPushButton::clicked, this, &ChooseFolder::btnNewFolder_Click);
    connect(btnCancel, &QPushButton::clicked, this, &ChooseFolder::btnCancel_Click);

    Form_Load();
}

QString ChooseFolder::currentFolder() const
{
    return Dir1->path();
}

QString ChooseFolder::currentDrive() const
{
    return m_drive;
}

void ChooseFolder::reject()
{
    btnCancel_Click();
}

void ChooseFolder::keyPressEvent(QKeyEvent* event)
{
    // QDialog would reject on Esc; here Esc is New Folder's key and the window stays.
    if (event->matches(QKeySequence::Cancel)) {
        btnNewFolder->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ChooseFolder::Form_Load()
{
    m_Cancel = false;
    const QStringList drives = m_files.drives();
    {
        const QSignalBlocker quiet(Drive1);
        const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
        for (const QString& drive : drives)
            Drive1->addItem(icon, drive.toLower(), drive);
        Drive1->setCurrentIndex(-1);
    }

    QStringList start;
    try {
        const QString here = m_files.currentFolder();
        if (!driveOf(here).isEmpty())
            start.append(here);
    } catch (const Error&) {
        // The process runs in a folder outside every mapped drive: start on the first drive instead.
    }
    for (const QString& drive : drives)
        start.append(drive + u'\\');
    // Nothing to choose from while no drive could be read at all; Cancel still leaves. The first folder opened
    // enables the rest.
    for (QPushButton* b : { btnChoose, btnOpen, btnNewFolder })
        b->setEnabled(false);
    openFirst(start);
}

void ChooseFolder::Drive1_Change(int index)
{
    const QString drive = Drive1->itemData(index).toString();
    if (drive.isEmpty() || drive == m_drive)
        return;
    QStringList targets;
    if (const auto last = m_folderOfDrive.constFind(drive); last != m_folderOfDrive.constEnd())
        targets.append(*last);
    targets.append(drive + u'\\');
    if (openFirst(targets))
        return;
    notify(m_dialogs, QStringLiteral("Drive %1 is not ready.").arg(drive), platform::Icon::Exclamation, this);
    showDrive(m_drive);
}

void ChooseFolder::btnChoose_Click()
{
    m_Cancel = false;
    QDialog::done(Accepted);
}

void ChooseFolder::btnOpen_Click()
{
    Dir1->openEntry(Dir1->highlightedIndex());
}

void ChooseFolder::btnNewFolder_Click()
{
    platform::InputBox ask;
    ask.prompt = QStringLiteral("Please specify folder name :");
    ask.title = kMessageTitle;
    ask.owner = this;
    const QString name = m_dialogs.inputBox(ask);
    if (name.isEmpty())
        return;

    const QString here = Dir1->path();
    const QString created = here.endsWith(u'\\') ? here + name : here + u'\\' + name;
    try {
        m_files.createFolder(created);
    } catch (const Error&) {
        notify(
            m_dialogs, QStringLiteral("An error occures while creating the new folder !"), platform::Icon::Stop, this);
    }
    // Also after a failure: a folder of that name that was there already is opened, as if just made.
    try {
        Dir1->setPath(created);
    } catch (const Error&) {
    }
}

void ChooseFolder::btnCancel_Click()
{
    m_Cancel = true;
    QDialog::done(Rejected);
}

void ChooseFolder::folderOpened(const QString& path)
{
    for (QPushButton* b : { btnChoose, btnOpen, btnNewFolder })
        b->setEnabled(true);
    const QString drive = driveOf(path);
    if (drive.isEmpty())
        return;
    m_folderOfDrive.insert(drive, path);
    if (drive != m_drive)
        showDrive(drive);
}

void ChooseFolder::showOpenFailure(const QString& path, const QString& reason)
{
    notify(
        m_dialogs, QStringLiteral("The folder %1 cannot be opened: %2").arg(path, reason), platform::Icon::Stop, this);
}

void ChooseFolder::showDrive(const QString& drive)
{
    const QSignalBlocker quiet(Drive1);
    Drive1->setCurrentIndex(Drive1->findData(drive));
    m_drive = drive;
}

bool ChooseFolder::openFirst(const QStringList& paths)
{
    for (const QString& path : paths) {
        try {
            Dir1->setPath(path);
            return true;
        } catch (const Error&) {
        }
    }
    return false;
}

} // namespace velmora::common
