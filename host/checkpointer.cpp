#include "checkpointer.h"

#include "automation/error.h"
#include "database.h"

#include <memory>

namespace velmora::host {

Checkpointer::Checkpointer(QString nativePath, std::function<void()> caughtUp)
    : m_path(std::move(nativePath))
    , m_caughtUp(std::move(caughtUp))
    , m_thread([this] { run(); })
{
}

Checkpointer::~Checkpointer()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void Checkpointer::request()
{
    {
        const std::lock_guard lock(m_mutex);
        m_requested = true;
    }
    m_wake.notify_one();
}

void Checkpointer::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_stop || (!m_requested && !m_running); });
}

quint64 Checkpointer::completed() const
{
    const std::lock_guard lock(m_mutex);
    return m_completed;
}

void Checkpointer::run()
{
    // The connection is opened on first use and lives on this thread only.
    std::unique_ptr<Database> db;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_requested; });
        if (m_stop)
            break;
        m_requested = false;
        m_running = true;
        lock.unlock();
        bool done = false;
        try {
            if (!db) {
                db = std::make_unique<Database>(m_path, Database::Mode::ReadWrite);
                // SQLite opens a connection's -wal at its first read; a checkpoint before that does nothing.
                db->scalar("PRAGMA schema_version");
            }
            // The -wal is synced before its frames are copied, and the catalog file after.
            const Database::Checkpoint result = db->checkpointPassive();
            // Busy: the host's own backstop checkpoint runs, which does the same work.
            done = result != Database::Checkpoint::Busy;
            if (result == Database::Checkpoint::CaughtUp && m_caughtUp)
                m_caughtUp();
        } catch (const automation::Error& e) {
            qWarning("velmora: the catalog %s could not be synced to the disk: %s", qPrintable(m_path),
                qPrintable(e.description()));
            db.reset(); // a connection that failed is opened afresh at the next request
        }
        lock.lock();
        m_running = false;
        if (done)
            ++m_completed;
        m_idle.notify_all();
    }
    m_running = false;
    m_idle.notify_all();
    lock.unlock();
    db.reset();
}

} // namespace velmora::host
