#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora::host {

// Copies what a catalog's -wal file holds into the catalog file and syncs both, on a thread and a SQLite
// connection of its own. The host's thread answers the automation clients and commits every change; a checkpoint
// waits for the disk for tens of milliseconds, and on that thread it would stall every client and the window.
// A passive checkpoint takes no lock a writer needs, so commits go on while it runs.
class Checkpointer
{
public:
    // caughtUp runs on the checkpointer's thread after a pass that copied every frame the -wal held.
    explicit Checkpointer(QString nativePath, std::function<void()> caughtUp = {});
    // Waits for a checkpoint that is running, then stops.
    ~Checkpointer();
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // Asks for a checkpoint and returns at once; requests made while one waits are one request.
    void request();
    // Returns once every request made before the call is done (for tests and benchmarks).
    void waitUntilIdle();
    // How many checkpoints have run to the end without an error.
    quint64 completed() const;

private:
    void run();

    const QString m_path;
    const std::function<void()> m_caughtUp;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_requested = false;
    bool m_running = false;
    bool m_stop = false;
    quint64 m_completed = 0;
    std::thread m_thread;
};

} // namespace velmora::host
