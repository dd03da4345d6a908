// settings.txt in the configuration folder: one "key=value" line per setting,
// read on every request and rewritten whole on every store.
#pragma once

#include <string>

namespace upd {

// Strips spaces, tabs, CR and LF from both ends, then one pair of matching
// quote marks (' or ") around what is left.
std::string trim(std::string text);
// The settings file inside `configDir`.
std::string settingsPath(const std::string& configDir);
// The value of the first line whose key matches, or `fallback` when the file
// or the key is missing.
std::string setting(const std::string& configDir, const std::string& key, const std::string& fallback);
// Stores key=value as the last line, dropping earlier lines of that key and
// blank lines. Reports nothing; an unwritable folder leaves the file as it was.
// Stores nothing for an empty key, a key holding "=", CR or LF, or a value
// holding CR or LF.
void setSetting(const std::string& configDir, const std::string& key, const std::string& value);

}  // namespace upd
