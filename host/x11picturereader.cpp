/*
 * Fetches a picture from the clipboard's owner on a worker thread and hands it to callbacks on the
 * object's own thread. read() stores the callback under a ticket and queues the ticket; run()
 * takes the queued tickets as one batch, has Connection do one hand-over for them, and posts
 * deliver() to the event loop. Connection first asks the owner which formats it offers, then for
 * the preferred picture format among them. The callbacks belong to the object's thread and the
 * connection to the worker, so the mutex covers just the ticket lists and flags. A pipe wakes the
 * worker out of poll() when a hand-over must be cut short.
 */
#include "x11picturereader.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QPointer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace velmora::host {

namespace {

// What an owner may offer, best first: lossless formats before lossy ones. Qt offers all of them for a
// picture; other programs offer at least PNG.
const char* const kPictureTargets[]
    = { "image/png", "image/bmp", "image/x-bmp", "image/tiff", "image/x-portable-pixmap", "image/jpeg", "image/gif" };

// xcb allocates replies and events with malloc, so they have to be released with free, not delete.
template <class T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <class T> XcbReply<T> owned(T* reply)
{
    return XcbReply<T>(reply, &std::free);
}

} // namespace

// One X connection with a window of its own, as the requestor of the clipboard's contents. Used by the
// reading thread only.
class X11PictureReader::Connection
{
public:
    Connection(const QByteArray& displayName, int wakeFd, std::function<QString()> interruption)
        : m_wakeFd(wakeFd)
        , m_interruption(std::move(interruption))
    {
        int screenNumber = 0;
        // A null name makes xcb use $DISPLAY. xcb_connect returns an object even when it fails, so
        // the error has to be asked for separately and the object still needs its disconnect.
        m_c = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
        if (xcb_connection_has_error(m_c)) {
            m_broken = QStringLiteral("the X display %1 cannot be reached").arg(QString::fromLocal8Bit(displayName));
            return;
        }
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        // rem counts the current screen too, so the walk cannot step past the last one: with two
        // screens and screenNumber 1, it steps once and rem is then 1.
        for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
            xcb_screen_next(&screens);
        m_window = xcb_generate_id(m_c);
        // The window is never shown; it receives the property that the owner fills. Without this
        // event mask the pieces of an incremental transfer would arrive unannounced.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screens.data->root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screens.data->root_visual, XCB_CW_EVENT_MASK, &events);
        m_clipboard = atom("CLIPBOARD");
        m_targets = atom("TARGETS");
        m_incr = atom("INCR");
        m_property = atom("VELMORA_CLIPBOARD");
        // Keeps the order of kPictureTargets, because readFrom() picks the first of these that the
        // owner offers.
        for (const char* name : kPictureTargets)
            m_pictureTargets.push_back(atom(name));
    }

    ~Connection()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // m_broken tells of a display that could not be reached at the start, the xcb error of a
    // connection that broke later. Either one makes readOnce() build a new Connection.
    bool usable() const { return m_broken.isEmpty() && !xcb_connection_has_error(m_c); }

    Outcome readPicture(const QDeadlineTimer& deadline)
    {
        if (!usable())
            return { {}, m_broken.isEmpty() ? QStringLiteral("the connection to the X display broke") : m_broken };
        // Noted before the hand-over and put into the outcome even if that fails, so that run()
        // can tell whether the result also holds for reads that joined meanwhile.
        const xcb_window_t owner = currentOwner();
        if (owner == XCB_NONE)
            return { {}, QStringLiteral("the clipboard is empty") };
        Outcome outcome = readFrom(deadline);
        outcome.owner = owner;
        return outcome;
    }

    // XCB_NONE stands for a clipboard without an owner and also for a connection that gave no
    // answer. It equals the default of Outcome::owner, so when the display cannot be reached,
    // run() compares 0 with 0 and the joined reads share that failure.
    xcb_window_t currentOwner()
    {
        if (!usable())
            return XCB_NONE;
        const auto owner
            = owned(xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_clipboard), nullptr));
        return owner ? owner->owner : xcb_window_t(XCB_NONE);
    }

private:
    Outcome readFrom(const QDeadlineTimer& deadline)
    {

        QString problem;
        const std::optional<QByteArray> offered = convert(m_targets, deadline, problem);
        if (!offered)
            return { {}, problem };
        // The offered formats arrive as an array of four-byte atoms. The division drops an
        // incomplete last one: 18 bytes give 4 atoms, and 16 bytes are copied.
        std::vector<xcb_atom_t> atoms(std::size_t(offered->size()) / sizeof(xcb_atom_t));
        std::memcpy(atoms.data(), offered->constData(), atoms.size() * sizeof(xcb_atom_t));
        xcb_atom_t chosen = XCB_NONE;
        // Our order decides, not the owner's: if JPEG is listed before PNG, PNG is still chosen.
        for (xcb_atom_t wanted : m_pictureTargets)
            if (chosen == XCB_NONE && std::find(atoms.begin(), atoms.end(), wanted) != atoms.end())
                chosen = wanted;
        if (chosen == XCB_NONE)
            return { {}, QStringLiteral("the clipboard holds no picture") };

        // Runs against the same deadline as the first conversion: if the list of formats took 2 of
        // the 5 seconds, 3 are left for the picture.
        const std::optional<QByteArray> bytes = convert(chosen, deadline, problem);
        if (!bytes)
            return { {}, problem };
        QImage picture = QImage::fromData(*bytes);
        if (picture.isNull())
            return { {},
                QStringLiteral("the picture on the clipboard (%1) cannot be read")
                    .arg(bytes->size() == 1 ? QStringLiteral("1 byte")
                                            : QStringLiteral("%1 bytes").arg(bytes->size())) };
        return { std::move(picture), {} };
    }

    // The 0 lets the server create a name it does not know yet, so XCB_NONE here means that the
    // request itself failed.
    xcb_atom_t atom(const char* name)
    {
        const auto reply
            = owned(xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_NONE);
    }

    // Asks the clipboard's owner for its contents as `target` and takes them off our window's property,
    // piece by piece when the owner sends them incrementally.
    std::optional<QByteArray> convert(xcb_atom_t target, const QDeadlineTimer& deadline, QString& problem)
    {
        // Clears what a transfer cut short earlier may have left on the window.
        xcb_delete_property(m_c, m_window, m_property);
        xcb_convert_selection(m_c, m_window, m_clipboard, target, m_property, XCB_CURRENT_TIME);
        // The wait below only reads from the connection, so the requests must be sent out before
        // it starts.
        xcb_flush(m_c);
        const auto notified = waitFor(
            [&](xcb_generic_event_t* e) {
                // The top bit marks an event sent by another client, as an owner's selection
                // notice is; the mask removes it so that the type can be compared.
                if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                    return false;
                const auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
                // Comparing the target passes over a late answer to an earlier request for a
                // different format.
                return n->requestor == m_window && n->selection == m_clipboard && n->target == target;
            },
            deadline, problem);
        if (!notified)
            return std::nullopt;
        if (reinterpret_cast<xcb_selection_notify_event_t*>(notified.get())->property == XCB_NONE) {
            problem = QStringLiteral("the clipboard's owner refused to hand over its contents");
            return std::nullopt;
        }
        xcb_atom_t type = XCB_NONE;
        std::optional<QByteArray> bytes = takeProperty(type);
        if (!bytes) {
            problem = QStringLiteral("the clipboard's contents could not be read");
            return std::nullopt;
        }
        if (type != m_incr)
            return bytes;

        // Deleting the INCR property (done by takeProperty) asks for the first piece; an empty one ends it.
        QByteArray all;
        for (;;) {
            // The notice for the INCR property itself came before the selection notice and was
            // discarded by the wait for that one, so the first notice accepted here belongs to the
            // first piece.
            const auto piece = waitFor(
                [&](xcb_generic_event_t* e) {
                    if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                        return false;
                    // Our own deletions raise this event as well, with another state, so only new
                    // values count as pieces.
                    const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
                    return p->window == m_window && p->atom == m_property && p->state == XCB_PROPERTY_NEW_VALUE;
                },
                deadline, problem);
            if (!piece)
                return std::nullopt;
            const std::optional<QByteArray> more = takeProperty(type);
            if (!more) {
                problem = QStringLiteral("the clipboard's contents could not be read");
                return std::nullopt;
            }
            if (more->isEmpty())
                return all;
            // takeProperty() has already deleted this piece, which is the owner's signal to write
            // the next.
            all += *more;
        }
    }

    // Reads and deletes the property in one request; the 1 is the delete flag. The length is in
    // units of four bytes, hence UINT32_MAX / 4 to get everything at once. A property that does
    // not exist gives empty bytes and type XCB_NONE; nullopt means there was no reply.
    std::optional<QByteArray> takeProperty(xcb_atom_t& type)
    {
        const auto reply = owned(xcb_get_property_reply(m_c,
            xcb_get_property(m_c, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4), nullptr));
        if (!reply)
            return std::nullopt;
        type = reply->type;
        const int length = xcb_get_property_value_length(reply.get());
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
    }

    // The first event that `wanted` accepts, or nothing when the deadline passed, the connection broke or
    // the reader is going away (`problem` says which).
    template <class Wanted>
    XcbReply<xcb_generic_event_t> waitFor(Wanted wanted, const QDeadlineTimer& deadline, QString& problem)
    {
        for (;;) {
            // Queued events come first: xcb may have taken them off the socket while it waited for
            // a reply, and poll() would then not report them.
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
                if (wanted(e))
                    return owned(e);
                std::free(e);
            }
            if (xcb_connection_has_error(m_c)) {
                problem = QStringLiteral("the connection to the X display broke");
                return owned<xcb_generic_event_t>(nullptr);
            }
            // Tested after the queue is emptied, so an answer that is already here counts even if
            // time has just run out.
            if (deadline.hasExpired()) {
                problem = QStringLiteral("the program that owns the clipboard did not hand over its contents "
                                         "within %1 seconds")
                              .arg(kDeadlineMs / 1000);
                return owned<xcb_generic_event_t>(nullptr);
            }
            // If the pipe could not be made, m_wakeFd is -1, which poll() ignores; the wait then
            // ends by an answer, an error or the deadline.
            pollfd fds[2] = { { xcb_get_file_descriptor(m_c), POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
            // The deadline may pass between the test above and this line. The wait is then 1 ms,
            // and the next round reports the expiry.
            const int ready = ::poll(fds, 2, int(std::max<qint64>(1, deadline.remainingTime())));
            if (ready > 0 && fds[1].revents) {
                char drained[64];
                while (::read(m_wakeFd, drained, sizeof(drained)) > 0) { }
                // The byte may be left over from a hand-over that has already ended. The reason is
                // then empty and the wait goes on.
                problem = m_interruption();
                if (!problem.isEmpty())
                    return owned<xcb_generic_event_t>(nullptr);
            }
        }
    }

    int m_wakeFd;
    std::function<QString()> m_interruption;
    xcb_connection_t* m_c = nullptr;
    QString m_broken;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_clipboard = XCB_NONE;
    xcb_atom_t m_targets = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
    xcb_atom_t m_property = XCB_NONE;
    std::vector<xcb_atom_t> m_pictureTargets;
};

X11PictureReader* X11PictureReader::forThisProcess()
{
    // The application is the reader's parent and deletes it; the QPointer then turns null, so a
    // later application gets a new reader.
    static QPointer<X11PictureReader> reader;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    if (!reader)
        reader = new X11PictureReader(qgetenv("DISPLAY"), app);
    return reader;
}

X11PictureReader::X11PictureReader(QByteArray displayName, QObject* parent)
    : QObject(parent)
    , m_displayName(std::move(displayName))
{
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wakePipe[0] = m_wakePipe[1] = -1;
    // Started in the body rather than the initializer list: m_thread is declared before the mutex
    // and the ticket lists, which run() uses at once.
    m_thread = std::thread([this] { run(); });
}

X11PictureReader::~X11PictureReader()
{
    {
        // Set under the lock so that run() cannot miss it between testing its condition and going
        // to sleep. The notify then reaches a thread waiting for tickets, the pipe one that is
        // inside poll().
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wanted.notify_one();
    if (m_wakePipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakePipe[1], &byte, 1);
    }
    m_thread.join();
    // Closed after the join, since the reading thread polls and drains this pipe until it ends.
    for (int fd : m_wakePipe)
        if (fd >= 0)
            ::close(fd);
    // The reads still waiting end here: their answers fail as answers never given do.
    m_waiting.clear();
}

// Touches m_nextTicket and m_waiting without the lock, so it must be called on this object's
// thread.
quint64 X11PictureReader::read(Done done)
{
    const quint64 ticket = m_nextTicket++;
    m_waiting.emplace_back(ticket, std::move(done));
    {
        std::lock_guard lock(m_mutex);
        // A hand-over under way may have begun before the clipboard last changed hands, so a
        // ticket that comes during it is kept apart until run() has compared the owners.
        if (m_reading)
            m_joined.push_back(ticket);
        else
            m_queue.push_back(ticket);
    }
    m_wanted.notify_one();
    return ticket;
}

void X11PictureReader::forget(quint64 ticket)
{
    const auto it
        = std::find_if(m_waiting.begin(), m_waiting.end(), [ticket](const auto& w) { return w.first == ticket; });
    // A ticket whose answer was already delivered is no longer listed, so forgetting it late does
    // nothing.
    if (it == m_waiting.end())
        return;
    // Moved out first: letting go of it may end the caller's answer, which must not find it half removed.
    const Done done = std::move(it->second);
    m_waiting.erase(it);
    // Say tickets 1 and 2 began the hand-over and 3 joined it. Forgetting 1 cuts nothing;
    // forgetting 2 as well empties m_current and sets the flag, and run() then moves 3 to the
    // queue.
    bool cut = false;
    {
        std::lock_guard lock(m_mutex);
        for (auto* list : { &m_current, &m_joined })
            list->erase(std::remove(list->begin(), list->end(), ticket), list->end());
        m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), ticket), m_queue.end());
        // Those who came during it would get a hand-over of their own anyway if its owner changed; with
        // everyone it began for gone, they get one now rather than after its deadline.
        cut = m_reading && m_current.empty() && !m_cancelled;
        if (cut)
            m_cancelled = true;
    }
    // The flag is set before the byte is written, so the woken thread finds its reason in
    // interruption().
    if (cut && m_wakePipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakePipe[1], &byte, 1);
    }
}

QString X11PictureReader::interruption()
{
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return QStringLiteral("the host is shutting down");
    if (m_cancelled)
        return QStringLiteral("nobody waits for the clipboard's contents any more");
    return {};
}

void X11PictureReader::run()
{
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wanted.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            // Everyone waiting shares the one hand-over.
            m_current.assign(m_queue.begin(), m_queue.end());
            m_queue.clear();
            // Set in the same locked block that empties the queue, so a concurrent read() either
            // makes this batch or sees the flag and joins.
            m_reading = true;
            m_cancelled = false;
        }
        // Runs without the mutex, so read() and forget() do not block while the owner takes its
        // time.
        Outcome outcome = readOnce();
        // Those who came during the hand-over take its outcome only if it came from the owner they would
        // have asked; after a change of owner they get a hand-over of their own.
        bool joined = false;
        {
            std::lock_guard lock(m_mutex);
            joined = !m_joined.empty() && !m_cancelled;
        }
        // Asks the server, so it is done outside the lock, and only if somebody joined.
        const bool sameOwner = joined && m_connection && m_connection->currentOwner() == outcome.owner;
        std::vector<quint64> tickets;
        {
            // Things may have changed while the lock was free, so m_cancelled is tested again
            // below. A read that joined after a first check that found none gets its own
            // hand-over, as sameOwner is then false.
            std::lock_guard lock(m_mutex);
            tickets = std::move(m_current);
            m_current.clear();
            // A hand-over cut short because its callers left is nobody's outcome: whoever came since
            // gets a hand-over of its own.
            if (m_stopping || (sameOwner && !m_cancelled)) {
                tickets.insert(tickets.end(), m_joined.begin(), m_joined.end());
            } else {
                // The wait at the top of the loop finds these tickets and goes on without another
                // notify.
                m_queue.insert(m_queue.begin(), m_joined.begin(), m_joined.end());
            }
            m_joined.clear();
            m_reading = false;
        }
        if (tickets.empty())
            continue;
        // With this object as context the call runs on its thread, and Qt drops it if the object
        // is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, tickets = std::move(tickets), outcome = std::move(outcome)] { deliver(tickets, outcome); },
            Qt::QueuedConnection);
    }
}

X11PictureReader::Outcome X11PictureReader::readOnce()
{
    // Created here so that the connection lives on the reading thread. It is kept from read to
    // read and replaced once unusable, so a display that comes back is reached by the next read.
    if (!m_connection || !m_connection->usable())
        m_connection = std::make_unique<Connection>(m_displayName, m_wakePipe[0], [this] { return interruption(); });
    return m_connection->readPicture(QDeadlineTimer(kDeadlineMs));
}

void X11PictureReader::deliver(const std::vector<quint64>& tickets, const Outcome& outcome)
{
    for (quint64 ticket : tickets) {
        const auto it
            = std::find_if(m_waiting.begin(), m_waiting.end(), [ticket](const auto& w) { return w.first == ticket; });
        // The caller may have called forget() after the outcome was posted.
        if (it == m_waiting.end())
            continue;
        // Taken out of the list before it runs, because the callback may call read() or forget(),
        // which change m_waiting and would invalidate the iterator.
        const Done done = std::move(it->second);
        m_waiting.erase(it);
        done(outcome.picture, outcome.problem);
    }
}

} // namespace velmora::host
