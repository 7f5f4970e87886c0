// The composition root: it owns what the loader takes from its surroundings (the seams),
// the TFTP server and the watcher of the bench with its latest picture. A view takes a
// root and makes its form over it (TForm1(view, root)); it knows nothing of the bench's
// readers, nor of how the program's surroundings are made.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quarnel {

class TBenchWatch;
class TTrivialFTPServer;
struct TBenchNews;
struct TBenchSnapshot;
struct TFormSeams;

class TLoaderRoot {
public:
    explicit TLoaderRoot(TFormSeams seams);
    ~TLoaderRoot();
    TLoaderRoot(const TLoaderRoot&) = delete;
    TLoaderRoot& operator=(const TLoaderRoot&) = delete;

    const TFormSeams& Seams() const { return *seams_; }

    // The server, from the root's making until StopServing.
    TTrivialFTPServer& Server() { return *server_; }
    // Takes the server down, waiting for running transfers: the form's end does it
    // before its subjects go, so that no request is served by a window half destroyed.
    void StopServing();

    // Starts the watcher; each picture is kept as the latest, then handed to news, then
    // to those waiting for a fresh look that it answers. Without a watcher in the seams,
    // or when it cannot start, nothing comes and the bench stays empty.
    void WatchBench(std::function<void(const TBenchNews&)> news);
    bool Watching() const { return watch_ != nullptr; }
    // No news after this.
    void StopWatching();
    // The latest picture; an empty bench before the watcher's first.
    const TBenchSnapshot& Bench() const;
    bool HasPicture() const { return bench_ != nullptr; }
    // Asks for a fresh look at the bench and runs then() with the picture that answers it;
    // at once without a watcher.
    void LookAgainThen(std::function<void()> then);

private:
    void News(const TBenchNews& news);

    std::unique_ptr<TFormSeams> seams_;
    std::unique_ptr<TTrivialFTPServer> server_;
    std::unique_ptr<TBenchWatch> watch_;
    std::function<void(const TBenchNews&)> news_;
    std::shared_ptr<const TBenchSnapshot> bench_;
    // Those waiting for a fresh look at the bench, by the look's number.
    std::vector<std::pair<int, std::function<void()>>> waitingForLooks_;
};

// The real program's root: this computer's bench, the system's programs, port 69.
std::unique_ptr<TLoaderRoot> ProductionRoot();

// The root for the window's pictures in the documents: the program as it is, in the
// program folder of executablePath, on a free port, against one ready bench held still.
std::unique_ptr<TLoaderRoot> ReadyBenchRoot(const std::string& executablePath);

} // namespace quarnel
