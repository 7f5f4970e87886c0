// The Windows loader's single copy and its remembered folder, with the system's own
// mutexes, windows and registry.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "app/win32/RegistryFolderMemory.h"
#include "app/win32/SingleInstance.h"

namespace quarnel::win32 {
namespace {

// Runs the Windows loader's mutex, its raising of the first copy's window and its registry memory
// against the live system. Each test takes a name from this function, made of a stem, the process
// id and the tick count, so it does not meet a running loader or what another run left. Copies
// find each other by the mutex's name and the window by its class name, so both sides of a test
// must use the same string.
std::wstring OwnName(const wchar_t* stem)
{
    return std::wstring(stem) + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
}

TEST(Win32SingleInstance, TheMutexMakesLaterCopiesLaterUntilTheFirstEnds)
{
    const std::wstring name = L"Local\\" + OwnName(L"quarnel-test-");
    {
        const TSingleInstance first(name.c_str());
        EXPECT_TRUE(first.IsFirst());
        const TSingleInstance second(name.c_str());
        EXPECT_FALSE(second.IsFirst());
        const TSingleInstance third(name.c_str());
        EXPECT_FALSE(third.IsFirst());
    }
    const TSingleInstance afterwards(name.c_str());
    EXPECT_TRUE(afterwards.IsFirst()) << "the first copy's end frees the name";
}

TEST(Win32SingleInstance, TheFirstCopysMinimisedWindowIsRestored)
{
    const std::wstring className = OwnName(L"QuarnelTestFirstCopy");
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = className.c_str();
    ASSERT_NE(RegisterClassExW(&windowClass), 0);
    HWND window = CreateWindowExW(0, className.c_str(), L"first copy", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr,
        windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWMINIMIZED);
    // Without this the checks after the call could pass on a window that was never minimised.
    ASSERT_TRUE(IsIconic(window));

    EXPECT_TRUE(BringWindowToFront(className.c_str(), 2000));
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(IsWindowVisible(window));

    DestroyWindow(window);
    UnregisterClassW(className.c_str(), windowClass.hInstance);
    EXPECT_FALSE(BringWindowToFront(className.c_str(), 100)) << "no window of the class: nothing to show";
}

TEST(Win32RememberedFolder, TheFolderOutlivesTheMemoryThatWroteIt)
{
    const std::wstring key = L"Software\\" + OwnName(L"quarnel-test-");
    {
        const TFolderMemory memory = RegistryFolderMemory(key);
        EXPECT_EQ(memory.Recall(), std::nullopt);
        memory.Remember("C:\\Прошивки\\плеер");
    }
    // A new memory object reads the key, so the value must have come from the registry.
    EXPECT_EQ(RegistryFolderMemory(key).Recall(), std::optional<std::string>("C:\\Прошивки\\плеер"));
    // Clears the test's key from the user's registry; the check after it also shows that a missing
    // key reads as nothing remembered.
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    EXPECT_EQ(RegistryFolderMemory(key).Recall(), std::nullopt);
}

} // namespace
} // namespace quarnel::win32
