// The real Win32 window in a temporary program folder, driven by messages as the
// operator's mouse would drive it. The seams answer the firmware dialog, collect failures
// and help launches; the server listens on a free loopback port; what the window shows is
// read back from its controls.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/win32/MainThreadPump.h"
#include "app/FormSeams.h"
#include "app/win32/MainWindow.h"
#include "firmware/RomHeader.h"
#include "hostaddr/StaticAddressCommand.h"
#include "tests/app/DialogAnswers.h"

namespace quarnel::test {

class WindowTest : public ::testing::Test, public TDialogAnswers {
protected:
    WindowTest();
    ~WindowTest() override;

    // Creates the window, which runs its start-up.
    win32::TWin32MainWindow& Start();
    win32::TWin32MainWindow& Window() { return *window_; }
    TForm1& Form() { return window_->Form(); }

    // The program folder as the window sees it (native separators), and a file in it.
    std::string Folder() const;
    std::string PathOf(const std::string& name) const { return Folder() + "\\" + name; }

    // The log control's lines (its text split at CR LF; the break that ends the last line
    // makes no line of its own), and the status bar's panels as
    // the control holds them (panel 1 with its centring tab).
    std::vector<std::string> Log() const;
    std::string Panel(int panel) const;
    // The bound port of the server, 0 when it is off.
    int ServerPort() const;

    void Click(HWND button);
    // Takes the window object down (the form and its server with it), as the program's
    // end does.
    void DestroyWindowObject() { window_.reset(); }
    bool LogHas(const std::string& line) const;

    // What the seams saw and will answer.
    std::vector<std::string> Failures;
    std::vector<std::string> HelpOpened;
    std::vector<std::pair<HWND, TAttention>> AttentionAsked;
    int WindowGoneCount = 0;
    std::string LocalIP = "10.20.30.40";
    // Set before Start() for the address command: what starts its programs, and what it
    // plans (nothing is started, and this machine's adapters decide, when unset).
    std::function<std::unique_ptr<TProgramLauncher>()> MakeLauncher;
    std::function<TAddressChangePlan(const TBenchSnapshot&, void* ownerWindow)> MakeAddressPlan;
    // The bench as the window's stand-in watcher draws it, for each look: these adapters
    // and LocalIP; or, set before Start(), a watcher of the test's own.
    std::vector<TAdapterRecord> Adapters;
    std::function<std::unique_ptr<TBenchWatch>(TBenchHandler)> WatchBench;
    // Set before Start() to run with the real dialogs and message boxes.
    std::optional<win32::TWin32ViewSeams> ViewSeams;
    // Set before Start() to show the window right after it is built, as the program does
    // before its message loop runs.
    bool ShowAtStart = false;
    int Port = 0;

    std::filesystem::path dir_;

private:
    std::unique_ptr<win32::TMainThreadPump> pump_;
    std::unique_ptr<win32::TWin32MainWindow> window_;
};

// Runs the thread's messages (the window's, the hand-over's) until done() holds or the
// time is up; false when it ran out.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);
void PumpFor(int ms);

// The header of a good image: packer "1.0", a Cyrillic model and a two-line description.
RomHeader GoodHeader();
std::string Cp1251(const char* utf8);
void WriteRom(const std::filesystem::path& path, const RomHeader& header, const std::vector<uint8_t>& payload);
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
// Bytes that do not repeat in short cycles, so that a misplaced block shows.
std::vector<uint8_t> Payload(size_t size, uint32_t seed);
std::wstring WindowText(HWND window);
std::string Utf8(const std::wstring& text);

} // namespace quarnel::test
