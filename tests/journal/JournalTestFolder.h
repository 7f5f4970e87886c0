// A folder of the test's own under the system's temporary folder, gone with the test.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace quarnel::testing {

// Gives a test a fresh folder that is deleted with the object, and reads and writes whole files
// byte for byte.
class TTestFolder {
public:
    TTestFolder()
    {
        static std::atomic<int> count{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        // The counter keeps folders apart when two are made within one clock tick.
        path_ = std::filesystem::temp_directory_path()
            / ("quarnel-journal-" + std::to_string(stamp) + "-" + std::to_string(count++));
        std::filesystem::create_directories(path_);
    }
    ~TTestFolder()
    {
        std::error_code ignored;
        // A folder without write permission could not be emptied. Errors are ignored, since a
        // throwing destructor would end the program.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TTestFolder(const TTestFolder&) = delete;
    TTestFolder& operator=(const TTestFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A file that cannot be opened reads as empty.
inline std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces earlier content; the parent folder must exist.
inline void WriteFile(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace quarnel::testing
