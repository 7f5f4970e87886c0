// The firmware dialog's last folder in the user's registry:
// HKEY_CURRENT_USER\Software\quarnel, value LastFolder (REG_SZ).
#pragma once

#include <string>

#include "app/RememberedFolder.h"

namespace quarnel::win32 {

inline constexpr const wchar_t* SettingsKey = L"Software\\quarnel";
inline constexpr const wchar_t* LastFolderValue = L"LastFolder";

// key below HKEY_CURRENT_USER; the program's is SettingsKey.
TFolderMemory RegistryFolderMemory(const std::wstring& key = SettingsKey);

} // namespace quarnel::win32
