#pragma once

// A small automation server for transport tests: an Endpoint on its own thread, serving a root
// object whose members exercise every path of the protocol.

#include "automation/deferredanswer.h"
#include "automation/endpoint.h"
#include "automation/error.h"
#include "automation/membertable.h"
#include "automation/runtimedir.h"

#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

namespace velmora::automation::testing {

// Atomic because the server thread makes and destroys children while a test reads the count.
// Compare it with a value taken beforehand, not with zero.
inline std::atomic<int> g_liveChildren { 0 };

class Child : public TableDispatch<Child>
{
public:
    explicit Child(int tag)
        : m_tag(tag)
    {
        ++g_liveChildren;
    }
    ~Child() override { --g_liveChildren; }

    static const MemberTable<Child>& table()
    {
        // Built once, on first use; the language makes this initialisation thread-safe.
        static const MemberTable<Child> t = [] {
            MemberTable<Child> m(QStringLiteral("Child"));
            m.property(QStringLiteral("Tag"), 1, [](Child& c, const VariantList&) { return Variant(qint32(c.m_tag)); });
            return m;
        }();
        return t;
    }

    int m_tag;
};

class Root : public TableDispatch<Root>
{
public:
    // Set by ServerThread. In a Root made without it these are empty, and calling Vanish or Slow
    // would throw std::bad_function_call.
    std::function<void()> onVanish;
    std::function<void()> onSlow;
    std::function<void(DeferredAnswerPtr)> onLater;

    static const MemberTable<Root>& table()
    {
        static const MemberTable<Root> t = [] {
            MemberTable<Root> m(QStringLiteral("Root"));
            // After the name come the id and the least and greatest number of arguments. The
            // handlers index their arguments unchecked and rely on that count.
            m.method(QStringLiteral("Echo"), 1, 1, 1, [](Root&, const VariantList& a) { return a[0]; });
            // Root keeps no reference to the new Child, so it dies with its last holder.
            m.method(QStringLiteral("Child"), 2, 1, 1, [](Root&, const VariantList& a) {
                return Variant(DispatchPtr(std::make_shared<Child>(a[0].toInt())));
            });
            m.method(QStringLiteral("TagOf"), 3, 1, 1, [](Root&, const VariantList& a) {
                // The cast needs the real Child, so a proxy or wrapper must have been replaced by
                // its host object before this point. A null object fails the cast too and gives
                // the type mismatch.
                auto* child = dynamic_cast<Child*>(a[0].toObject().get());
                if (!child)
                    throw Error(err::TypeMismatch, QStringLiteral("Type mismatch: a Child is needed"));
                return Variant(qint32(child->m_tag));
            });
            // The return type is spelled out because a body that only throws would be deduced as
            // void.
            m.method(QStringLiteral("Fail"), 4, 2, 2, [](Root&, const VariantList& a) -> Variant {
                throw Error(a[0].toInt(), a[1].toString(), QStringLiteral("TestSource"));
            });
            // Id 0 makes this the default member. The two setters store alike and differ only in
            // what LastPut reports afterwards.
            m.property(
                QStringLiteral("Value"), 0, [](Root& r, const VariantList&) { return r.m_value; },
                [](Root& r, const VariantList&, const Variant& v) {
                    r.m_value = v;
                    r.m_lastPut = QStringLiteral("put");
                },
                [](Root& r, const VariantList&, const Variant& v) {
                    r.m_value = v;
                    r.m_lastPut = QStringLiteral("putref");
                });
            m.property(QStringLiteral("LastPut"), 5, [](Root& r, const VariantList&) { return Variant(r.m_lastPut); });
            m.method(QStringLiteral("Vanish"), 6, 0, 0, [](Root& r, const VariantList&) {
                r.onVanish();
                return Variant();
            });
            m.method(QStringLiteral("Slow"), 7, 0, 0, [](Root& r, const VariantList&) {
                r.onSlow();
                return Variant(DispatchPtr(std::make_shared<Child>(99)));
            });
            // The string is UTF-16, so 500,000 characters make an answer of about 1 MB.
            m.method(QStringLiteral("Big"), 8, 1, 1,
                [](Root&, const VariantList& a) { return Variant(QString(a[0].toInt(), QLatin1Char('x'))); });
            // Answers when the test says so (ServerThread::later), or at once when called in-process.
            m.method(QStringLiteral("Later"), 9, 0, 0, [](Root& r, const VariantList&) {
                // A null answer means the call cannot be deferred, so it returns its value
                // directly. Otherwise the result comes through the handed-over object, and the
                // value returned below does not count.
                DeferredAnswerPtr answer = deferAnswer();
                if (!answer)
                    return Variant(QStringLiteral("at once"));
                r.onLater(std::move(answer));
                return Variant(QStringLiteral("ignored"));
            });
            return m;
        }();
        return t;
    }

    Variant m_value;
    QString m_lastPut;
};

// Runs an Endpoint on a thread of its own, so that a test on the main thread can make blocking calls.
class ServerThread
{
public:
    ServerThread()
    {
        m_runtimeDir = runtimeDirectory(m_base.path());
        m_thread.start();
        // Made on the test's thread and then moved, which Qt allows only from the thread the
        // object lives in. Listening starts after the move, on the server thread.
        m_endpoint = new Endpoint([this] {
            auto root = std::make_shared<Root>();
            root->onVanish = [this] { m_endpoint->disconnectAll(); };
            root->onSlow = [this] {
                // This blocks the whole server thread: until slowProceed is released, no other
                // client is served and onServer does not return.
                slowEntered.release();
                slowProceed.acquire();
            };
            root->onLater = [this](DeferredAnswerPtr answer) {
                // Stored before the release, so a test that has acquired laterEntered finds it
                // set.
                later = std::move(answer);
                laterEntered.release();
            };
            return root;
        });
        QObject::connect(m_endpoint, &Endpoint::connectionClosed, [this] { closed.release(); });
        m_endpoint->moveToThread(&m_thread);
        onServer([this] { m_endpoint->listen(m_runtimeDir, kApplicationProgId); });
    }

    ~ServerThread()
    {
        // Deleted on its own thread while the event loop still runs; after quit() a blocking call
        // would have nobody to answer it.
        onServer([this] { delete m_endpoint; });
        m_thread.quit();
        m_thread.wait();
    }

    // Runs f on the server thread and waits for it. The function is handed over under a lock of ours and the posted
    // call captures nothing, so that a thread checker sees the hand-off (Qt's own lock is not built for it). Only
    // the test's thread calls this, one call at a time, so one place for the handed function serves every server.
    void onServer(const std::function<void()>& f)
    {
        {
            const std::lock_guard lock(handMutex());
            handed() = &f;
        }
        QMetaObject::invokeMethod(
            m_endpoint ? static_cast<QObject*>(m_endpoint) : nullptr,
            [] {
                const std::function<void()>* f = nullptr;
                {
                    const std::lock_guard lock(handMutex());
                    f = std::exchange(handed(), nullptr);
                }
                (*f)();
                // What f did is handed back the same way.
                const std::lock_guard lock(handMutex());
            },
            Qt::BlockingQueuedConnection);
        const std::lock_guard lock(handMutex());
    }

    qsizetype objectCount()
    {
        qsizetype n = 0;
        onServer([&] { n = m_endpoint->objectCount(); });
        return n;
    }
    qsizetype unsentBytes()
    {
        qsizetype n = 0;
        onServer([&] { n = m_endpoint->unsentBytes(); });
        return n;
    }
    int connectionCount()
    {
        int n = 0;
        onServer([&] { n = m_endpoint->connectionCount(); });
        return n;
    }

    const QString& base() const { return m_basePath; }
    QString socketPath() const { return socketPathFor(m_runtimeDir, kApplicationProgId); }
    const QString& runtimeDir() const { return m_runtimeDir; }
    Endpoint* endpoint() const { return m_endpoint; }

    QSemaphore closed; // one release per connection the server dropped
    QSemaphore slowEntered;
    // One release lets one Slow call through, and a release given early is kept for the next call.
    QSemaphore slowProceed;
    // The answer a Later call left to the test; touch it on the server thread only (onServer).
    DeferredAnswerPtr later;
    QSemaphore laterEntered;

private:
    static std::mutex& handMutex()
    {
        static std::mutex m;
        return m;
    }
    static const std::function<void()>*& handed()
    {
        static const std::function<void()>* f = nullptr;
        return f;
    }

    // Must stay above m_basePath, whose initialiser reads it.
    QTemporaryDir m_base;
    QString m_basePath = m_base.path();
    QString m_runtimeDir;
    QThread m_thread;
    Endpoint* m_endpoint = nullptr;
};

} // namespace velmora::automation::testing
