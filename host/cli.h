#pragma once

#include <QString>
#include <QStringList>

#include <cstdio>

namespace velmora::host::cli {

// Exit codes of the velmora command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1; // the host refused, or is not there
inline constexpr int kExitUsage = 2;

// The command line after the global options: the verb and its own arguments.
struct Invocation
{
    QString runtimeBase; // --runtime-dir; empty for the default
    QString verb;
    QStringList args;
};

// Splits argv (without the program name) into the global options and the verb. Returns false and
// fills `error` on a malformed line.
bool parseInvocation(const QStringList& argv, Invocation& out, QString& error);

bool isControlVerb(const QString& verb);

// Runs one control verb against the host that serves `runtimeBase`. Listings go to `out`, failures
// to `err`, both as text for people or, with --json, as the host's own JSON.
int runControlVerb(const Invocation& inv, FILE* out, FILE* err);

// Builds the find query text from lines "Field|operator|value" or "connector|Field|operator|value";
// a line without a connector joins with "and". Returns false and fills `error` on a malformed line.
bool buildFindQuery(const QStringList& lines, QString& query, QString& error);

// Renders a host JSON listing as aligned text for a person. `kind` is the listing's verb.
QString renderListing(const QString& kind, const QByteArray& json);

QString usageText();

} // namespace velmora::host::cli
