#include "qtdialogs.h"

#include "arrowwhileasking.h"
#include "automation/error.h"
#include "drivemap.h"
#include "pathinput.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QStandardItemModel>
#include <QTreeView>
#include <QUrl>

#include <algorithm>
#include <functional>

namespace velmora::platform {

namespace {

// A box without a Cancel button and with more than one button (Abort/Retry/Ignore, Yes/No) cannot be closed
// without an answer, as the system's cannot: Qt would otherwise let Escape click Abort or No.
class AnswerRequiredBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

    void requireAnswer()
    {
        m_answerRequired = true;
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (m_answerRequired && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override
    {
        if (m_answerRequired) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }

private:
    bool m_answerRequired = false;
};

QMessageBox::Icon qtIcon(Icon icon)
{
    switch (icon) {
    case Icon::Stop:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::Exclamation:
        return QMessageBox::Warning;
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton qtButton(Answer answer)
{
    switch (answer) {
    case Answer::OK:
        return QMessageBox::Ok;
    case Answer::Cancel:
        return QMessageBox::Cancel;
    case Answer::Abort:
        return QMessageBox::Abort;
    case Answer::Retry:
        return QMessageBox::Retry;
    case Answer::Ignore:
        return QMessageBox::Ignore;
    case Answer::Yes:
        return QMessageBox::Yes;
    case Answer::No:
        return QMessageBox::No;
    case Answer::None:
        break;
    }
    return QMessageBox::NoButton;
}

Answer answerOf(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Ok:
        return Answer::OK;
    case QMessageBox::Cancel:
        return Answer::Cancel;
    case QMessageBox::Abort:
        return Answer::Abort;
    case QMessageBox::Retry:
        return Answer::Retry;
    case QMessageBox::Ignore:
        return Answer::Ignore;
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::None;
    }
}

// Texts are built with carriage returns and line feeds in the classic pairs, and the error report even writes
// them the wrong way round; a Qt label wants one '\n' per line break.
QString displayText(const QString& text)
{
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    out.replace(u'\r', u'\n');
    return out;
}

// Buttons a person reaches from the keyboard, as the system's boxes have them.
QString buttonCaption(Answer answer)
{
    switch (answer) {
    case Answer::Abort:
        return QStringLiteral("&Abort");
    case Answer::Retry:
        return QStringLiteral("&Retry");
    case Answer::Ignore:
        return QStringLiteral("&Ignore");
    case Answer::Yes:
        return QStringLiteral("&Yes");
    case Answer::No:
        return QStringLiteral("&No");
    default:
        return {};
    }
}

// Where a Windows or native path begins in a line: a drive letter with its separator, a share, or a '/' that
// starts a word.
qsizetype pathStart(const QString& line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        const bool wordStart = i == 0 || line.at(i - 1).isSpace() || line.at(i - 1) == u'\'' || line.at(i - 1) == u'"';
        if (!wordStart)
            continue;
        if (i + 2 < line.size() && line.at(i).isLetter() && line.at(i + 1) == u':'
            && (line.at(i + 2) == u'\\' || line.at(i + 2) == u'/'))
            return i;
        if (line.mid(i, 2) == QLatin1String("\\\\")
            || (line.at(i) == u'/' && i + 1 < line.size() && line.at(i + 1) != u' '))
            return i;
    }
    return -1;
}

} // namespace

QString layoutMessageText(const QString& text)
{
    QStringList out;
    for (const QString& line : displayText(text).split(u'\n')) {
        // The tools' messages end a line with the path they name, after a colon ("Could not move file: D:\\a.tif");
        // the prose before it gets a line of its own, so the box never wraps inside the path.
        const qsizetype start = pathStart(line);
        if (start > 0 && line.left(start).trimmed().endsWith(u':')) {
            out.append(line.left(start).trimmed());
            out.append(line.mid(start));
        } else {
            out.append(line);
        }
    }
    return out.join(u'\n');
}

namespace {

QString windowTitle(const QString& title)
{
    return title.isEmpty() ? QGuiApplication::applicationDisplayName() : title;
}

QStringList patternList(const QString& patterns)
{
    QStringList out;
    for (const QString& piece : QString(patterns).replace(u';', u' ').split(u' ', Qt::SkipEmptyParts))
        out.append(piece == QLatin1String("*.*") ? QStringLiteral("*") : piece);
    return out;
}

bool looksLikePath(const QString& text)
{
    return text.contains(u'\\') || text.contains(u'/') || (text.size() >= 2 && text.at(1) == u':');
}

// The widest a message box lets itself grow, as Qt's box computes it: the whole screen when it is at most 1024
// pixels wide, else 480 pixels less than the screen and never more than 1000. Text wider than that is cut off.
int messageBoxHardLimit(const QScreen* screen)
{
    const int width = screen ? screen->availableGeometry().width() : 1024;
    return width <= 1024 ? width : std::min(width - 480, 1000);
}

// Lets a line break wherever it is too wide: after each separator of a path, and, inside a piece that still does
// not fit (a long word, a name without separators), wherever the room ends.
QString breakableLine(const QString& line, const QFontMetrics& metrics, int room)
{
    QString withSeparators = line;
    withSeparators.replace(u'\\', QStringLiteral("\\\u200B"));
    withSeparators.replace(u'/', QStringLiteral("/\u200B"));
    QString out;
    QString piece;
    const auto flush = [&] {
        if (metrics.horizontalAdvance(piece) <= room) {
            out += piece;
        } else {
            QString part;
            for (const QChar c : piece) {
                if (!part.isEmpty() && metrics.horizontalAdvance(part + c) > room) {
                    out += part + QChar(0x200B);
                    part.clear();
                }
                part += c;
            }
            out += part;
        }
        piece.clear();
    };
    for (const QChar c : withSeparators) {
        piece += c;
        if (c.isSpace() || c == QChar(0x200B))
            flush();
    }
    flush();
    return out;
}

// The breaks breakableLine lets a long line take are zero-width spaces. The box's text can be selected and copied,
// and what a person copies must be the text as written (a path pasted where paths are typed would otherwise name
// another file): while the box is up, a copy of a piece of its text loses the breaks the box put in. A text that
// held such spaces of its own is left as it is, since the two cannot be told apart.
class PlainCopies
{
public:
    PlainCopies(const QString& written, const QString& shown)
    {
        if (written.contains(kBreak) || !shown.contains(kBreak))
            return;
        QClipboard* clipboard = QGuiApplication::clipboard();
        m_connection
            = QObject::connect(clipboard, &QClipboard::changed, clipboard, [clipboard, shown](QClipboard::Mode mode) {
                  const QString copied = clipboard->text(mode);
                  if (copied.contains(kBreak) && shown.contains(copied))
                      clipboard->setText(QString(copied).remove(kBreak), mode);
              });
    }
    ~PlainCopies() { QObject::disconnect(m_connection); }
    PlainCopies(const PlainCopies&) = delete;
    PlainCopies& operator=(const PlainCopies&) = delete;

private:
    static constexpr QChar kBreak { 0x200B };
    QMetaObject::Connection m_connection;
};

// A box is as wide as its longest line (a path, mostly) needs, up to most of the screen and never beyond what the
// box itself allows; only a line wider than that wraps, and then at its separators.
void fitLongestLine(QMessageBox& box, QString& text)
{
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label || !box.layout())
        return;
    const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    // What the box needs beside the label (margins, the icon and its spacing), found with a label wider than
    // anything else in it.
    constexpr int kProbe = 4000;
    label->setMinimumWidth(kProbe);
    box.layout()->invalidate();
    const int besideLabel = std::max(0, box.layout()->totalMinimumSize().width() - kProbe);
    const int screenShare = screen ? screen->availableGeometry().width() * 3 / 4 : 960;
    const int limit = std::max(100, std::min(screenShare, messageBoxHardLimit(screen)) - besideLabel - 2);
    const QFontMetrics metrics(label->font());
    int widest = 0;
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        const int width = metrics.horizontalAdvance(line);
        if (width > limit)
            line = breakableLine(line, metrics, limit);
        widest = std::max(widest, std::min(width, limit));
    }
    text = lines.join(u'\n');
    label->setMinimumWidth(widest + 2);
    box.layout()->invalidate();
}

// Qt's sidebar names a place after its folder; the tools' people know the place by its drive or share. The
// sidebar's model keeps the url of each row, so the row is found by it and renamed, again whenever the sidebar
// renames it back (it does so each time the folder's entry in the file system model changes).
void nameSidebarPlaces(QFileDialog& dialog, const QHash<QUrl, QString>& names)
{
    auto* sidebar = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    auto* model = sidebar ? qobject_cast<QStandardItemModel*>(sidebar->model()) : nullptr;
    if (!model)
        return;
    auto rename = [model, names] {
        constexpr int kUrlRole = Qt::UserRole + 1;
        for (int row = 0; row < model->rowCount(); ++row) {
            QStandardItem* item = model->item(row);
            const QUrl url = item->data(kUrlRole).toUrl();
            const QString name = names.value(url);
            if (name.isEmpty() || item->text() == name)
                continue;
            item->setText(name);
            item->setToolTip(QStringLiteral("%1 (%2)").arg(name, url.toLocalFile()));
        }
    };
    rename();
    QObject::connect(model, &QAbstractItemModel::dataChanged, &dialog, rename);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &dialog, rename);
}

// The detail view's columns share the room, the name getting the most, so none is clipped.
void widenColumns(QFileDialog& dialog)
{
    auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!details)
        return;
    QHeaderView* header = details->header();
    const int room = std::max(details->viewport()->width(), dialog.width() * 3 / 4);
    header->resizeSection(0, room / 2);
    for (int column = 1; column < header->count(); ++column)
        header->resizeSection(column, room / 2 / std::max(1, header->count() - 1));
}

// Qt's dialog, taking a Windows path typed into its name field as the tools write paths ("C:\Copies\Harbor.png",
// "\\\\nas\\art"): the drive map places it, a folder opens, a file is chosen. Text on a drive the map does not
// have is refused with the map's message, and the dialog stays open.
class MappedFileDialog : public QFileDialog
{
public:
    MappedFileDialog(QWidget* owner, const DriveMap& drives, std::function<void(const QString&)> refuse)
        : QFileDialog(owner)
        , m_drives(drives)
        , m_refuse(std::move(refuse))
    {
    }

    // Qt's dialog greys Open whenever the name field names nothing it can see (at each key, and again as the
    // folder's listing comes in); Windows text is for accept() to place, so Open stays usable for it.
    void allowWindowsText()
    {
        m_edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!m_edit || !buttons)
            return;
        for (QAbstractButton* button : buttons->buttons()) {
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
                m_open = button;
                button->installEventFilter(this);
            }
        }
        connect(m_edit, &QLineEdit::textChanged, this, [this] { keepOpenUsable(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_open && event->type() == QEvent::EnabledChange)
            keepOpenUsable();
        return QFileDialog::eventFilter(watched, event);
    }

    void accept() override
    {
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString typed = edit ? edit->text().trimmed() : QString();
        if (edit && looksLikeWindowsPath(typed)) {
            QString native;
            try {
                native = m_drives.toNative(typed);
            } catch (const automation::Error& e) {
                m_refuse(e.description());
                return;
            }
            // An absolute path in the name field is that file, wherever the dialog stands; a folder opens.
            edit->setText(native);
            if (QFileInfo(native).isDir() && fileMode() != QFileDialog::Directory) {
                QFileDialog::accept();
                // The name field's completion selected the folder in the view it left; that selection would
                // come back with the next file chosen.
                for (QAbstractItemView* view : findChildren<QAbstractItemView*>())
                    if (view->selectionModel())
                        view->selectionModel()->clearSelection();
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    void keepOpenUsable()
    {
        if (m_open && m_edit && !m_open->isEnabled() && looksLikeWindowsPath(m_edit->text().trimmed()))
            m_open->setEnabled(true);
    }

    const DriveMap& m_drives;
    std::function<void(const QString&)> m_refuse;
    QPointer<QLineEdit> m_edit;
    QPointer<QAbstractButton> m_open;
};

QString lastPiece(const QString& text)
{
    const qsizetype cut = std::max(text.lastIndexOf(u'\\'), text.lastIndexOf(u'/'));
    return cut < 0 ? text : text.mid(cut + 1);
}

} // namespace

QStringList qtNameFilters(const QString& filter)
{
    QStringList out;
    const QStringList parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts.at(i).trimmed();
        const QStringList patterns = patternList(parts.at(i + 1));
        if (patterns.isEmpty())
            continue;
        // A description that already ends with its own pattern list, "Text File (*.txt)", keeps its wording and
        // gets the list in the form Qt reads.
        if (description.endsWith(u')')) {
            const qsizetype open = description.lastIndexOf(u'(');
            if (open >= 0) {
                const QStringList shown = patternList(description.mid(open + 1, description.size() - open - 2));
                if (QSet<QString>(shown.begin(), shown.end()) == QSet<QString>(patterns.begin(), patterns.end()))
                    description = description.left(open).trimmed();
            }
        }
        const QString list = QLatin1Char('(') + patterns.join(u' ') + QLatin1Char(')');
        out.append(description.isEmpty() ? list : description + u' ' + list);
    }
    return out;
}

QString qtDefaultSuffix(const QString& defaultExt)
{
    QString suffix = defaultExt.trimmed();
    if (suffix.startsWith(u'*'))
        suffix.remove(0, 1);
    if (suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    if (suffix.contains(u'*') || suffix.contains(u'?'))
        return {};
    return suffix;
}

QList<QUrl> dialogPlaces(const DriveMap& drives, QHash<QUrl, QString>* names)
{
    // What lies under a mapping is what the tools can name, so the mapped drives and shares come first, each
    // called by the name the tools give it ("C:", "\\\\nas\\pics"); then the person's home, where the desktop
    // keeps their own files.
    QList<QUrl> places;
    for (const DriveMap::Mapping& mapping : drives.mappings()) {
        const QUrl url = QUrl::fromLocalFile(mapping.directory);
        if (QFileInfo(mapping.directory).isDir() && !places.contains(url)) {
            places.append(url);
            if (names)
                names->insert(url, mapping.root);
        }
    }
    const QUrl home = QUrl::fromLocalFile(QDir::homePath());
    if (QFileInfo(QDir::homePath()).isDir() && !places.contains(home))
        places.append(home);
    return places;
}

QtDialogs::QtDialogs(const DriveMap& drives)
    : m_drives(drives)
{
}

Answer QtDialogs::messageBox(const MessageBox& box)
{
    AnswerRequiredBox shown(box.owner);
    shown.setWindowTitle(windowTitle(box.title));
    shown.setTextFormat(Qt::PlainText);
    QString text = layoutMessageText(box.text);
    shown.setText(text);
    shown.setIcon(qtIcon(box.icon));
    const QString written = text;
    fitLongestLine(shown, text);
    shown.setText(text);
    const PlainCopies plainCopies(written, text);

    const QList<Answer> answers = buttonAnswers(box.buttons);
    QMessageBox::StandardButtons buttons;
    for (Answer answer : answers)
        buttons |= qtButton(answer);
    shown.setStandardButtons(buttons);
    for (Answer answer : answers)
        if (const QString caption = buttonCaption(answer); !caption.isEmpty())
            shown.button(qtButton(answer))->setText(caption);
    // A default beyond the last button falls back to the first, as the system does.
    const Answer defaultAnswer = answers.value(box.defaultButton, answers.first());
    shown.setDefaultButton(qtButton(defaultAnswer));
    if (!answers.contains(Answer::Cancel) && answers.size() > 1)
        shown.requireAnswer();

    const ArrowWhileAsking arrow;
    shown.exec();
    const Answer answer = answerOf(shown.standardButton(shown.clickedButton()));
    return answer == Answer::None ? decliningAnswer(box.buttons) : answer;
}

QString QtDialogs::inputBox(const InputBox& box)
{
    QInputDialog shown(box.owner);
    shown.setWindowTitle(windowTitle(box.title));
    shown.setInputMode(QInputDialog::TextInput);
    shown.setLabelText(displayText(box.prompt));
    if (auto* label = shown.findChild<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    shown.setTextValue(box.defaultText);

    const ArrowWhileAsking arrow;
    return shown.exec() == QDialog::Accepted ? shown.textValue() : QString();
}

void QtDialogs::prepare(QFileDialog& target, const FileDialog& dialog) const
{
    // The dialog writes what it remembers when it goes; a dialog made elsewhere and set up here writes there too.
    m_settings.use();
    const int flags = dialog.flags;
    const bool save = dialog.mode == FileDialog::Mode::Save;

    // Qt's own dialog everywhere: it can show the mapped drives by their names, it keeps nothing of the run
    // (see the constructor), and it behaves the same on every desktop and under test.
    QFileDialog::Options options = QFileDialog::DontUseNativeDialog;
    // The system dialog asks before replacing only when told to; Qt's asks unless told not to.
    if (save && !(flags & FileDialog::OverwritePrompt))
        options |= QFileDialog::DontConfirmOverwrite;
    target.setOptions(options);
    target.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);

    if (dialog.mode == FileDialog::Mode::Folder)
        target.setOption(QFileDialog::ShowDirsOnly);

    // Asking before creating a missing file means the file need not exist; a save dialog picks one file.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    if (!save && (flags & FileDialog::AllowMultiSelect))
        mode = QFileDialog::ExistingFiles;
    else if ((flags & FileDialog::FileMustExist) && !(flags & FileDialog::CreatePrompt))
        mode = QFileDialog::ExistingFile;
    if (dialog.mode == FileDialog::Mode::Folder)
        mode = QFileDialog::Directory;
    target.setFileMode(mode);

    if (!dialog.title.isEmpty())
        target.setWindowTitle(dialog.title);

    const QStringList filters = qtNameFilters(dialog.filter);
    if (!filters.isEmpty()) {
        target.setNameFilters(filters);
        target.selectNameFilter(filters.value(dialog.filterIndex - 1, filters.first()));
    }
    target.setDefaultSuffix(qtDefaultSuffix(dialog.defaultExt));

    // Where the dialog opens: the initial folder, overridden by the folder of a full path in the file name. Text
    // that names no mapped place (an asset on a drive that is gone) must not keep the dialog from opening: the
    // bare file name is still proposed.
    auto nativeOf = [this, &dialog](const QString& windowsPath) -> QString {
        if (dialog.nativePaths)
            return QFileInfo(windowsPath).absoluteFilePath();
        try {
            return m_drives.toNative(windowsPath);
        } catch (const automation::Error&) {
            return {};
        }
    };
    auto isMapped = [this, &dialog](const QString& native) {
        if (dialog.nativePaths)
            return true;
        try {
            m_drives.toWindows(native);
            return true;
        } catch (const automation::Error&) {
            return false;
        }
    };
    QString folder;
    QString name;
    if (!dialog.initDir.isEmpty()) {
        // A folder that is gone (the files a tool looks for may have moved with it) opens its nearest parent.
        QString native = nativeOf(dialog.initDir);
        while (!native.isEmpty() && !QFileInfo(native).isDir() && QFileInfo(native).absolutePath() != native)
            native = QFileInfo(native).absolutePath();
        if (QFileInfo(native).isDir() && isMapped(native))
            folder = native;
    }
    if (!dialog.fileName.isEmpty()) {
        if (!looksLikePath(dialog.fileName)) {
            name = dialog.fileName;
        } else if (const QString native = nativeOf(dialog.fileName); native.isEmpty()) {
            name = lastPiece(dialog.fileName);
        } else if (const QFileInfo info(native); info.isDir()) {
            folder = native;
        } else {
            if (info.dir().exists())
                folder = info.absolutePath();
            name = info.fileName();
        }
    }
    if (!folder.isEmpty())
        target.setDirectory(folder);
    if (!name.isEmpty())
        target.selectFile(name);

    QHash<QUrl, QString> names;
    target.setSidebarUrls(dialogPlaces(m_drives, &names));
    nameSidebarPlaces(target, names);

    // Roomy enough that the name, size, type and date columns are not clipped, and never off the screen.
    QSize size(960, 600);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    target.resize(size);
    widenColumns(target);
}

QString QtDialogs::fileDialog(const FileDialog& dialog)
{
    // Before the dialog is made: it reads what it remembers as it is made.
    m_settings.use();
    MappedFileDialog shown(dialog.owner, m_drives, [&](const QString& problem) {
        MessageBox box;
        box.text = problem;
        box.title = dialog.title;
        box.icon = Icon::Exclamation;
        box.owner = dialog.owner;
        messageBox(box);
    });
    prepare(shown, dialog);
    shown.allowWindowsText();

    const ArrowWhileAsking arrow;
    for (;;) {
        if (shown.exec() != QDialog::Accepted || shown.selectedFiles().isEmpty()) {
            if (dialog.cancelError)
                throwDialogCancelled();
            return {};
        }
        const QString chosen = acceptChoice(shown, shown.selectedFiles(), dialog);
        if (!chosen.isEmpty())
            return chosen;
    }
}

QString QtDialogs::acceptChoice(const QFileDialog& shown, const QStringList& chosen, const FileDialog& dialog)
{
    const int flags = dialog.flags;
    auto ask = [&](const QString& text, Buttons buttons) {
        MessageBox box;
        box.text = text;
        box.title = shown.windowTitle();
        box.icon = Icon::Exclamation;
        box.buttons = buttons;
        box.owner = dialog.owner;
        return messageBox(box);
    };
    auto refuse = [&](const QString& text) {
        ask(text, Buttons::OK);
        return QString();
    };

    QStringList windows;
    for (const QString& native : chosen) {
        const QFileInfo info(native);
        if (dialog.nativePaths) {
            windows.append(native);
        } else {
            try {
                windows.append(m_drives.toWindows(native));
            } catch (const automation::Error&) {
                return refuse(outsideDriveMapText(m_drives, QDir::toNativeSeparators(native))
                    + QStringLiteral("\nPlease choose one on a mapped drive or share."));
            }
        }
        const QString named = QDir::toNativeSeparators(native);
        if ((flags & FileDialog::PathMustExist) && !info.dir().exists())
            return refuse(
                QStringLiteral("%1\nThe folder does not exist.\nPlease check the folder and try again.").arg(named));
        if (!info.exists()) {
            if (flags & FileDialog::CreatePrompt) {
                if (ask(QStringLiteral("%1\nThis file does not exist.\nDo you want to create it?").arg(named),
                        Buttons::YesNo)
                    != Answer::Yes)
                    return {};
            } else if (flags & FileDialog::FileMustExist) {
                // Qt's own dialog refuses this already; a platform's native one may not.
                return refuse(
                    QStringLiteral("%1\nFile not found.\nPlease check the file name and try again.").arg(named));
            }
            continue;
        }
        // Read-only is the missing owner write bit, as everywhere in the files service; access() would say
        // writable to root.
        if ((flags & FileDialog::NoReadOnlyReturn) && !(info.permissions() & QFileDevice::WriteOwner))
            return refuse(QStringLiteral("%1\nThis file is read-only.\nPlease choose another file.").arg(named));
        // Qt asks before replacing only in a dialog that may name a new file.
        if (dialog.mode == FileDialog::Mode::Save && (flags & FileDialog::OverwritePrompt)
            && shown.fileMode() == QFileDialog::ExistingFile
            && ask(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(named), Buttons::YesNo)
                != Answer::Yes)
            return {};
    }

    if (windows.size() == 1)
        return windows.first();
    const QString folder = QFileInfo(chosen.first()).absolutePath();
    QStringList parts { dialog.nativePaths ? folder : m_drives.toWindows(folder) };
    for (const QString& native : chosen)
        parts.append(QFileInfo(native).fileName());
    return parts.join(QChar(u'\0'));
}

} // namespace velmora::platform
