// The executable's icon and version resource (app/win32/quarnel.rc), compiled into this
// test exactly as the window's build compiles it, read back through the system's own calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "quarnel/Version.h"
#include "quarnel/WindowsFiles.h"
#endif

namespace {

#ifdef _WIN32

std::vector<uint8_t> VersionInfoOf(const wchar_t* path)
{
    DWORD ignored = 0;
    std::vector<uint8_t> info(GetFileVersionInfoSizeW(path, &ignored));
    if (info.empty() || !GetFileVersionInfoW(path, 0, static_cast<DWORD>(info.size()), info.data())) {
        info.clear();
    }
    return info;
}

std::vector<uint8_t> OwnVersionInfo()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return VersionInfoOf(path);
}

std::wstring StringValue(std::vector<uint8_t>& info, const std::wstring& name)
{
    void* value = nullptr;
    UINT length = 0;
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
        {L"FileVersion", L"" QUARNEL_VERSION_TEXT},
        {L"ProductVersion", L"" QUARNEL_VERSION_TEXT},
        {L"ProductName", L"quarnel"},
        {L"OriginalFilename", L"" QUARNEL_LOADER_FILE_NAME},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringValue(info, c.name), c.text) << std::string(c.name, c.name + wcslen(c.name));
    }
    // One translation: Russian, UTF-16, the block the texts are in.
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", &value, &length));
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
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), QUARNEL_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), QUARNEL_VERSION_MINOR);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ((fixed->dwFileFlags & VS_FF_PRERELEASE) != 0, QUARNEL_VERSION_IS_PRERELEASE != 0);
}

#ifdef QUARNEL_LOADER_PATH
// The built executables themselves, as Explorer reads them: each its own name and
// description, the project's version, and a manifest that names every Windows the
// download is for and takes long paths.
struct TExecutable {
    const char* Path;
    const wchar_t* OriginalFilename;
    const wchar_t* InternalName;
    const wchar_t* Description;
    const char* AssemblyName;
};

const TExecutable Executables[] = {
    {QUARNEL_LOADER_PATH, L"" QUARNEL_LOADER_FILE_NAME, L"quarnel", L"Загрузчик прошивок формата rom и bin", "name=\"quarnel\""},
    {QUARNEL_ROM_PATH, L"" QUARNEL_ROM_FILE_NAME, L"quarnel-rom", L"Просмотр, сборка и распаковка файлов прошивок rom",
        "name=\"quarnel-rom\""},
};

std::wstring WidePath(const char* path)
{
    return std::wstring(path, path + strlen(path));
}

std::string ManifestOf(const char* path)
{
    const HMODULE module = LoadLibraryExW(WidePath(path).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr)
        return {};
    std::string text;
    if (const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */)) {
        const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
        if (bytes != nullptr)
            text.assign(bytes, SizeofResource(module, found));
    }
    FreeLibrary(module);
    return text;
}

TEST(WindowsResources, EveryExecutableNamesItselfAndTheProjectsVersion)
{
    for (const TExecutable& executable : Executables) {
        SCOPED_TRACE(executable.Path);
        std::vector<uint8_t> info = VersionInfoOf(WidePath(executable.Path).c_str());
        ASSERT_FALSE(info.empty()) << "no version resource";
        EXPECT_EQ(StringValue(info, L"OriginalFilename"), executable.OriginalFilename);
        EXPECT_EQ(StringValue(info, L"InternalName"), executable.InternalName);
        EXPECT_EQ(StringValue(info, L"FileDescription"), executable.Description);
        EXPECT_EQ(StringValue(info, L"FileVersion"), L"" QUARNEL_VERSION_TEXT);
        EXPECT_EQ(StringValue(info, L"ProductVersion"), L"" QUARNEL_VERSION_TEXT);
        void* value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &value, &length));
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
        EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), QUARNEL_VERSION_MAJOR);
        EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), QUARNEL_VERSION_MINOR);
        EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), QUARNEL_VERSION_PATCH);
    }
}

TEST(WindowsResources, EveryExecutablesManifestNamesWindows7To11AndLongPaths)
{
    const std::string version = "version=\"" + std::to_string(QUARNEL_VERSION_MAJOR) + '.' + std::to_string(QUARNEL_VERSION_MINOR) + '.'
        + std::to_string(QUARNEL_VERSION_PATCH) + ".0\"";
    const std::vector<std::pair<const char*, const char*>> needed = {
        {"Windows 7", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"},
        {"Windows 8", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"},
        {"Windows 8.1", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"},
        {"Windows 10 and 11", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"},
        {"long paths", "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>"},
        {"no elevation", "level=\"asInvoker\""},
        {"the project's version", version.c_str()},
    };
    for (const TExecutable& executable : Executables) {
        SCOPED_TRACE(executable.Path);
        const std::string manifest = ManifestOf(executable.Path);
        ASSERT_FALSE(manifest.empty()) << "no manifest";
        EXPECT_NE(manifest.find(executable.AssemblyName), std::string::npos) << manifest;
        for (const auto& [what, text] : needed)
            EXPECT_NE(manifest.find(text), std::string::npos) << what << ":\n" << manifest;
    }
}
#endif

#pragma pack(push, 2)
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
    ASSERT_TRUE(parts.hbmColor != nullptr && GetObjectW(parts.hbmColor, sizeof colour, &colour) == sizeof colour);
    EXPECT_EQ(colour.bmWidth, 32);
    EXPECT_EQ(colour.bmHeight, 32);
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
