#pragma once

#include "accounts.h"

#include <QList>
#include <QMap>
#include <QStringList>

#include <optional>
#include <set>

namespace velmora::platform {

// A server for tests: each userEnum call takes the next queued page and is kept in calls(); every buffer handed
// out is counted until it is freed. A call with no page queued, and a free of a buffer it never handed out (or
// freed twice), go into unexpected().
class ScriptedAccounts : public Accounts
{
public:
    struct Page
    {
        quint32 status = kNerrSuccess;
        QStringList names; // the entries, in buffer order (none unless the status is 0 or 234)
        quint32 totalEntries = 0; // what the server reports as the total
        // The resume handle the call gives back; by default the one it got plus the entries read.
        std::optional<quint32> resumeHandle;
    };
    struct Call
    {
        QString server;
        quint32 level = 0;
        quint32 filter = 0;
        quint32 prefMaxLen = 0;
        quint32 resumeHandle = 0; // as the caller handed it in
    };

    ScriptedAccounts& answer(const Page& page);
    // A whole server answering `perCall` names a call with 234 until the last, reporting `reportedTotal`.
    ScriptedAccounts& answerInPages(const QStringList& names, int perCall, quint32 reportedTotal);
    ScriptedAccounts& setStatusText(quint32 status, const QString& text);

    quint32 userEnum(const QString& server, quint32 level, quint32 filter, AccountBuffer& buffer, quint32 prefMaxLen,
        quint32& entriesRead, quint32& totalEntries, quint32& resumeHandle) override;
    QString accountName(AccountBuffer buffer, quint32 index) const override;
    quint32 bufferFree(AccountBuffer buffer) override;
    QString statusText(quint32 status) const override;

    const QList<Call>& calls() const { return m_calls; }
    int buffersHandedOut() const { return m_handedOut; }
    // Buffers handed out and not freed yet.
    int buffersHeld() const { return int(m_live.size()); }
    const QStringList& unexpected() const { return m_unexpected; }
    int pagesLeft() const { return int(m_pages.size()); }

    ~ScriptedAccounts() override;

private:
    struct Buffer
    {
        QStringList names;
    };

    QList<Page> m_pages;
    QList<Call> m_calls;
    QMap<quint32, QString> m_texts;
    std::set<const void*> m_live;
    int m_handedOut = 0;
    mutable QStringList m_unexpected;
};

} // namespace velmora::platform
