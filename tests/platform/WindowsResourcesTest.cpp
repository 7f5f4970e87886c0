// The executable's icon and version resource (app/win32/quarnel.rc), compiled into this
// test exactly as the window's build compiles it, read back through the system's own calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32

// Checks the icon and version resource of the running executable by asking Windows for them. Two
// version tests start from this helper, which finds the program's own path and copies its version
// resource into a byte buffer, left empty on failure. VerQueryValueW then hands out pointers into
// that buffer, so it must outlive every value read from it. The icon test goes to the loaded
// module instead and reads the icon group's bytes through packed structs that mirror the resource
// layout.
std::vector<uint8_t> OwnVersionInfo()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    DWORD ignored = 0;
    std::vector<uint8_t> info(GetFileVersionInfoSizeW(path, &ignored));
    // A size of zero means there is no version resource, and the short circuit then skips the
    // second call.
    if (info.empty() || !GetFileVersionInfoW(path, 0, static_cast<DWORD>(info.size()), info.data())) {
        info.clear();
    }
    return info;
}

std::wstring StringValue(std::vector<uint8_t>& info, const std::wstring& name)
{
    void* value = nullptr;
    UINT length = 0;
    // The block name is language and code page in hex: 0419 is Russian, and 04B0 is 4 * 256 + 176
    // = 1200, UTF-16. The translation entry must carry the same pair.
    const std::wstring key = L"\\StringFileInfo\\041904B0\\" + name;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) {
        return L"(missing)";
    }
    return std::wstring(static_cast<const wchar_t*>(value)); // stored with its terminating zero
}

// The description is the name that Explorer, the task manager, the firewall's prompt and
// its rules show for the program: the window's caption, so that one name stands everywhere.
TEST(WindowsResources, VersionTextsAreRussianUtf16AndNameTheProgramAsItsWindowDoes)
{
    std::vector<uint8_t> info = OwnVersionInfo();
    ASSERT_FALSE(info.empty()) << "no version resource";
    struct Case {
        const wchar_t* name;
        const wchar_t* text;
    };
    const Case cases[] = {
        {L"FileDescription", L"Загрузчик прошивок формата rom и bin"},
        {L"FileVersion", L"0.33 alfa"},
        {L"ProductVersion", L"0.33 alfa"},
        {L"ProductName", L"quarnel"},
        {L"OriginalFilename", L"quarnel.exe"},
    };
    for (const Case& c : cases) {
        // The name is narrowed character by character for the failure message, which works because
        // these names are plain ASCII.
        EXPECT_EQ(StringValue(info, c.name), c.text) << std::string(c.name, c.name + wcslen(c.name));
    }
    // One translation: Russian, UTF-16, the block the texts are in.
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length));
    // One translation is two 16-bit words, hence 4 bytes; a second one would make it 8. Both words
    // are read only after this check.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(static_cast<const WORD*>(value)[0], 0x0419);
    EXPECT_EQ(static_cast<const WORD*>(value)[1], 1200);
}

TEST(WindowsResources, NumericVersionIsTheProjectsAndMarkedPrerelease)
{
    std::vector<uint8_t> info = OwnVersionInfo();
    ASSERT_FALSE(info.empty());
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &value, &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // The high word holds the major number and the low word the minor, so 0.33 is packed as
    // 0x00000021.
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), QUARNEL_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), QUARNEL_VERSION_MINOR);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_TRUE(fixed->dwFileFlags & VS_FF_PRERELEASE); // "alfa"
}

#pragma pack(push, 2)
// Packing to 2 bytes makes an entry 14 bytes long instead of 16 and puts the first one at offset
// 6, right after the three header words, instead of at 8.
struct GroupIconEntry {
    BYTE Width;
    BYTE Height;
    BYTE ColourCount;
    BYTE Reserved;
    WORD Planes;
    WORD BitCount;
    DWORD BytesInRes;
    WORD Id;
};
struct GroupIcon {
    WORD Reserved;
    WORD Type;
    WORD Count;
    GroupIconEntry Entries[1];
};
#pragma pack(pop)

TEST(WindowsResources, IconIsOne32By32ImageIn16Colours)
{
    const HMODULE self = GetModuleHandleW(nullptr);
    const HRSRC found = FindResourceW(self, L"IDI_ICON1", MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
    ASSERT_NE(found, nullptr) << "no icon group IDI_ICON1";
    const auto* group = static_cast<const GroupIcon*>(LockResource(LoadResource(self, found)));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->Count, 1);
    EXPECT_EQ(group->Entries[0].Width, 32);
    EXPECT_EQ(group->Entries[0].Height, 32);
    EXPECT_EQ(group->Entries[0].ColourCount, 16);
    EXPECT_EQ(group->Entries[0].BitCount, 4);

    // And the system can make an icon of it.
    const HICON icon = static_cast<HICON>(LoadImageW(self, L"IDI_ICON1", IMAGE_ICON, 32, 32, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO parts{};
    ASSERT_TRUE(GetIconInfo(icon, &parts));
    BITMAP colour{};
    // A monochrome icon has no colour bitmap, so the handle is tested before its size is asked
    // for.
    ASSERT_TRUE(parts.hbmColor != nullptr && GetObjectW(parts.hbmColor, sizeof colour, &colour) == sizeof colour);
    EXPECT_EQ(colour.bmWidth, 32);
    EXPECT_EQ(colour.bmHeight, 32);
    // GetIconInfo creates both bitmaps for the caller, so they are deleted separately from the
    // icon.
    DeleteObject(parts.hbmColor);
    DeleteObject(parts.hbmMask);
    DestroyIcon(icon);
}

#else

TEST(WindowsResources, OnlyOnWindows)
{
    GTEST_SKIP() << "Windows resources";
}

#endif

} // namespace
