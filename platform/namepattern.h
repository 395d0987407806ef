#pragma once

#include <QString>

namespace velmora::platform {

// True when the pattern holds a '*' or '?'.
bool hasWildcards(const QString& pattern);

// Matches one file name against a listing pattern the way a Windows directory search does, regardless of letter case:
// '*' is any run of characters; '?' is one character, but a run of '?' may also end early at a '.' or at the end of
// the name; '.' before '*' or '?' or at the end of the pattern also matches the end of the name; '*' before '.'
// does not reach past the name's last dot. So "*.*" matches every name, names without a dot included, "*." only
// names without a dot, and "ab?" also matches "ab".
bool matchesNamePattern(const QString& name, const QString& pattern);

} // namespace velmora::platform
