#pragma once

#include "common/hostobjects.h"
#include "common/services.h"
#include "common/toolwindow.h"
#include "platform/filetime.h"

#include <QHash>

#include <array>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;
class QTimer;

namespace velmora::common {
class ChooseFolder;
class ErrorStyle;
} // namespace velmora::common

namespace dropwatch {

// Watches one folder: every so many seconds it compares the folder's stamp (its last access time) with the one it
// saw last and, when it changed, hands every plain file of the folder to the host's front catalog with duplicate
// adding switched off, so that the host adds what it does not have yet.
//
// A file is handed over only once it has settled: no process has it open for writing, and its size and last write
// time are those of the previous look at the folder (the look at Start, or the previous scan). A file held back
// keeps the old stamp, so the next check scans again even though the folder itself did not change.
class frmMain : public velmora::common::ToolWindow
{
    Q_OBJECT

public:
    explicit frmMain(const velmora::common::Services& services, QWidget* parent = nullptr);
    ~frmMain() override;

    // Sets the caption, shows the window in the middle of the screen.
    bool load();

    // A scan is running: a close is refused with its notice, and watching between scans ends with the window.
    bool isBusy() const override { return m_Checking; }

    std::array<QLabel*, 2> Label1 {};
    QLineEdit* txtWatchFolder = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QLineEdit* txtFrequency = nullptr;
    QPushButton* cmdStart = nullptr;
    QPushButton* cmdStop = nullptr;
    QPushButton* cmdCancel = nullptr;
    // Runs Timer1_Timer every 1000 ms while watching; tests call Timer1_Timer themselves.
    QTimer* Timer1 = nullptr;

    // The folder watched, as Start took it (absolute, no closing separator but a drive root's).
    QString m_WatchFolder;
    double m_FolderStamp = 0;
    bool m_Checking = false;
    qint32 m_Interval = 0;
    qint32 m_SecondsCount = 0;

    // The outer size the window keeps: 409 by 148 pixels at 96 dots per inch, scaled with the screen.
    QSize heldSize() const;

    // Whether a drag of this data may drop a folder here now; the folder as Windows text when it may.
    std::optional<QString> droppableFolder(const QMimeData* data) const;

public slots:
    void cmdBrowse_Click();
    void cmdStart_Click();
    void Timer1_Timer();
    void cmdStop_Click();
    void cmdCancel_Click();

public:
    // The check's two halves, also called by tests on their own.
    bool FolderChanged();
    void ScanFolder();
    void CatalogFile(const QString& name, const velmora::common::Catalog& catalog);

protected:
    void unloading() override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What a look at the folder saw of one file.
    struct Look
    {
        quint64 size = 0;
        velmora::platform::FileTime lastWriteTime;
        friend bool operator==(const Look&, const Look&) = default;
    };

    void holdSize();
    bool dragOver(QDropEvent* event) const;
    bool drop(QDropEvent* event);
    void letEventsRun();
    void setWatching(bool watching);
    QString pathInFolder(const QString& name) const;
    QHash<QString, Look> lookAtFolder() const;
    void catalogSettledFiles(const velmora::common::Catalog& catalog, velmora::common::ErrorStyle& style);
    void stop(const QString& text, velmora::platform::Icon icon, QWidget* focus);

    std::unique_ptr<velmora::common::ChooseFolder> m_chooser;

    // The previous look at the folder, by file name.
    QHash<QString, Look> m_LastLook;
    // The stamp before the check that took m_FolderStamp: given back when a file was held back.
    double m_PreviousStamp = 0;
    bool m_HeldBack = false;
    // A check is running (ticks that come while it lets events run only count).
    bool m_InCheck = false;
    bool m_Closed = false;
    bool m_Holding = false;
};

// The number a text begins with, after leading blanks ("2.5 s" is 2.5); 0 when it begins with none.
double numericValue(const QString& text);

// The whole number a text stands for as a whole ("3.5" is 4, "2.5" is 2: halves go to the even neighbour); empty
// when the text is no number or lies outside the signed 32-bit range.
std::optional<qint32> wholeNumber(const QString& text);

} // namespace dropwatch
