/*
 * Runs a folder move with Qt windows for its questions and its progress. Each run gets its own
 * QtMovePerson, which a FolderMover uses to ask and to report. started() must come before
 * moving(), because it starts the clock that decides when a MoveProgress window is made; moving()
 * and cancelRequested() then share the time of the last refresh, and finished() destroys the
 * window. The Cancel button only sets a flag in that window, which cancelRequested() passes on.
 */
#include "qtshellmove.h"

#include "platform/arrowwhileasking.h"
#include "platform/foldermover.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace velmora::platform {

namespace {

// Repaints and reads the Cancel button this often while files go by.
constexpr qint64 RefreshMs = 50;

class QtMovePerson : public MovePerson
{
public:
    explicit QtMovePerson(QWidget* owner)
        : m_owner(owner)
    {
    }

    ReplaceAnswer askReplace(const ReplaceQuestion& question) override
    {
        ArrowWhileAsking arrow;
        QMessageBox box(QMessageBox::Question, kReplaceTitle, question.text(), QMessageBox::NoButton, parent());
        box.addButton(QMessageBox::Yes);
        box.addButton(QMessageBox::YesToAll);
        box.addButton(QMessageBox::No);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::Cancel);
        box.exec();
        // Cancel, Esc and a box that ends without a clicked button all reach the default branch,
        // so no file is replaced without a plain Yes.
        switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Yes:
            return ReplaceAnswer::Yes;
        case QMessageBox::YesToAll:
            return ReplaceAnswer::YesToAll;
        case QMessageBox::No:
            return ReplaceAnswer::No;
        default:
            return ReplaceAnswer::Cancel;
        }
    }

    FailureAnswer askFailure(const MoveFailure& failure) override
    {
        ArrowWhileAsking arrow;
        QMessageBox box(QMessageBox::Critical, kFailureTitle, failure.text(), QMessageBox::NoButton, parent());
        QPushButton* retry = box.addButton(QMessageBox::Retry);
        QPushButton* skip = box.addButton(QStringLiteral("&Skip"), QMessageBox::ActionRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(retry);
        box.setEscapeButton(cancel);
        box.exec();
        // Skip is a custom button with no standard value, so the clicked button is compared by
        // pointer. Whatever is neither Retry nor Skip counts as Cancel.
        if (box.clickedButton() == retry)
            return FailureAnswer::Retry;
        if (box.clickedButton() == skip)
            return FailureAnswer::Skip;
        return FailureAnswer::Cancel;
    }

    void started(int files) override
    {
        m_files = files;
        m_clock.start();
        m_lastRefresh = 0;
    }

    void moving(const QString& fileName, const QString& source, const QString& target, int index) override
    {
        const qint64 now = m_clock.elapsed();
        // The first call after ProgressDelayMs opens the window at once; later ones are held to
        // one per RefreshMs. With calls at 480, 510, 530 and 565 ms and no refresh by
        // cancelRequested() in between, the first does nothing, the second opens the window, the
        // third is skipped (20 < 50) and the fourth updates it (55 >= 50).
        if (now < QtShellMove::ProgressDelayMs || (m_window && now - m_lastRefresh < RefreshMs))
            return;
        m_lastRefresh = now;
        if (!m_window)
            m_window = std::make_unique<MoveProgress>(m_owner);
        m_window->show(fileName, source, target, index, m_files);
        // Delivers the repaint and any click on Cancel while the move keeps this thread busy.
        QCoreApplication::processEvents();
    }

    bool cancelRequested() override
    {
        // Without a window there is no button to press. Once pressed, the answer stays true for as
        // long as the window lives.
        if (!m_window)
            return false;
        const qint64 now = m_clock.elapsed();
        if (now - m_lastRefresh >= RefreshMs) {
            m_lastRefresh = now;
            QCoreApplication::processEvents();
        }
        return m_window->cancelPressed();
    }

    void finished() override { m_window.reset(); }

private:
    QWidget* parent() const { return m_window ? static_cast<QWidget*>(m_window.get()) : m_owner.data(); }

    QPointer<QWidget> m_owner;
    std::unique_ptr<MoveProgress> m_window;
    QElapsedTimer m_clock;
    qint64 m_lastRefresh = 0;
    int m_files = 0;
};

// The folder part of Windows text, for the progress window's second line.
QString folderOf(const QString& windowsPath)
{
    // "C:\Data\a.txt" gives "C:\Data". Text with no backslash (cut is -1), or with its only one at
    // the start (cut is 0), comes back whole rather than empty.
    const qsizetype cut = windowsPath.lastIndexOf(u'\\');
    return cut <= 0 ? windowsPath : windowsPath.left(cut);
}

} // namespace

MoveProgress::MoveProgress(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("Progress"));
    setWindowTitle(kProgressTitle);
    // processEvents() also delivers input during the move; application modality keeps that input
    // from the program's other windows.
    setWindowModality(Qt::ApplicationModal);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    lblFile = new QLabel(this);
    lblFile->setObjectName(QStringLiteral("lblFile"));
    lblFolders = new QLabel(this);
    lblFolders->setObjectName(QStringLiteral("lblFolders"));
    barProgress = new QProgressBar(this);
    barProgress->setObjectName(QStringLiteral("barProgress"));
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Names of any length must not make the window jump from file to file.
    const int width = fontMetrics().averageCharWidth() * 64;
    for (QLabel* label : { lblFile, lblFolders }) {
        label->setFixedWidth(width);
        label->setTextFormat(Qt::PlainText);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblFile);
    layout->addWidget(lblFolders);
    layout->addWidget(barProgress);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(cmdCancel, &QPushButton::clicked, this, [this] {
        m_cancel = true;
        cmdCancel->setEnabled(false);
        lblFile->setText(QStringLiteral("Cancelling..."));
    });
}

void MoveProgress::show(const QString& fileName, const QString& source, const QString& target, int index, int files)
{
    // Keeps the "Cancelling..." text from being overwritten by a file reported after the click.
    if (m_cancel)
        return;
    lblFile->setText(
        fontMetrics().elidedText(QStringLiteral("Moving \"%1\"").arg(fileName), Qt::ElideMiddle, lblFile->width()));
    lblFolders->setText(fontMetrics().elidedText(
        QStringLiteral("from %1 to %2").arg(folderOf(source), folderOf(target)), Qt::ElideMiddle, lblFolders->width()));
    // A range of 0 to 0 would turn the bar into a busy indicator, so the maximum is at least 1.
    // With no files the range is 0 to 1 and the value is at most 0.
    barProgress->setRange(0, std::max(files, 1));
    barProgress->setValue(std::min(index, files));
    if (!isVisible())
        QDialog::show();
}

void MoveProgress::reject()
{
    // Esc is the Cancel button; the window itself goes only when the move is over.
    cmdCancel->click();
}

QtShellMove::QtShellMove(const Files& files)
    : m_files(files)
{
}

FolderMoveResult QtShellMove::moveContents(
    const QString& sourceFolder, const QString& destinationFolder, QWidget* owner)
{
    return moveContentsInBatches(sourceFolder, destinationFolder, owner, {});
}

FolderMoveResult QtShellMove::moveContentsInBatches(
    const QString& sourceFolder, const QString& destinationFolder, QWidget* owner, const MovedBatch& arrived)
{
    // A new person for each run, so that no clock, window or cancel flag carries over from an
    // earlier move.
    QtMovePerson person(owner);
    FolderMover mover(m_files, person);
    return mover.run(sourceFolder, destinationFolder, arrived);
}

} // namespace velmora::platform
