// Files for tests: a fresh folder per test and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace testfiles {

// A fresh folder named after the running test, removed afterwards.
struct TempDir
{
    std::filesystem::path dir;
    explicit TempDir(const std::string& prefix = "daskolin_io_")
    {
        // Null outside a running test, so a TempDir has to be created inside a test body or
        // fixture, not as a global.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test processes running at once apart; two TempDirs in one test need
        // different prefixes, or the second empties the first's folder.
        std::string name = prefix + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(getpid());
        dir = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~TempDir() { std::filesystem::remove_all(dir); }
    std::string operator/(const std::string& file) const { return (dir / file).string(); }
    size_t entries() const
    {
        // Counts direct children only, subfolders as one each.
        return size_t(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
    }
};

inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    // A file that can't be opened yields an empty string, just like an empty file.
    ss << in.rdbuf();
    return ss.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    // Replaces existing content; the parent folder must already exist.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

}  // namespace testfiles
