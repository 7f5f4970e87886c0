// The loader's behaviour in a temporary program folder, with a recording view and every
// seam answered by the test: the server listens on a free port, the address command
// starts nothing.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RecordingView.h"
#include "app/Form1.h"
#include "app/LoaderRoot.h"
#include "hostaddr/BenchWatch.h"
#include "firmware/RomHeader.h"
#include "hostaddr/StaticAddressCommand.h"

namespace quarnel::test {

// A physical wired port, as the player's one looks before the player is on.
TAdapterRecord PlayersPort(const std::string& name, bool linkUp = false, std::vector<std::string> addresses = {});

class TFormHarness {
public:
    TFormHarness();
    ~TFormHarness();
    TFormHarness(const TFormHarness&) = delete;
    TFormHarness& operator=(const TFormHarness&) = delete;

    // Creates the form, which runs its start-up.
    TForm1& Start();
    TForm1& Form() { return *form_; }
    // Runs a handler as the view does when its control is used.
    void Click(void (TForm1::*handler)()) { form_->Run(handler); }

    std::string Folder() const; // the program folder, as the form sees it
    std::string PathOf(const std::string& name) const;

    // Clicks "Файл rom" with the given dialog answer (nothing: the operator cancels).
    // Start and ChooseFirmware return once the chosen image's whole check has reported.
    void ChooseFirmware(std::optional<std::string> answer);
    // Serves the hand-over until the image's whole check has reported (at most 20 s).
    void AwaitImageCheck();

    const std::vector<std::string>& Log() const { return View.Log; }
    // The log lines appended since the given count of lines.
    std::vector<std::string> LogSince(size_t count) const;
    std::string Panel(int panel) const { return View.Panels[panel - 1]; }
    bool ServerActive() const;
    int ServerPort() const; // the bound port, once active

    TRecordingView View;
    std::vector<std::string>& Failures = View.Failures;
    std::string LocalIP = "10.20.30.40";
    std::string ExecutableName = "quarnel";
    int Port = 0; // the server's port; 0 asks the system for a free one
    int AddressProgramsLaunched = 0;
    // The elevated set-up as the stand-in launcher runs it, on a thread of its own: how
    // it ends, and whether it first waits for ReleaseChain (a slow chain, or a rights
    // prompt left open; at most 30 s).
    TChainEnd ChainEnd = TChainEnd::Ended;
    bool HoldChain = false;
    void ReleaseChain();
    bool ChainRunning() const;
    // The bench as the stand-in watcher pictures it: the adapters (the player's port
    // "Ethernet 2", without link and without an address, unless a test says otherwise),
    // the host's address and the firewall's verdict (unset: still being read).
    std::vector<TAdapterRecord> Adapters{PlayersPort("Ethernet 2")};
    std::optional<TFirewallVerdict> Firewall = TFirewallVerdict{};
    TBenchSystem System;
    // The picture drawn from the above, as the watcher would hand it over.
    TBenchSnapshot Picture() const;
    // When set, the form's watcher in place of the stand-in (a real worker, with readers
    // of the test's own).
    std::function<std::unique_ptr<TBenchWatch>(TBenchHandler)> WatchBench;
    // Held, the watcher hands nothing over at start-up, as a slow reader would not.
    bool BenchHeld = false;
    // Hands the current picture to the form now, as the watcher's news on the main thread.
    void ShowBench();
    // Hands the given picture over instead.
    void ShowBench(const TBenchSnapshot& picture);
    // The players' address on the player's port, and so the computer's.
    void PlayersAddressOnPort();
    // How often the form asked for a fresh look; each is answered through the hand-over.
    int LooksAsked = 0;
    // What the address command plans from the picture: a change of "Ethernet 2" through
    // the counting launcher, unless a test says otherwise.
    std::function<TAddressChangePlan(const TBenchSnapshot&, void* ownerWindow)> AddressPlan;
    // What the form's seams use when set: the file the whole check reads, the clock.
    std::function<std::unique_ptr<TStream>(const std::string&)> OpenImageToCheck;
    std::function<std::chrono::steady_clock::time_point()> Now;
    // The server's look-up of a sender's hardware address, when set.
    std::function<std::string(const std::string& ipv4)> LookUpHardwareAddress;
    // Set, the form keeps its flash journal there (empty: the system named no folder).
    std::optional<std::optional<std::filesystem::path>> JournalFolder;

    struct TChainGate;
    // The link of the named port (added as a physical wired port when the picture has
    // none), handed over at once.
    void CableLink(bool up, const std::string& connection = "Ethernet 2");
    // A wired port plugged in, or pulled out, handed over at once.
    void PlugIn(const TAdapterRecord& port);
    void PullOut(const std::string& connection);
    // The form's own waits run on a clock of the test's: this runs those due by then.
    void PassTime(int milliseconds);

private:
    struct TFormWait {
        int64_t DueMs;
        std::function<void()> Then;
    };
    std::filesystem::path dir_;
    std::shared_ptr<TChainGate> gate_;
    TBenchHandler benchNews_;
    std::shared_ptr<bool> watching_ = std::make_shared<bool>(false);
    int64_t clockMs_ = 0;
    std::vector<TFormWait> formWaits_;
    std::shared_ptr<const TBenchSnapshot> lastShown_;
    std::unique_ptr<TLoaderRoot> root_;
    std::unique_ptr<TForm1> form_;
};

// The header of a good image: packer "1.0", a Cyrillic model and description.
RomHeader GoodHeader();
// A ROM image of header and payload at path.
void WriteRom(const std::string& path, const RomHeader& header, const std::vector<uint8_t>& payload);
// A zlib stream whose inflated content is just these bytes (no full header).
void WriteDeflated(const std::string& path, const std::vector<uint8_t>& content);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);
// Bytes that do not repeat in short cycles, so that a misplaced block shows.
std::vector<uint8_t> Payload(size_t size, uint32_t seed);
// Whether the file can be opened for reading with no sharing right now.
bool CanOpenExclusively(const std::string& path);
// Texts as Windows-1251 bytes, for header fields.
std::string Cp1251(const char* utf8);
// Serves the hand-over to the main thread and the view's due waits until done() holds
// or the time is up; false when the time ran out.
bool PumpUntil(TRecordingView& view, const std::function<bool()>& done, int timeoutMs);
// The stream a read-file answer grants; null for a refusal.
std::unique_ptr<TStream> GrantedStreamOf(TRequestAnswer answer);

} // namespace quarnel::test
