// The load and fault run: many players at once, a flood of malformed datagrams while
// they fetch, players that vanish mid-transfer, the window's own serving path, and the
// memory a large image costs. Loopback only, bounded in count and time. Prints a table
// of what was tried and what held; exits non-zero when anything did not.
//   quarnel_load_faults [--quick] [--clients N] [--malformed N] [--payload-kib K]
//                       [--memory-mib M] [--memory-blksize B] [--no-window]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Fetch.h"
#include "LoadSections.h"
#include "MalformedFlood.h"
#include "Payloads.h"
#include "ProcessFigures.h"
#include "RawTftpClient.h"
#include "Report.h"
#include "ServedImage.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quarnel::load {

namespace {

using Clock = std::chrono::steady_clock;
using interop::ImageKind;
using interop::ImageServer;

// The defaults are the full run; --quick swaps in a smaller set. The number of refusals has no
// flag of its own, so --quick is the one way to change it.
struct Options {
    int clients = 64;
    int64_t malformed = 20000;
    int payloadKiB = 4096;
    int memoryMiB = 1024;
    int memoryBlockSize = 8192;
    bool window = true;
    int refusals = 100000;
};

// Arguments apply from left to right and the last one wins: "--quick --clients 8" runs 8 clients,
// "--clients 8 --quick" runs 16.
Options Parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument and moves i past it. A missing or non-numeric value reads
        // as 0, which the caller's clamp then settles: a trailing --clients gives 1.
        auto next = [&] { return i + 1 < argc ? std::atoll(argv[++i]) : 0; };
        if (arg == "--quick") {
            options.clients = 16;
            options.malformed = 2000;
            options.payloadKiB = 128;
            options.memoryMiB = 32;
            options.refusals = 12000;
        } else if (arg == "--clients") {
            // Clamped as long long and narrowed afterwards, so 5000000000 becomes 256 instead of
            // whatever an int would keep of it.
            options.clients = static_cast<int>(std::clamp<long long>(next(), 1, 256));
        } else if (arg == "--malformed") {
            options.malformed = std::clamp<long long>(next(), 0, 1000000);
        } else if (arg == "--payload-kib") {
            options.payloadKiB = static_cast<int>(std::clamp<long long>(next(), 1, 65536));
        } else if (arg == "--memory-mib") {
            // The lower bound is 0 because main takes 0 to mean that the memory sections are
            // skipped.
            options.memoryMiB = static_cast<int>(std::clamp<long long>(next(), 0, 4096));
        } else if (arg == "--memory-blksize") {
            options.memoryBlockSize = static_cast<int>(std::clamp<long long>(next(), 0, 65464));
        } else if (arg == "--no-window") {
            options.window = false;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
            // Status 2 keeps a mistyped command apart from a run whose checks failed, for which
            // main returns 1.
            std::exit(2);
        }
    }
    return options;
}

// Runs work on a thread of its own while the main thread serves the server's hand-over,
// as the window's event loop would; gives up waiting after limit.
template <typename Result> bool PumpUntilReady(ImageServer& server, std::future<Result>& pending, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    // A zero wait only polls, which leaves this thread free to pump. Time is checked only while
    // the result is still out, so one that arrives right at the limit counts. After false the task
    // is still running and the future still holds it.
    while (pending.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        if (Clock::now() > deadline) {
            return false;
        }
        server.Pump(10);
    }
    return true;
}

// A well-behaved player fetches the whole image while the server is pumped; a verified
// fetch is counted in the totals.
bool ServeWholeImage(ImageServer& server, const std::vector<uint8_t>& payload, Totals& totals)
{
    FetchRequest request;
    request.serverPort = server.Port();
    request.expected = &payload;
    // The request is copied into the thread, but its expected pointer still leads to the caller's
    // payload. That holds even after a time-out: a future from std::async waits for its task when
    // destroyed, so this function cannot return before Fetch does.
    auto fetch = std::async(std::launch::async, [request] { return Fetch(request); });
    // get() is reached only when the result is ready; a time-out short-circuits to "not served".
    const bool served = PumpUntilReady(server, fetch, std::chrono::seconds(60)) && fetch.get().verified;
    totals.transfers += served ? 1 : 0;
    totals.bytesVerified += served ? static_cast<int64_t>(payload.size()) : 0;
    return served;
}

// The player's local port is the peer port in the server's report, which ties the two together.
// Callers want exactly 1: 0 means the end was never reported, 2 that it was reported twice.
int CompletionsFor(const ImageServer& server, int peerPort)
{
    return static_cast<int>(std::count_if(server.Completed().begin(), server.Completed().end(),
        [&](const interop::TransferReport& report) { return report.PeerPort == peerPort; }));
}

std::string Figure(int64_t value)
{
    return std::to_string(value);
}

// Both lists are taken by value because set_difference needs them sorted. Repeated names are
// matched one for one: with "a" once before and three times after, "a" comes out twice.
std::vector<std::string> Added(std::vector<std::string> before, std::vector<std::string> after)
{
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    return added;
}

// Gives " (a, b)" with its leading space, or nothing at all for an empty list, so callers can
// append it straight to a figure.
std::string Listed(const std::vector<std::string>& targets)
{
    std::string text;
    for (const auto& target : targets) {
        text += (text.empty() ? " (" : ", ") + target;
    }
    return text.empty() ? text : text + ")";
}

// Players and flood run on threads of their own while this one pumps the server and collects the
// results in launch order. The rows are judged only after the flood has ended and the transfers
// have been waited for; then the same server must still refuse, serve and let go of the image.
void ManyClientsUnderFlood(const Options& options, Totals& totals, Report& report)
{
    interop::ScratchFolder folder;
    const std::string image = folder.File("firmware.rom");
    // The odd 333 bytes make the last block a short one: 4096 KiB gives 4194637 bytes, which
    // leaves 333 over at block sizes of 512, 1024 and 8192.
    const std::vector<uint8_t> payload = interop::MakePayload(static_cast<size_t>(options.payloadKiB) * 1024 + 333, 64);
    interop::WritePackedImage(image, payload);

    ImageServer server(image, ImageKind::Packed);
    // live, payload and server must be declared before fetches. If the loop below breaks off
    // early, the futures left over wait for their threads on destruction, and those threads still
    // use all three.
    LivePorts live;
    std::atomic<bool> stopFlood{false};
    FloodCounts flood;
    // Block sizes a real player, a real client and a careless one ask for.
    const int32_t blockSizes[] = {0, 0, 0, 1024, 1428, 8192, 100, 65464};
    std::vector<std::future<FetchResult>> fetches;
    const auto start = Clock::now();
    for (int i = 0; i < options.clients; ++i) {
        FetchRequest request;
        request.serverPort = server.Port();
        request.fileName = "client-" + std::to_string(i) + ".rom";
        // Client 3 asks for 1024, client 7 for 65464, and client 8 starts again at 0; 64 clients
        // use each entry eight times.
        request.blockSize = blockSizes[i % std::size(blockSizes)];
        request.expected = &payload;
        request.limit = std::chrono::seconds(240);
        request.onTransferPort = [&live](int port) { live.Add(port); };
        // The request is captured by copy because the loop's own ends with the iteration; live is
        // shared with the flood.
        fetches.push_back(std::async(std::launch::async, [request, &live] {
            FetchResult result = Fetch(request);
            // Withdrawn as soon as the fetch returns, so that the flood goes on aiming at
            // transfers in progress.
            live.Remove(result.transferPort);
            return result;
        }));
    }
    auto flooding
        = std::async(std::launch::async, [&] { Flood(server.Port(), live, options.malformed, 2026, stopFlood, flood); });

    int completed = 0;
    int verified = 0;
    int64_t bytes = 0;
    std::string firstFailure;
    for (auto& fetch : fetches) {
        // Longer than the 240 s each request is given, so a slow client should end with a failure
        // of its own before this wait runs out.
        if (!PumpUntilReady(server, fetch, std::chrono::seconds(300))) {
            firstFailure = "a client did not finish in 300 s";
            // Clients not collected stay out of verified, which makes every row that compares it
            // with options.clients fail.
            break;
        }
        const FetchResult result = fetch.get();
        completed += result.completed ? 1 : 0;
        verified += result.verified ? 1 : 0;
        bytes += result.verified ? result.bytes : 0;
        if (!result.verified && firstFailure.empty()) {
            // Without a failure text the reason is the server's ERROR reply. Only the first fault
            // is kept for the table.
            firstFailure = result.failure.empty() ? "ERROR " + Figure(result.errorCode) + " " + result.errorText : result.failure;
        }
    }
    // Taken before waiting for the flood, so the figure covers the fetches alone.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::future<void> floodDone = std::move(flooding);
    PumpUntilReady(server, floodDone, std::chrono::seconds(60));
    // The flood has had up to 60 s more to send its full count; now it is told to stop. The wait
    // must come before flood is read below, since its thread writes the counts until it returns.
    stopFlood = true;
    floodDone.wait();
    server.WaitForTransfers(std::chrono::seconds(30));

    totals.transfers += verified;
    totals.bytesVerified += bytes;
    totals.malformed += flood.toRequestPort + flood.toTransferPorts;
    report.Row(Figure(options.clients) + " clients fetching at once, blksize 0..65464",
        Figure(verified) + "/" + Figure(options.clients) + " byte-identical, " + Figure(bytes) + " bytes in "
            + std::to_string(seconds).substr(0, 5) + " s" + (firstFailure.empty() ? "" : "; first fault: " + firstFailure),
        verified == options.clients);
    report.Row(Figure(flood.toRequestPort) + " malformed datagrams to the request port",
        "served on regardless (" + Figure(static_cast<int64_t>(RequestPortKinds().size())) + " kinds)",
        verified == options.clients);
    // Needs at least one such datagram: without any, undisturbed transfers would prove nothing.
    report.Row(Figure(flood.toTransferPorts) + " stranger datagrams to live transfer ports",
        "dropped, no transfer disturbed (" + Figure(static_cast<int64_t>(TransferPortKinds().size())) + " kinds)",
        verified == options.clients && flood.toTransferPorts > 0);
    // Reports, grants and clients must all agree. all_of is true for an empty list, so the
    // comparison with options.clients is what keeps a server that granted nothing from passing.
    const int granted = server.Granted();
    const auto& reports = server.Completed();
    const bool allSucceeded = std::all_of(reports.begin(), reports.end(), [](const auto& r) { return r.Success; });
    report.Row("completion reported once per transfer",
        Figure(static_cast<int64_t>(reports.size())) + " completions for " + Figure(granted) + " granted, all Success",
        static_cast<int>(reports.size()) == granted && granted == options.clients && allSucceeded);

    // The request port still answers: a refusal at once, then a whole fetch.
    // Asked the way a player asks: again when no answer came, since the flood may still
    // fill the port's queue and a full queue drops datagrams.
    auto asking = std::async(std::launch::async, [port = server.Port()] {
        Exchange exchange;
        // Three tries of 2 s each take about 6 s, within the 10 s the server is pumped for below.
        for (int attempt = 0; attempt < 3 && !exchange.answered; ++attempt) {
            exchange = SendAndWait(port, ReadRequest("x", "mail"), 2000);
        }
        return exchange;
    });
    PumpUntilReady(server, asking, std::chrono::seconds(10));
    const Exchange refusal = asking.get();
    // TFTP numbers are two bytes, high byte first: byte 1 holds opcode 5 (ERROR) and byte 3 error
    // code 4 (illegal operation). The size is tested first, so a short reply is never indexed past
    // its end.
    const bool refused = refusal.answered && refusal.reply.size() > 4 && refusal.reply[1] == 5 && refusal.reply[3] == 4;
    const bool servedAfter = ServeWholeImage(server, payload, totals);
    // The text of an unexpected reply starts after its four header bytes; min keeps the start
    // within a reply shorter than that.
    const std::string answer = !refusal.answered ? "NO ANSWER to a bad mode"
        : refused                                ? "answers ERROR 4 to a bad mode"
                                                 : "WRONG ANSWER to a bad mode: "
            + std::string(refusal.reply.begin() + std::min<size_t>(4, refusal.reply.size()), refusal.reply.end());
    report.Row("request port after the flood", answer + ", " + (servedAfter ? "serves a whole image" : "DOES NOT SERVE"),
        refused && servedAfter);
    server.WaitForTransfers(std::chrono::seconds(10));
    // Counted while the server still exists, so the transfers themselves must have closed the
    // image.
    const int openOnImage = DescriptorsOpenOn(image);
    totals.imageHandlesLeft += openOnImage;
    report.Row("image file after the transfers", Figure(openOnImage) + " descriptors still open on it", openOnImage == 0);
}

struct VanishCase {
    const char* name;
    ClientConduct conduct;
};

// Starts both vanishing players, serves a healthy one beside them, then pumps until the server
// must have given up on them. Each is judged by how often, when and with what result its end was
// reported.
void VanishingClients(Totals& totals, Report& report)
{
    interop::ScratchFolder folder;
    const std::string image = folder.File("firmware.rom");
    // 391 blocks at 512 bytes each, so a player lost at DATA 2 leaves nearly the whole transfer
    // undone.
    const std::vector<uint8_t> payload = interop::MakePayload(200000, 7);
    interop::WritePackedImage(image, payload);
    ImageServer server(image, ImageKind::Packed);

    const VanishCase cases[] = {
        {"client goes silent after DATA 2", ClientConduct::GoSilent},
        {"client closes its socket (ICMP port unreachable)", ClientConduct::CloseSocket},
    };
    struct Running {
        // Points into cases, which must outlive running.
        const VanishCase* what;
        std::future<FetchResult> fetch;
        Clock::time_point start;
    };
    std::vector<Running> running;
    for (const auto& c : cases) {
        FetchRequest request;
        request.serverPort = server.Port();
        request.conduct = c.conduct;
        request.expected = &payload;
        // Braced values are evaluated in order, so the start time is read after the launch.
        running.push_back({&c, std::async(std::launch::async, [request] { return Fetch(request); }), Clock::now()});
    }
    // Meanwhile a well-behaved player is served from the same port.
    const bool healthyServed = ServeWholeImage(server, payload, totals);

    // When each transfer reported its end, by the player's port.
    std::map<int, Clock::time_point> endedAt;
    auto noteCompletions = [&] {
        for (const auto& c : server.Completed()) {
            // emplace leaves an existing entry alone, so repeated passes over the same reports
            // keep the time at which each was first seen, accurate to about one pump.
            endedAt.emplace(c.PeerPort, Clock::now());
        }
    };
    // One second beyond the latest end accepted below, so an ending that comes too late is still
    // seen and shown with its time.
    const auto watchUntil = running.front().start + std::chrono::seconds(46);
    while (Clock::now() < watchUntil) {
        server.Pump(10);
        noteCompletions();
    }
    for (auto& r : running) {
        const FetchResult result = r.fetch.get();
        const int completions = CompletionsFor(server, result.localPort);
        // Starts as true so that a player whose end was never reported cannot pass for one
        // reported as failed.
        bool success = true;
        for (const auto& c : server.Completed()) {
            if (c.PeerPort == result.localPort) {
                success = c.Success;
            }
        }
        const auto ended = endedAt.find(result.localPort);
        // The transfer gives up by its own time-out: DATA 2 sent eight times, the waits
        // backing off from 1.5 s to 6 s, and given up 40.5 s after its first send.
        const double endedAfter = ended == endedAt.end() ? -1.0 : std::chrono::duration<double>(ended->second - r.start).count();
        // From 40 to 45 s leaves room above the expected 40.5 s for the start of the transfer and
        // for polling. An earlier end would mean that the server gave up too soon.
        report.Row(r.what->name,
            "ended after " + std::to_string(endedAfter).substr(0, 4) + " s, completion reported " + Figure(completions)
                + "x, Success " + (success ? "true" : "false"),
            completions == 1 && !success && endedAfter >= 40.0 && endedAfter <= 45.0);
    }
    report.Row("listener while players vanish", healthyServed ? "served another player in full" : "DID NOT SERVE", healthyServed);
    const bool afterServed = ServeWholeImage(server, payload, totals);
    report.Row("listener after players vanished", afterServed ? "serves a whole image" : "DOES NOT SERVE", afterServed);
    server.WaitForTransfers(std::chrono::seconds(10));
    const int openOnImage = DescriptorsOpenOn(image);
    totals.imageHandlesLeft += openOnImage;
    report.Row("image file after vanished players", Figure(openOnImage) + " descriptors still open on it", openOnImage == 0);
}

// Comes after every section. Under AddressSanitizer the leak checker decides; otherwise growth of
// the heap since the start is the only sign available, and up to 1 MiB is accepted.
void LeakCheck(Totals& totals, int64_t heapBefore, Report& report)
{
#if defined(__SANITIZE_ADDRESS__)
    (void)heapBefore;
    // The recoverable form reports and returns, so the summary is still printed. It tells only
    // whether anything leaked, hence 1 and not a number of leaks.
    const int leaked = __lsan_do_recoverable_leak_check();
    totals.leaks = leaked ? 1 : 0;
    report.Row("leaks (LeakSanitizer)", leaked ? "LEAKS REPORTED above" : "none", leaked == 0);
#else
    const int64_t grown = HeapInUse() - heapBefore;
    // Makes main print "not checked" in place of a count.
    totals.leaks = -1;
    // Whole KiB, so growth of 500 bytes shows as "+0 KiB"; a heap that shrank has its own minus
    // sign and passes.
    report.Row("heap in use after every section",
        (grown > 0 ? "+" : "") + Figure(grown / 1024) + " KiB against the start (LeakSanitizer: run the ASan build)",
        grown < 1024 * 1024);
#endif
}

} // namespace

} // namespace quarnel::load

// Baselines are taken before any section runs, each section adds to the same totals and report,
// and the exit status comes from the report's rows alone; the printed totals do not affect it.
int main(int argc, char** argv)
{
    using namespace quarnel::load;
    const Options options = Parse(argc, argv);
    Report report;
    Totals totals;
    std::printf("%-4s %-58s %s\n", "", "tried", "held");
    const std::vector<std::string> descriptorsBefore = DescriptorTargets();
    const int64_t heapBefore = HeapInUse();

    // First, so that "at rest" is a loader that has served nothing yet.
    if (options.memoryMiB > 0) {
        LargeImageMemory(options.memoryMiB, options.memoryBlockSize, LargeImageRoad::FromTheCopy, totals, report);
        LargeImageMemory(options.memoryMiB, options.memoryBlockSize, LargeImageRoad::ReadAhead, totals, report);
    }
    ManyClientsUnderFlood(options, totals, report);
    VanishingClients(totals, report);
    // Serves twice: compared with the start it shows what the server sections left, and it is the
    // baseline for the window section, which is then charged only with its own leftovers.
    const std::vector<std::string> descriptorsAfterServer = DescriptorTargets();
    const std::vector<std::string> leftByServer = Added(descriptorsBefore, descriptorsAfterServer);
    totals.handlesLeft += static_cast<int>(leftByServer.size());
    report.Row("descriptors after the server sections",
        Figure(static_cast<int64_t>(descriptorsBefore.size())) + " before, "
            + Figure(static_cast<int64_t>(descriptorsAfterServer.size())) + " after" + Listed(leftByServer),
        leftByServer.empty());
    if (options.window) {
        WindowServingPath(options.refusals, totals, report);
        const std::vector<std::string> leftByWindow = Added(descriptorsAfterServer, DescriptorTargets());
        const int ours = static_cast<int>(leftByWindow.size());
        totals.handlesLeft += ours;
        report.Row(
            "descriptors after the window section", Figure(ours) + " sockets or files left" + Listed(leftByWindow), ours == 0);
    }
    LeakCheck(totals, heapBefore, report);

    std::printf("\ntransfers completed byte-identical: %d\n", totals.transfers);
    std::printf("bytes verified:                     %lld\n", static_cast<long long>(totals.bytesVerified));
    std::printf("malformed datagrams sent:           %lld\n", static_cast<long long>(totals.malformed));
    std::printf("crashes:                            0 (the run reached its end)\n");
    if (totals.leaks >= 0) {
        std::printf("leaks:                              %d\n", totals.leaks);
    } else {
        std::printf("leaks:                              not checked in this build (run the ASan build)\n");
    }
    std::printf("file handles left open:             %d (%d on firmware images)\n", std::max(0, totals.handlesLeft),
        totals.imageHandlesLeft);
    std::printf("checks failed:                      %d\n", report.Failures());
    return report.AllHeld() ? 0 : 1;
}
