#pragma once

#include <QDialog>
#include <QHash>
#include <QListWidget>
#include <QString>

class QComboBox;
class QKeyEvent;
class QPushButton;

namespace velmora::platform {
class Dialogs;
class Files;
} // namespace velmora::platform

namespace velmora::common {

// A folder list as the classic directory list box shows one: the ancestors of the open folder from the drive's
// root down, the open folder itself, then its subfolders by name (hidden and system folders are left out, as
// Explorer leaves them out). Each entry's data is its full path; it shows only its own name, indented by depth,
// the root as "c:\". A click highlights an entry, a double-click opens it.
class FolderList : public QListWidget
{
    Q_OBJECT

public:
    static constexpr int PathRole = Qt::UserRole;
    static constexpr int DepthRole = Qt::UserRole + 1;

    explicit FolderList(const platform::Files& files, QWidget* parent = nullptr);

    // The open folder: "C:\" for a drive's root, every other folder without a closing separator. Empty until a
    // folder was opened.
    QString path() const { return m_path; }
    // Opens a folder, written in any letter case and with or without a closing separator; the list then holds its
    // on-disk spelling. Raises automation::Error (76 when the path is no folder; the listing's own error when
    // its subfolders cannot be read) and then leaves the list exactly as it was.
    void setPath(const QString& path);

    QString entryPath(int index) const;
    // The row of the open folder, which the list highlights each time it opens one.
    int openIndex() const { return m_openIndex; }
    int highlightedIndex() const { return currentRow(); }
    void highlight(int index) { setCurrentRow(index); }
    // Opens the entry at index. False when there is no such entry or it cannot be opened; openFailed then says
    // why and the list stays where it was.
    bool openEntry(int index);

signals:
    void pathChanged(const QString& path);
    void openFailed(const QString& path, const QString& reason);

private:
    const platform::Files& m_files;
    QString m_path;
    int m_openIndex = -1;
};

// The modal folder chooser. A caller builds it (that is its load: m_Cancel false, the drive list on the process's
// current drive, the folder list on the process's current folder), may replace the caption with setWindowTitle,
// runs exec(), and then reads m_Cancel and currentFolder(). Choose and Cancel hide it; it keeps its drive, its
// folder and m_Cancel for the next exec() for as long as the object lives.
//
// Esc runs New Folder, as the cancel button of this window; Enter runs Choose, the default button (or the button
// that has the focus). A close that does not come from the buttons (the window manager's close, Alt+F4,
// reject()) counts as Cancel: m_Cancel true, the window hidden, drive and folder kept, so a caller never reads
// the result of a half-finished question as a choice.
class ChooseFolder : public QDialog
{
    Q_OBJECT

public:
    ChooseFolder(const platform::Files& files, platform::Dialogs& dialogs, QWidget* parent = nullptr);

    // True when the person left with Cancel, false after Choose.
    bool m_Cancel = false;

    // The drives as the classic drive list shows them ("c:"); each item's data is the drive as paths spell it
    // ("C:").
    QComboBox* Drive1 = nullptr;
    FolderList* Dir1 = nullptr;
    QPushButton* btnChoose = nullptr;
    QPushButton* btnOpen = nullptr;
    QPushButton* btnNewFolder = nullptr;
    QPushButton* btnCancel = nullptr;

    // The chosen folder after Choose: the folder open in Dir1, not its highlighted entry.
    QString currentFolder() const;
    // The drive the drive list shows ("C:"), empty when there is none.
    QString currentDrive() const;

    // Counts as Cancel (see above).
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Form_Load();
    void Drive1_Change(int index);
    void btnChoose_Click();
    void btnOpen_Click();
    void btnNewFolder_Click();
    void btnCancel_Click();

    void folderOpened(const QString& path);
    void showOpenFailure(const QString& path, const QString& reason);
    void showDrive(const QString& drive);
    // Opens the first of the paths that can be opened; false when none can.
    bool openFirst(const QStringList& paths);

    const platform::Files& m_files;
    platform::Dialogs& m_dialogs;
    // The last folder shown on each drive ("C:" to "C:\Images"): where a change back to that drive returns.
    QHash<QString, QString> m_folderOfDrive;
    QString m_drive;
};

} // namespace velmora::common
