#pragma once

#include "platform/accounts.h"

#include <QString>

class QListWidget;

namespace importaccounts {

// The most calls one listing makes. A server that keeps answering "more data" past this (or answers it with
// nothing in the buffer) would otherwise hold the window for ever.
inline constexpr int kMaxEnumCalls = 10000;
// About this many bytes of entries per call.
inline constexpr quint32 kPreferredMaxLength = 255;

// Fills the list with the server's normal user accounts, in the order the server gives them, call after call
// while it says more are to come. Returns the status of the last call: 0 when the list is complete, 234 when
// the calls stopped before the server said so, anything else when a call failed (the names of the calls
// before it stay in the list).
quint32 ListServerAccounts(velmora::platform::Accounts& accounts, const QString& serverName, QListWidget* lstUser);

} // namespace importaccounts
