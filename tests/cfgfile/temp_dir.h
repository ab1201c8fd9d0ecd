/*
 * Gives each test a private folder, made by mkdtemp under the system temp directory and removed
 * with all its contents when the TempDir is destroyed, plus helpers that read and write whole
 * files as raw bytes. sourcePath prefers PYX_SOURCE_DIR from the environment over the built-in
 * PYX_TEST_SOURCE_DIR.
 */
#pragma once
// A private temporary folder per test, removed with everything in it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace cfgtest {

class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pyxcfg-test-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place. If it fails, m_path stays empty and path() returns
        // the bare name, relative to the current directory.
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    std::string path(const std::string &name) const { return (m_path / name).string(); }
    const std::filesystem::path &dir() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string sourcePath(const std::string &relative)
{
    const char *root = std::getenv("PYX_SOURCE_DIR");
    return std::string(root != nullptr ? root : PYX_TEST_SOURCE_DIR) + "/" + relative;
}

} // namespace cfgtest
