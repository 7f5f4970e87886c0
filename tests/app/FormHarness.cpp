#include "FormHarness.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <zlib.h>

#include "app/FormSeams.h"
#include "app/LoaderRoot.h"
#include "app/ProgramFolder.h"
#include "firmware/BuildDate.h"
#include "firmware/Cp1251.h"
#include "firmware/RomPacker.h"
#include "hostaddr/ProgramLauncher.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/Stream.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel::test {

// Shared by the harness and the chain threads, each of which holds its own reference. The mutex
// guards open and running, which both sides use.
struct TFormHarness::TChainGate {
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    int running = 0;
    std::vector<std::thread> chains;
};

namespace {

// Counts what the address command would start, and starts nothing; a watched chain ends
// on a thread of its own, as the elevated one does, when and how the harness says.
class TCountingLauncher : public TProgramLauncher {
public:
    TCountingLauncher(TFormHarness& harness, std::shared_ptr<TFormHarness::TChainGate> gate)
        : harness_(harness)
        , gate_(std::move(gate))
    {
    }
    void LaunchInOrder(const std::vector<TProgramLaunch>& programs) override
    {
        // Counts programs, not calls: one call with a list of three adds 3.
        harness_.AddressProgramsLaunched += static_cast<int>(programs.size());
    }
    void RunInOrderThen(const std::vector<TProgramLaunch>& programs, int, std::function<void(TChainEnd)> ended) override
    {
        LaunchInOrder(programs);
        std::lock_guard lock(gate_->mutex);
        ++gate_->running;
        // HoldChain and ChainEnd are copied here, so changing them later affects only chains
        // started afterwards. The gate is still locked while the thread is stored, so the new
        // chain cannot pass its first lock before that is done.
        gate_->chains.emplace_back([gate = gate_, hold = harness_.HoldChain, end = harness_.ChainEnd, ended = std::move(ended)] {
            {
                std::unique_lock lock(gate->mutex);
                if (hold)
                    gate->released.wait_for(lock, std::chrono::seconds(30), [&] { return gate->open; });
                // Lowered before ended is called, and the lock is released in between, so ended
                // may use the gate itself. ChainRunning can thus be false while ended is still to
                // run.
                --gate->running;
            }
            ended(end);
        });
    }

private:
    TFormHarness& harness_;
    std::shared_ptr<TFormHarness::TChainGate> gate_;
};

// The bench's watcher as the test drives it: it keeps the form's handler reachable while
// it lives, hands the harness's picture over at once unless held, and answers each fresh
// look through the hand-over, as the real one does from its thread.
class TBenchStandIn : public TBenchWatch {
public:
    TBenchStandIn(TFormHarness& harness, TBenchHandler& slot, std::shared_ptr<bool> watching, TBenchHandler handler)
        : harness_(harness)
        , slot_(slot)
        , watching_(std::move(watching))
    {
        // The slot is the harness's benchNews_, and it must be filled before ShowBench, which
        // throws on an empty handler. Unless held, the first picture thus reaches the form before
        // the call that creates the watcher has returned.
        slot_ = std::move(handler);
        *watching_ = true;
        if (!harness_.BenchHeld)
            harness_.ShowBench();
    }
    ~TBenchStandIn() override
    {
        *watching_ = false;
        slot_ = nullptr;
    }

    int LookAgain() override
    {
        const int look = ++harness_.LooksAsked;
        // The picture is drawn when the queued routine runs, so it includes changes made to the
        // harness after the look was asked for. The shared flag outlives this object and stops a
        // routine that comes due after the watcher has gone.
        MainThread::Queue([&harness = harness_, watching = watching_, look] {
            if (!*watching)
                return;
            TBenchSnapshot picture = harness.Picture();
            picture.Answers = look;
            harness.ShowBench(picture);
        });
        return look;
    }

private:
    TFormHarness& harness_;
    TBenchHandler& slot_;
    std::shared_ptr<bool> watching_;
};

std::filesystem::path MakeTemporaryFolder()
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto folder = base / ("quarnel-app-" + std::to_string(random() % 1000000000));
        // False means that the name is taken, so another number is tried; other failures throw
        // from here.
        if (std::filesystem::create_directory(folder))
            return folder;
    }
    throw Exception("no temporary folder");
}

} // namespace

TFormHarness::TFormHarness()
    : dir_(MakeTemporaryFolder())
    , gate_(std::make_shared<TChainGate>())
{
}

TFormHarness::~TFormHarness()
{
    // The gate opens before the joins, or a held chain would keep them waiting until its own time
    // limit. The joins come before the form goes, so each chain's ended routine runs while the
    // form still exists.
    ReleaseChain();
    for (auto& chain : gate_->chains)
        chain.join();
    // The form was built on a reference to the root, so it goes first.
    form_.reset();
    root_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

// Some settings are copied into the seams here and must be set beforehand: Port, OpenImageToCheck,
// Now, LookUpHardwareAddress and JournalFolder. Others, such as AddressPlan and ExecutableName,
// are read at each call and may change later.
TForm1& TFormHarness::Start()
{
    TFormSeams seams;
    seams.ExecutablePath = [this] { return JoinPath(Folder(), NativeSeparator(), ExecutableName); };
    seams.ServerPort = Port;
    seams.WatchBench = [this](TBenchHandler handler) -> std::unique_ptr<TBenchWatch> {
        if (WatchBench)
            return WatchBench(std::move(handler));
        return std::make_unique<TBenchStandIn>(*this, benchNews_, watching_, std::move(handler));
    };
    seams.MakeLauncher = [this] { return std::make_unique<TCountingLauncher>(*this, gate_); };
    seams.MakeAddressPlan = [this](const TBenchSnapshot& bench, void* ownerWindow) {
        return AddressPlan ? AddressPlan(bench, ownerWindow) : NetshAddressChangePlan(ownerWindow, "Ethernet 2");
    };
    if (OpenImageToCheck)
        seams.OpenImageToCheck = OpenImageToCheck;
    if (Now)
        seams.Now = Now;
    seams.LookUpHardwareAddress = LookUpHardwareAddress;
    if (JournalFolder)
        seams.JournalFolder = [folder = *JournalFolder] { return folder; };
    seams.WaitThen = [this](int milliseconds, std::function<void()> then) {
        // Due times count on the test's clock: a wait of 2000 asked for at 500 is due at 2500,
        // however much real time passes.
        formWaits_.push_back({clockMs_ + milliseconds, std::move(then)});
    };
    root_ = std::make_unique<TLoaderRoot>(std::move(seams));
    form_ = std::make_unique<TForm1>(View, *root_);
    form_->Create();
    AwaitImageCheck();
    // What the start-up left for the event loop (a failure's box), as the window's loop runs it.
    View.RunDueWaits();
    return *form_;
}

void TFormHarness::AwaitImageCheck()
{
    if (!PumpUntil(
            View, [this] { return !form_->ImageCheckPending(); }, 20000))
        throw Exception("the image check did not report within 20 s");
}

std::string TFormHarness::Folder() const
{
    return PathToUtf8(dir_.lexically_normal().make_preferred());
}

std::string TFormHarness::PathOf(const std::string& name) const
{
    return JoinPath(Folder(), NativeSeparator(), name);
}

void TFormHarness::ChooseFirmware(std::optional<std::string> answer)
{
    View.DialogAnswers.push_back(std::move(answer));
    Click(&TForm1::BitBtn1Click);
    AwaitImageCheck();
}

void TFormHarness::ReleaseChain()
{
    std::lock_guard lock(gate_->mutex);
    gate_->open = true;
    gate_->released.notify_all();
}

bool TFormHarness::ChainRunning() const
{
    std::lock_guard lock(gate_->mutex);
    return gate_->running > 0;
}

TBenchSnapshot TFormHarness::Picture() const
{
    std::vector<std::string> host;
    // An empty LocalIP gives an empty host list, not a list holding an empty address.
    if (!LocalIP.empty())
        host.push_back(LocalIP);
    return DrawBench(Adapters, host, Firewall, true, System);
}

void TFormHarness::ShowBench()
{
    ShowBench(Picture());
}

void TFormHarness::ShowBench(const TBenchSnapshot& picture)
{
    if (!benchNews_)
        throw Exception("the form watches no bench");
    // Told as the watcher tells it: with what changed since the picture handed over last.
    TBenchNews news;
    news.Picture = std::make_shared<const TBenchSnapshot>(picture);
    // The first hand-over has nothing to compare with, so its Changes stay as constructed.
    if (lastShown_)
        news.Changes = BenchChanges(*lastShown_, picture);
    // Stored before the handler runs, so a picture handed over from within the handler is compared
    // with this one.
    lastShown_ = news.Picture;
    benchNews_(news);
}

void TFormHarness::PlayersAddressOnPort()
{
    LocalIP = RequiredLocalIP;
    // Replaces the addresses of the first adapter, whatever its name, so the list must not be
    // empty. Nothing is handed over until ShowBench or Start.
    Adapters.front().Addresses = {RequiredLocalIP};
}

void TFormHarness::CableLink(bool up, const std::string& connection)
{
    auto port = std::find_if(Adapters.begin(), Adapters.end(), [&](const TAdapterRecord& a) { return a.Name == connection; });
    if (port == Adapters.end()) {
        Adapters.push_back(PlayersPort(connection));
        // push_back may move the elements, so the iterator is taken afresh.
        port = Adapters.end() - 1;
    }
    port->LinkUp = up;
    ShowBench();
}

void TFormHarness::PlugIn(const TAdapterRecord& port)
{
    // Names are not compared: with two ports of one name, CableLink changes the first and PullOut
    // removes both.
    Adapters.push_back(port);
    ShowBench();
}

void TFormHarness::PullOut(const std::string& connection)
{
    std::erase_if(Adapters, [&](const TAdapterRecord& a) { return a.Name == connection; });
    ShowBench();
}

TAdapterRecord PlayersPort(const std::string& name, bool linkUp, std::vector<std::string> addresses)
{
    TAdapterRecord port;
    port.Name = name;
    port.PhysicalWired = true;
    port.LinkUp = linkUp;
    port.Addresses = std::move(addresses);
    return port;
}

// The clock jumps first and the routines run after it. With the clock at 0 and a wait due at 100,
// PassTime(250) runs it at 250; if it asks for 100 more, that is due at 350 and stays. Waits due
// together run in the order they were asked for, not by due time. The round limit ends a routine
// that keeps asking for a wait of zero.
void TFormHarness::PassTime(int milliseconds)
{
    clockMs_ += milliseconds;
    // A wait's routine may ask for another; each round takes those due now.
    for (int round = 0; round < 100; ++round) {
        std::vector<std::function<void()>> due;
        for (auto wait = formWaits_.begin(); wait != formWaits_.end();) {
            if (wait->DueMs <= clockMs_) {
                // Due routines are taken out of the list before any runs, since a routine may add
                // a wait and so invalidate the iterators.
                due.push_back(std::move(wait->Then));
                wait = formWaits_.erase(wait);
            } else {
                ++wait;
            }
        }
        if (due.empty())
            return;
        for (auto& then : due)
            then();
    }
}

std::vector<std::string> TFormHarness::LogSince(size_t count) const
{
    const auto& lines = Log();
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(count, lines.size())), lines.end()};
}

bool TFormHarness::ServerActive() const
{
    return form_->TrivialFTPServer1->Active();
}

int TFormHarness::ServerPort() const
{
    const auto& bindings = form_->TrivialFTPServer1->Bindings;
    return bindings.empty() ? 0 : bindings.front()->Port;
}

std::string Cp1251(const char* utf8)
{
    return Utf8ToCp1251(utf8).value();
}

RomHeader GoodHeader()
{
    RomHeader header;
    header.PackerVersion = "1.0";
    header.FirmwareVersion = "2.17.3";
    header.PlayerModel = Cp1251("Велмора MX-410");
    header.BuildDate = CalendarToBuildDate({2026, 11, 20}) + 0.75;
    header.Description = Cp1251("Русская прошивка");
    return header;
}

void WriteRom(const std::string& path, const RomHeader& header, const std::vector<uint8_t>& payload)
{
    TMemoryStream source(payload);
    TFileStream out(Utf8ToPath(path), fmCreate);
    PackRomImage(source, out, header, 6);
}

void WriteDeflated(const std::string& path, const std::vector<uint8_t>& content)
{
    // Goes in as the room available, the worst case for this content, and comes back from compress
    // as the length used, to which the buffer is then cut.
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    std::vector<uint8_t> packed(size);
    if (compress(packed.data(), &size, content.data(), static_cast<uLong>(content.size())) != Z_OK)
        throw Exception("compress failed");
    packed.resize(size);
    WriteBytes(path, packed);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    TFileStream out(Utf8ToPath(path), fmCreate);
    // With no bytes the file is still created, but empty.
    if (!bytes.empty())
        out.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    TFileStream in(Utf8ToPath(path), fmOpenRead | fmShareDenyNone);
    std::vector<uint8_t> bytes(static_cast<size_t>(in.Size()));
    if (!bytes.empty())
        in.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

std::vector<uint8_t> Payload(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat quickly, the
        // lowest byte every 256 steps. Equal seeds give equal bytes, and a shorter payload is the
        // start of a longer one. Seed 0 starts from state 1, steps to 1015568748 and yields 60
        // first.
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

bool CanOpenExclusively(const std::string& path)
{
    try {
        // The probe closes again on return, so it holds no lock afterwards. False does not tell
        // why the open failed; exceptions of other types pass through.
        TFileStream probe(Utf8ToPath(path), fmOpenRead | fmShareExclusive);
        return true;
    } catch (const EFOpenError&) {
        return false;
    }
}

bool PumpUntil(TRecordingView& view, const std::function<bool()>& done, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is tested before the time, so one that already holds returns true without
    // serving anything, and one met in the last pass still counts. The limit is checked only
    // between passes, so a long routine can overrun it.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        MainThread::CheckSynchronize(10);
        view.RunDueWaits();
    }
    return true;
}

// Takes the answer by value so that the stream can be moved out of it; the caller then owns the
// stream.
std::unique_ptr<TStream> GrantedStreamOf(TRequestAnswer answer)
{
    auto* grant = std::get_if<TReadGrant>(&answer);
    return grant ? std::move(grant->Stream) : nullptr;
}

} // namespace quarnel::test
