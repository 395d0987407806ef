#pragma once

#include "platform/files.h"
#include "platform/shellmove.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace velmora::platform {

// The progress window of a folder move: the file being moved, where from and where to, how far the move is, and a
// Cancel button that stops the move before its next file. It appears only for moves that take longer than about
// half a second.
class MoveProgress : public QDialog
{
    Q_OBJECT

public:
    explicit MoveProgress(QWidget* owner);

    QLabel* lblFile = nullptr;
    QLabel* lblFolders = nullptr;
    QProgressBar* barProgress = nullptr;
    QPushButton* cmdCancel = nullptr;

    bool cancelPressed() const { return m_cancel; }
    void show(const QString& fileName, const QString& source, const QString& target, int index, int files);

protected:
    void reject() override;

private:
    bool m_cancel = false;
};

// The real shell move: the mover with Qt windows for the person. The replace question has Yes, Yes to All, No and
// Cancel; the failure box Retry, Skip and Cancel.
class QtShellMove : public ShellMove
{
public:
    explicit QtShellMove(const Files& files);

    FolderMoveResult moveContents(
        const QString& sourceFolder, const QString& destinationFolder, QWidget* owner = nullptr) override;
    FolderMoveResult moveContentsInBatches(const QString& sourceFolder, const QString& destinationFolder,
        QWidget* owner, const MovedBatch& arrived) override;

    // How long a move runs before its progress window appears.
    static constexpr int ProgressDelayMs = 500;

private:
    const Files& m_files;
};

} // namespace velmora::platform
