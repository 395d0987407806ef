#pragma once

#include "host/cataloger.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace velmora::host {

class CatalogStore;
class HostModel;

// Catalogs files and folders into one catalog from the event loop, a short slice of files at a time, and
// shows how far it has come: the files done of those found, the file in hand, and what became of the files
// so far. Between two slices the window draws and the host answers its clients, and what a client reads in
// between is the catalog as it is: the records made so far are there. Each path is cataloged as
// CatalogAsset catalogs it, under the cataloging options in force when its turn comes.
//
// Stop, Escape and the close button end the cataloging after the file in hand; the records made so far stay,
// and the catalog's log says where it stopped.
class CatalogingProgress : public QDialog
{
    Q_OBJECT
public:
    // `nativePaths` are files and folders as the file dialogs give them; each is reached through the host's
    // drive map.
    CatalogingProgress(
        HostModel& host, std::shared_ptr<CatalogStore> store, QStringList nativePaths, QWidget* parent = nullptr);
    ~CatalogingProgress() override;

    // Shows the box over its parent (which it keeps from input) and begins on the next turn of the event loop.
    // cataloged() follows once every path is done or the cataloging was stopped.
    void start();
    void stop();

    bool isRunning() const { return m_running; }
    bool wasStopped() const { return m_stopped; }
    // Summed over the paths so far. A path that could not be cataloged at all (a file refused, a folder that
    // cannot be read, a path on no drive) is one problem, counted as skipped.
    const CatalogingReport& report() const { return m_total; }
    // The files cataloged, and those found: a path not yet looked through counts as one.
    qsizetype filesDone() const;
    qsizetype filesFound() const;
    // What a person reads at the end: the counts, and where it stopped.
    QString summary() const;

signals:
    void cataloged();

protected:
    void reject() override;

private:
    void slice();
    // Ends the run in hand and begins the next path; false when there is none.
    bool nextPath();
    void endRun();
    void failedPath(const QString& problem);
    void finish();
    void showProgress();

    HostModel& m_host;
    std::shared_ptr<CatalogStore> m_store;
    QStringList m_paths;
    qsizetype m_nextPath = 0;
    std::optional<CatalogingRun> m_run;
    CatalogingReport m_total;
    qsizetype m_doneBefore = 0; // files of the paths already done
    qsizetype m_foundBefore = 0;
    bool m_running = false;
    bool m_stopped = false;
    QTimer m_turn;
    QElapsedTimer m_sinceShown;

    QLabel* m_what = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_file = nullptr;
    QLabel* m_tally = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_stop = nullptr;
};

} // namespace velmora::host
