#pragma once

#include <QImage>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::host {

// Reads the picture on the X clipboard when another program owns it. Qt's own clipboard waits for the
// owner on the host's thread, up to five seconds for each format it asks about, and the host answers
// nobody meanwhile; this reader asks over an X connection of its own, on a thread of its own, and gives
// the picture back through the host's event loop. Each read has one deadline for the whole hand-over.
class X11PictureReader : public QObject
{
    Q_OBJECT
public:
    // The picture, or a null picture and what went wrong (no owner, no picture among its formats, an
    // owner that did not answer in time, a picture that would not decode).
    using Done = std::function<void(const QImage& picture, const QString& problem)>;

    // The reader of this process when the host draws on an X display, else nothing (offscreen, only the
    // host's own clipboard exists, and Qt's reads it at once).
    static X11PictureReader* forThisProcess();

    ~X11PictureReader() override;

    // Runs `done` later, on this object's thread, from its event loop. Reads asked for while another is
    // under way share its hand-over, and its deadline, as long as the clipboard keeps its owner: ten callers
    // waiting on an owner that never answers all hear so after one deadline, not one after another. Gives
    // the read's ticket, for forget().
    quint64 read(Done done);
    // The caller of this read went away: `done` is not run, and a hand-over that none of the callers it began
    // for waits for any more is cut short, so that it does not hold up the reads after it.
    void forget(quint64 ticket);

    static constexpr int kDeadlineMs = 5000;

private:
    explicit X11PictureReader(QByteArray displayName, QObject* parent);

    struct Outcome
    {
        QImage picture;
        QString problem;
        quint32 owner = 0; // the window that owned the clipboard when the hand-over began
    };
    void run();
    Outcome readOnce();
    void deliver(const std::vector<quint64>& tickets, const Outcome& outcome);
    // Why a hand-over under way must stop (the reader goes away, nobody waits for it), or nothing.
    QString interruption();

    class Connection;
    QByteArray m_displayName;
    std::thread m_thread;
    // m_mutex guards the tickets and flags from here to m_cancelled.
    std::mutex m_mutex;
    std::condition_variable m_wanted;
    std::deque<quint64> m_queue; // tickets waiting for the thread
    std::vector<quint64> m_current; // the tickets the hand-over under way is for
    std::vector<quint64> m_joined; // tickets that came during it: theirs too if the owner stays the same
    bool m_reading = false;
    bool m_stopping = false;
    bool m_cancelled = false; // everyone the hand-over under way began for has gone
    int m_wakePipe[2] = { -1, -1 }; // cuts a read short when the reader goes away or nobody waits for it
    quint64 m_nextTicket = 1;
    std::vector<std::pair<quint64, Done>> m_waiting; // this object's thread only
    std::unique_ptr<Connection> m_connection; // the reading thread only
};

} // namespace velmora::host
