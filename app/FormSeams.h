// What the loader's behaviour takes from its surroundings, apart from the window. The
// program passes the defaults; tests pass their own so that the loader runs in a
// temporary folder, on a free port, without starting programs.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hostaddr/BenchWatch.h"
#include "platform/Stream.h"

namespace quarnel {

class TProgramLauncher;
struct TAddressChangePlan;

// Opens a chosen image for its whole check, for reading, shared with other readers only.
std::unique_ptr<TStream> OpenImageFileToCheck(const std::string& utf8Path);

struct TFormSeams {
    // Full path of the running executable, in native form; the program folder comes from it.
    std::function<std::string()> ExecutablePath;
    // The default image's full path for the program's folder; left empty, the one in
    // that folder.
    std::function<std::string(const std::string& programFolder)> DefaultImage;
    // UDP port of the TFTP server: the players ask on 69.
    int ServerPort = 69;
    // Watches the bench on a worker of its own: its pictures reach the handler on the
    // main thread. Left empty, or giving nullptr, the form knows an empty bench.
    std::function<std::unique_ptr<TBenchWatch>(TBenchHandler)> WatchBench;
    // Runs the system's programs for the address command.
    std::function<std::unique_ptr<TProgramLauncher>()> MakeLauncher;
    // Plans the address command's change from the latest picture of the bench, for the
    // window given; asks the system nothing.
    std::function<TAddressChangePlan(const TBenchSnapshot&, void* ownerWindow)> MakeAddressPlan;
    // The file that the whole-image check reads; held open while it reads.
    std::function<std::unique_ptr<TStream>(const std::string& utf8Path)> OpenImageToCheck = OpenImageFileToCheck;
    // The clock that times transfers for the operator.
    std::function<std::chrono::steady_clock::time_point()> Now = [] { return std::chrono::steady_clock::now(); };
    // Waits without holding up the window, then runs then() on the main thread; left
    // empty, the window's own wait serves.
    std::function<void(int milliseconds, std::function<void()> then)> WaitThen;
    // The hardware address of a request's sender, asked on the server's listener thread
    // from the system's neighbour table; left empty, none is asked.
    std::function<std::string(const std::string& ipv4)> LookUpHardwareAddress;
    // The flash journal's folder (empty when the system names none); left unset, no
    // journal is kept, as in the window's pictures for the documents.
    std::function<std::optional<std::filesystem::path>()> JournalFolder;
};

// The seams of the real program.
TFormSeams ProductionSeams();

} // namespace quarnel
