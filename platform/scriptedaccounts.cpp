/*
 * Plays an account server from a script: pages queued beforehand are taken one per userEnum call,
 * first in, first out, and handed out as heap buffers. m_live holds the address of each buffer
 * until bufferFree removes it. accountName and bufferFree look a pointer up there before using it,
 * so a wrong one becomes a note in m_unexpected.
 */
#include "scriptedaccounts.h"

namespace velmora::platform {

ScriptedAccounts::~ScriptedAccounts()
{
    // Frees what the caller still holds, so no buffer may be used after this object is gone.
    for (const void* b : m_live)
        delete static_cast<const Buffer*>(b);
}

ScriptedAccounts& ScriptedAccounts::answer(const Page& page)
{
    m_pages << page;
    return *this;
}

ScriptedAccounts& ScriptedAccounts::answerInPages(const QStringList& names, int perCall, quint32 reportedTotal)
{
    // Five names at two per call queue pages of 2, 2 and 1, the last with success. perCall must be
    // above zero for the loop to advance; an empty list queues nothing.
    for (qsizetype i = 0; i < names.size(); i += perCall) {
        Page page;
        page.names = names.mid(i, perCall);
        page.status = i + perCall < names.size() ? kErrorMoreData : kNerrSuccess;
        page.totalEntries = reportedTotal;
        m_pages << page;
    }
    return *this;
}

ScriptedAccounts& ScriptedAccounts::setStatusText(quint32 status, const QString& text)
{
    m_texts.insert(status, text);
    return *this;
}

quint32 ScriptedAccounts::userEnum(const QString& server, quint32 level, quint32 filter, AccountBuffer& buffer,
    quint32 prefMaxLen, quint32& entriesRead, quint32& totalEntries, quint32& resumeHandle)
{
    // Logged before resumeHandle is overwritten below.
    m_calls << Call { server, level, filter, prefMaxLen, resumeHandle };
    buffer = nullptr;
    entriesRead = 0;
    totalEntries = 0;
    if (m_pages.isEmpty()) {
        m_unexpected << QStringLiteral("userEnum(%1) with no page queued").arg(server);
        return kNerrSuccess;
    }
    const Page page = m_pages.takeFirst();
    totalEntries = page.totalEntries;
    // A failing page gives no buffer and leaves the caller's resumeHandle as it was.
    if (page.status != kNerrSuccess && page.status != kErrorMoreData)
        return page.status;
    auto* b = new Buffer { page.names };
    m_live.insert(b);
    ++m_handedOut;
    buffer = b;
    entriesRead = quint32(page.names.size());
    // With no handle scripted, 2 coming in and 2 names read give 4.
    resumeHandle = page.resumeHandle.value_or(resumeHandle + entriesRead);
    return page.status;
}

QString ScriptedAccounts::accountName(AccountBuffer buffer, quint32 index) const
{
    if (!m_live.count(buffer)) {
        m_unexpected << QStringLiteral("accountName(%1) of a buffer not handed out or freed").arg(index);
        return QString();
    }
    // An index past the end gives an empty string and no note.
    return static_cast<const Buffer*>(buffer)->names.value(index);
}

quint32 ScriptedAccounts::bufferFree(AccountBuffer buffer)
{
    if (!m_live.erase(buffer)) {
        m_unexpected << QStringLiteral("bufferFree of a buffer not handed out or freed before");
        return 87; // the classic "the parameter is incorrect"
    }
    delete static_cast<const Buffer*>(buffer);
    return kNerrSuccess;
}

QString ScriptedAccounts::statusText(quint32 status) const
{
    return m_texts.value(status, QStringLiteral("Network status %1").arg(status));
}

} // namespace velmora::platform
