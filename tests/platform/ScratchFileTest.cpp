// The scratch file that holds a checked image's payload: what is appended reads back the
// same at any offset and from several threads at once; reading past the end gives fewer
// bytes, not others; and nothing of it is left in the temporary folder once it is closed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/ScratchFile.h"

namespace quarnel {
namespace {

std::vector<uint8_t> Pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

std::set<std::string> EntriesOf(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

// The process's temporary folder made one of this test's own while it lives: other test
// programs that run at the same time use the shared one too, and what they leave there
// for a moment is none of the scratch file's doing.
class OwnTemporaryFolder {
public:
    OwnTemporaryFolder()
        : folder_(std::filesystem::temp_directory_path()
            / ("quarnel-scratch-test-" + std::to_string(std::random_device{}()) + "-"
                + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
    {
        std::filesystem::create_directories(folder_);
        for (const char* name : Variables()) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            Set(name, folder_.string());
        }
    }
    ~OwnTemporaryFolder()
    {
        for (const auto& [name, value] : saved_)
            value ? Set(name, *value) : Unset(name);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::filesystem::path& Path() const { return folder_; }

private:
    // Where each system's temporary folder comes from: GetTempPathW reads TMP first,
    // then TEMP; POSIX reads TMPDIR.
    static std::vector<const char*> Variables()
    {
#ifdef _WIN32
        return {"TMP", "TEMP"};
#else
        return {"TMPDIR"};
#endif
    }
    static void Set(const char* name, const std::string& value)
    {
#ifdef _WIN32
        _putenv_s(name, value.c_str());
#else
        setenv(name, value.c_str(), 1);
#endif
    }
    static void Unset(const char* name)
    {
#ifdef _WIN32
        _putenv_s(name, "");
#else
        unsetenv(name);
#endif
    }

    std::filesystem::path folder_;
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(ScratchFile, AppendedBytesReadBackAtAnyOffset)
{
    const std::vector<uint8_t> bytes = Pattern(300001, 7);
    TScratchFile scratch;
    // In uneven pieces, as an inflater hands them over.
    for (size_t at = 0; at < bytes.size();) {
        const size_t piece = std::min<size_t>(bytes.size() - at, 1 + (at * 7919) % 70000);
        scratch.Append(bytes.data() + at, static_cast<int32_t>(piece));
        at += piece;
    }
    ASSERT_EQ(scratch.Size(), static_cast<int64_t>(bytes.size()));
    struct ReadCase {
        int64_t offset;
        int32_t count;
        int32_t expected;
    };
    for (const ReadCase c : {ReadCase{0, 1468, 1468}, ReadCase{65536, 65536, 65536}, ReadCase{300000, 10, 1},
             ReadCase{300001, 10, 0}, ReadCase{400000, 10, 0}, ReadCase{123, 0, 0}}) {
        SCOPED_TRACE(c.offset);
        std::vector<uint8_t> out(static_cast<size_t>(std::max(1, c.count)), 0xEE);
        ASSERT_EQ(scratch.ReadAt(c.offset, out.data(), c.count), c.expected);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + c.expected, bytes.begin() + std::min<int64_t>(c.offset, 300001)));
    }
}

TEST(ScratchFile, SeveralReadersAtOnceEachGetTheirOwnBytes)
{
    const std::vector<uint8_t> bytes = Pattern(1 << 20, 11);
    TScratchFile scratch;
    scratch.Append(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::vector<std::vector<uint8_t>> got(4);
    std::vector<std::thread> readers;
    for (size_t r = 0; r < got.size(); ++r) {
        readers.emplace_back([&, r] {
            std::vector<uint8_t> block(1468);
            // Each from its own start, so that their reads interleave at different places.
            for (int64_t at = static_cast<int64_t>(r) * 1000; at < static_cast<int64_t>(bytes.size());) {
                const int32_t n = scratch.ReadAt(at, block.data(), 1468);
                got[r].insert(got[r].end(), block.begin(), block.begin() + n);
                at += n;
                if (n == 0)
                    break;
            }
        });
    }
    for (auto& reader : readers)
        reader.join();
    for (size_t r = 0; r < got.size(); ++r)
        EXPECT_TRUE(std::equal(got[r].begin(), got[r].end(), bytes.begin() + static_cast<int64_t>(r) * 1000)
            && got[r].size() == bytes.size() - r * 1000)
            << "reader " << r;
}

TEST(ScratchFile, NothingOfItStaysInTheTemporaryFolder)
{
    const OwnTemporaryFolder temporary;
    // Compared with a separator at the end each: Windows gives the folder with one.
    ASSERT_EQ(std::filesystem::temp_directory_path() / "", temporary.Path() / "");
    {
        TScratchFile scratch;
        const std::vector<uint8_t> bytes = Pattern(100000, 3);
        scratch.Append(bytes.data(), static_cast<int32_t>(bytes.size()));
#ifdef _WIN32
        // Windows files have names: the one open now shows the folder looked at is the
        // one it lives in. (On Linux it has none from the start, or loses it at once.)
        EXPECT_EQ(EntriesOf(temporary.Path()).size(), 1u);
#endif
    }
    const std::set<std::string> left = EntriesOf(temporary.Path());
    EXPECT_TRUE(left.empty()) << *left.begin();
}

} // namespace
} // namespace quarnel
