#include "hostaddr/BoundedBenchReading.h"

#include "hostaddr/BoundedQuestion.h"

#include <memory>

namespace quarnel {

namespace {

// The reader's state from one look to the next; the worker's alone.
struct TBoundedReader {
    TBoundedReader(TBenchQuestions questions, TQuestionBounds bounds)
        : Stop(std::make_shared<TQuestionStop>())
        , Bounds(bounds)
        , System(std::move(questions.System))
        , HostAddresses(Stop, std::move(questions.HostAddresses))
        , Adapters(Stop, std::move(questions.Adapters))
        , FirewallOf(std::move(questions.Firewall))
    {
    }

    TBenchSnapshot Read(const std::function<void(const TBenchSnapshot&)>& early)
    {
        const TBenchSystem system = System ? System() : TBenchSystem{};
        if (auto addresses = HostAddresses.Ask(Bounds.HostAddressesMs))
            LastHostAddresses = std::move(*addresses);
        if (auto listed = Adapters.Ask(Bounds.AdaptersMs)) {
            if (*listed) {
                LastAdapters = std::move(**listed);
                AdaptersListed = true;
            }
        }
        early(DrawBench(LastAdapters, LastHostAddresses, std::nullopt, AdaptersListed, system));
        // The running program is the same from one look to the next: one question, so that
        // one that hangs is waited for again rather than asked anew.
        if (!Firewall || system.ProgramPath != ProgramPath) {
            ProgramPath = system.ProgramPath;
            Firewall.emplace(Stop, [firewall = FirewallOf, path = ProgramPath] { return firewall(path); });
        }
        // A verdict that does not come is the last one given, or, before any, a firewall
        // that could not be read.
        if (auto verdict = Firewall->Ask(Bounds.FirewallMs))
            LastVerdict = std::move(*verdict);
        const TFirewallVerdict verdict = LastVerdict.value_or(UnreadFirewallVerdict(true));
        return DrawBench(LastAdapters, LastHostAddresses, verdict, AdaptersListed, system);
    }

    std::shared_ptr<TQuestionStop> Stop;
    TQuestionBounds Bounds;
    std::function<TBenchSystem()> System;
    TBoundedQuestion<std::vector<std::string>> HostAddresses;
    TBoundedQuestion<std::optional<std::vector<TAdapterRecord>>> Adapters;
    std::function<TFirewallVerdict(const std::string&)> FirewallOf;
    std::optional<TBoundedQuestion<TFirewallVerdict>> Firewall;
    std::string ProgramPath;
    std::optional<TFirewallVerdict> LastVerdict;
    std::vector<std::string> LastHostAddresses;
    std::vector<TAdapterRecord> LastAdapters;
    bool AdaptersListed = false;
};

} // namespace

TBenchReading BoundedBenchReading(TBenchQuestions questions, TQuestionBounds bounds)
{
    auto reader = std::make_shared<TBoundedReader>(std::move(questions), bounds);
    TBenchReading reading;
    reading.Read = [reader](const std::function<void(const TBenchSnapshot&)>& early) { return reader->Read(early); };
    reading.Stopping = [stop = reader->Stop] { stop->Stop(); };
    return reading;
}

} // namespace quarnel
