#include "systemaccounts.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

#include <pwd.h>

#include <netapi.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <thread>
#include <vector>

// From Samba's own utility library (libsamba-util): where libnetapi looks for its smb.conf.
extern "C" const char* set_dyn_CONFIGFILE(const char* newpath);

namespace velmora::platform {

namespace {

// A status of our own for a libnetapi that could not start (the classic "the service has not been started").
constexpr quint32 kNerrServiceNotInstalled = 2184;

// "\\server" and "server" name the same computer; Samba takes only the bare name.
QString bareServerName(const QString& server)
{
    qsizetype i = 0;
    while (i < server.size() && (server[i] == QLatin1Char('\\') || server[i] == QLatin1Char('/')))
        ++i;
    return server.mid(i);
}

QByteArray environment(const char* name)
{
    return qgetenv(name);
}

} // namespace

// What a listing of this computer hands out: the names, UTF-16 as the classic buffer holds them.
struct SystemAccounts::LocalBuffer
{
    std::vector<QString> names;
};

struct SystemAccounts::ServerCall
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false; // its caller stopped waiting; the thread frees what it got
    quint32 status = 0;
    uint8_t* out = nullptr;
    uint32_t read = 0;
    uint32_t total = 0;
    uint32_t resume = 0;
};

namespace {

// Waits until the call is done or the deadline passes, letting the program repaint its windows (and run its
// timers) meanwhile; a click or a key waits for the call, which stays synchronous for its caller.
bool waitForCall(const std::shared_ptr<SystemAccounts::ServerCall>& call, const QDeadlineTimer& deadline)
{
    for (;;) {
        {
            std::unique_lock lock(call->mutex);
            if (call->finished.wait_for(lock, std::chrono::milliseconds(30), [&] { return call->done; }))
                return true;
        }
        if (deadline.hasExpired())
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

} // namespace

SystemAccounts::SystemAccounts() = default;

SystemAccounts::~SystemAccounts()
{
    for (const void* b : m_localBuffers)
        delete static_cast<const LocalBuffer*>(b);
    // A call still inside the library keeps it: freeing it under that call would pull it away.
    bool inUse = false;
    if (m_pending) {
        std::lock_guard lock(m_pending->mutex);
        inUse = !m_pending->done;
    }
    if (m_ctx && !inUse)
        libnetapi_free(m_ctx);
}

SystemAccounts::UidRange SystemAccounts::normalUidRange(const QString& loginDefs)
{
    UidRange range;
    QFile file(loginDefs);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return range;
    static const QRegularExpression line(QStringLiteral("^\\s*(UID_MIN|UID_MAX)\\s+(\\d+)\\s*(#.*)?$"));
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QRegularExpressionMatch m = line.match(in.readLine());
        if (!m.hasMatch())
            continue;
        bool ok = false;
        const quint32 value = m.captured(2).toUInt(&ok);
        if (!ok)
            continue;
        if (m.captured(1) == QLatin1String("UID_MIN"))
            range.first = value;
        else
            range.last = value;
    }
    return range;
}

quint32 SystemAccounts::startNetApi()
{
    if (m_started)
        return m_startStatus;
    m_started = true;
    m_config = std::make_unique<QTemporaryDir>();
    if (!m_config->isValid()) {
        m_startStatus = kNerrServiceNotInstalled;
        return m_startStatus;
    }
    // Samba keeps caches and locks even as a client: they go to the private folder, not to /var.
    const QString dir = m_config->path();
    const QString confPath = m_config->filePath(QStringLiteral("smb.conf"));
    QFile conf(confPath);
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Text)) {
        m_startStatus = kNerrServiceNotInstalled;
        return m_startStatus;
    }
    QTextStream out(&conf);
    out << "[global]\n";
    const QByteArray domain = environment("VELMORA_SMB_DOMAIN");
    if (!domain.isEmpty())
        out << "  workgroup = " << QString::fromUtf8(domain).remove(QLatin1Char('\n')) << "\n";
    for (const char* key : { "cache directory", "lock directory", "state directory", "private dir", "ncalrpc dir" })
        out << "  " << key << " = " << dir << "\n";
    out << "  log level = 0\n";
    out.flush();
    conf.close();

    set_dyn_CONFIGFILE(QFile::encodeName(confPath).constData());
    const NET_API_STATUS status = libnetapi_init(&m_ctx);
    if (status != NET_API_STATUS_SUCCESS || !m_ctx) {
        m_ctx = nullptr;
        m_startStatus = status != 0 ? quint32(status) : kNerrServiceNotInstalled;
        return m_startStatus;
    }
    const QByteArray user = environment("VELMORA_SMB_USER");
    const QByteArray password = environment("VELMORA_SMB_PASSWORD");
    if (!user.isEmpty())
        libnetapi_set_username(m_ctx, user.constData());
    if (!password.isEmpty())
        libnetapi_set_password(m_ctx, password.constData());
    if (!domain.isEmpty())
        libnetapi_set_workgroup(m_ctx, domain.constData());
    m_startStatus = 0;
    return m_startStatus;
}

quint32 SystemAccounts::userEnum(const QString& server, quint32 level, quint32 filter, AccountBuffer& buffer,
    quint32 prefMaxLen, quint32& entriesRead, quint32& totalEntries, quint32& resumeHandle)
{
    buffer = nullptr;
    entriesRead = 0;
    totalEntries = 0;
    if (level != 0)
        return kErrorInvalidLevel;
    const QString name = bareServerName(server);
    if (name.isEmpty())
        return localUserEnum(filter, buffer, prefMaxLen, entriesRead, totalEntries, resumeHandle);

    const QDeadlineTimer deadline(kServerDeadlineMs);
    // The library serves one call at a time: a call left running by an earlier deadline is waited for first.
    if (m_pending) {
        if (!waitForCall(m_pending, deadline))
            return kErrorTimeout;
        m_pending.reset();
    }
    if (const quint32 started = startNetApi())
        return started;
    auto call = std::make_shared<ServerCall>();
    call->resume = resumeHandle;
    std::thread([call, server = name.toUtf8(), level, filter, prefMaxLen] {
        uint8_t* out = nullptr;
        uint32_t read = 0;
        uint32_t total = 0;
        uint32_t resume = call->resume;
        // Samba declares the status an enum that names success alone, yet returns other numbers in it (234 among
        // them); held in the enum, a compiler may take a comparison with 234 as always false. Read it as the
        // number.
        const quint32 status
            = quint32(NetUserEnum(server.constData(), level, filter, &out, prefMaxLen, &read, &total, &resume));
        std::lock_guard lock(call->mutex);
        call->status = status;
        call->out = out;
        call->read = read;
        call->total = total;
        call->resume = resume;
        call->done = true;
        if (call->abandoned && out)
            NetApiBufferFree(out);
        call->finished.notify_all();
    }).detach();
    if (!waitForCall(call, deadline)) {
        std::lock_guard lock(call->mutex);
        if (!call->done) {
            call->abandoned = true;
            m_pending = call;
            return kErrorTimeout;
        }
    }
    std::lock_guard lock(call->mutex);
    resumeHandle = call->resume;
    const quint32 status = call->status;
    if (status == quint32(NET_API_STATUS_SUCCESS) || status == quint32(ERROR_MORE_DATA)) {
        buffer = call->out;
        entriesRead = call->read;
        totalEntries = call->total;
    } else if (call->out) {
        NetApiBufferFree(call->out);
    }
    call->out = nullptr;
    return status;
}

quint32 SystemAccounts::localUserEnum(quint32 filter, AccountBuffer& buffer, quint32 prefMaxLen, quint32& entriesRead,
    quint32& totalEntries, quint32& resumeHandle)
{
    std::vector<QString> all;
    if (filter & kFilterNormalAccount) {
        const UidRange range = normalUidRange();
        setpwent();
        while (const passwd* entry = getpwent()) {
            if (entry->pw_uid >= range.first && entry->pw_uid <= range.last)
                all.push_back(QString::fromUtf8(entry->pw_name));
        }
        endpwent();
    }
    totalEntries = quint32(all.size());
    auto* page = new LocalBuffer;
    // As the classic call does: as many entries as fit the preferred size, at least one, from the position the
    // resume handle gives.
    quint32 used = 0;
    std::size_t i = resumeHandle;
    for (; i < all.size(); ++i) {
        const quint32 size = quint32(sizeof(void*) + (all[i].size() + 1) * 2);
        if (!page->names.empty() && used + size > prefMaxLen)
            break;
        page->names.push_back(all[i]);
        used += size;
    }
    resumeHandle = quint32(i);
    entriesRead = quint32(page->names.size());
    buffer = page;
    m_localBuffers.insert(page);
    return i < all.size() ? kErrorMoreData : kNerrSuccess;
}

QString SystemAccounts::accountName(AccountBuffer buffer, quint32 index) const
{
    if (m_localBuffers.count(buffer))
        return static_cast<const LocalBuffer*>(buffer)->names.at(index);
    const auto* entries = static_cast<const USER_INFO_0*>(buffer);
    return QString::fromUtf8(entries[index].usri0_name);
}

quint32 SystemAccounts::bufferFree(AccountBuffer buffer)
{
    if (!buffer)
        return kNerrSuccess;
    if (m_localBuffers.erase(buffer)) {
        delete static_cast<const LocalBuffer*>(buffer);
        return kNerrSuccess;
    }
    return quint32(NetApiBufferFree(const_cast<void*>(buffer)));
}

QString SystemAccounts::statusText(quint32 status) const
{
    if (status == kNerrServiceNotInstalled)
        return QStringLiteral("The network management library (Samba's libnetapi) could not start");
    if (status == kErrorInvalidLevel)
        return QStringLiteral("The information level is not supported");
    if (status == kErrorTimeout)
        return QStringLiteral("The server did not answer within %1 seconds").arg(kServerDeadlineMs / 1000);
    char* text = libnetapi_get_error_string(m_ctx, NET_API_STATUS(status));
    if (!text)
        return QStringLiteral("Network status %1").arg(status);
    const QString result = QString::fromUtf8(text);
    NetApiBufferFree(text);
    return result;
}

} // namespace velmora::platform
