#include "netapi32.h"

#include <QListWidget>

namespace importaccounts {

using namespace velmora::platform;

quint32 ListServerAccounts(Accounts& accounts, const QString& serverName, QListWidget* lstUser)
{
    lstUser->clear();
    quint32 resumeHandle = 0;
    for (int calls = 1;; ++calls) {
        AccountBuffer buffer = nullptr;
        quint32 entriesRead = 0;
        quint32 totalEntries = 0;
        const quint32 status = accounts.userEnum(
            serverName, 0, kFilterNormalAccount, buffer, kPreferredMaxLength, entriesRead, totalEntries, resumeHandle);
        if (status != kNerrSuccess && status != kErrorMoreData)
            return status;
        for (quint32 i = 0; i < entriesRead; ++i)
            lstUser->addItem(accounts.accountName(buffer, i));
        accounts.bufferFree(buffer);
        // The total a server reports may be 0 or only a hint, so the status alone tells whether more are to
        // come; a call that brings nothing new cannot be followed by one that does.
        if (status != kErrorMoreData || entriesRead == 0 || calls >= kMaxEnumCalls)
            return status;
    }
}

} // namespace importaccounts
