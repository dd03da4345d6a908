#include "update/settings.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace upd {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads the file's lines without their LF (and a CR just before it).
bool readLines(const std::string& path, std::vector<std::string>& lines)
{
    std::ifstream in(fs::u8path(path), std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return true;
}

bool keyOf(const std::string& line, std::string& key, std::string* value)
{
    size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    key = trim(line.substr(0, eq));
    if (value)
        *value = trim(line.substr(eq + 1));
    return true;
}

}  // namespace

std::string trim(std::string t)
{
    size_t b = 0, e = t.size();
    while (b < e && isBlank(t[b]))
        ++b;
    while (e > b && isBlank(t[e - 1]))
        --e;
    t = t.substr(b, e - b);
    if (t.size() >= 2 && t.front() == t.back() && (t.front() == '\'' || t.front() == '"'))
        t = t.substr(1, t.size() - 2);
    return t;
}

std::string settingsPath(const std::string& configDir)
{
    if (configDir.empty())
        return "settings.txt";
    return (fs::u8path(configDir) / "settings.txt").u8string();
}

std::string setting(const std::string& configDir, const std::string& key, const std::string& fallback)
{
    std::vector<std::string> lines;
    if (!readLines(settingsPath(configDir), lines))
        return fallback;
    std::string k, v;
    for (const std::string& line : lines)
        if (keyOf(line, k, &v) && k == key)
            return v;
    return fallback;
}

void setSetting(const std::string& configDir, const std::string& key, const std::string& value)
{
    // A line break in either side would add lines of its own to the file, and
    // a key that is empty or holds "=" could never be read back.
    if (key.empty() || key.find_first_of("=\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos)
        return;
    const std::string path = settingsPath(configDir);
    std::vector<std::string> lines, kept;
    readLines(path, lines);
    std::string k;
    for (const std::string& line : lines)
    {
        if (trim(line).empty() && line.find_first_not_of(" \t\r\n") == std::string::npos)
            continue;
        if (keyOf(line, k, nullptr) && k == key)
            continue;
        kept.push_back(line);
    }
    kept.push_back(key + "=" + value);

    std::error_code ec;
    if (!configDir.empty())
        fs::create_directories(fs::u8path(configDir), ec);
    // Write a temporary file beside the settings and rename it over them, so a
    // failed write never leaves a cut-off settings file.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(fs::u8path(tmp), std::ios::binary | std::ios::trunc);
        if (!out)
            return;
        for (const std::string& line : kept)
            out << line << "\r\n";
        out.flush();
        if (!out)
        {
            out.close();
            fs::remove(fs::u8path(tmp), ec);
            return;
        }
    }
    fs::rename(fs::u8path(tmp), fs::u8path(path), ec);
    if (ec)
        fs::remove(fs::u8path(tmp), ec);
}

}  // namespace upd
