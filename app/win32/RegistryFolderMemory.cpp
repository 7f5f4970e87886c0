#include "app/win32/RegistryFolderMemory.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/WideText.h"

namespace quarnel::win32 {

namespace {

std::optional<std::string> ReadLastFolder(const std::wstring& key)
{
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), LastFolderValue, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), LastFolderValue, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    const std::string folder = WideToUtf8(text.data());
    if (folder.empty())
        return std::nullopt;
    return folder;
}

void WriteLastFolder(const std::wstring& keyName, const std::string& folder)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keyName.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return; // a folder not remembered costs the operator one more click, nothing else
    const std::wstring wide = Utf8ToWide(folder);
    RegSetValueExW(key, LastFolderValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
        static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

} // namespace

TFolderMemory RegistryFolderMemory(const std::wstring& key)
{
    return {[key] { return ReadLastFolder(key); }, [key](const std::string& folder) { WriteLastFolder(key, folder); }};
}

} // namespace quarnel::win32
