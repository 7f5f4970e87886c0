// Helpers shared by the UDP tests: bounded waits that serve the hand-over, a server that
// records what it is given, and byte patterns that show a misplaced byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/MainThread.h"
#include "platform/Udp.h"

namespace quarnel::testing {

using namespace std::chrono_literals;

inline constexpr auto WaitLimit = 5s;

// Main thread: serves hand-overs until done() holds or the limit has passed.
template <class Predicate> bool ServeUntil(Predicate done, std::chrono::milliseconds limit = WaitLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        MainThread::CheckSynchronize(10);
    }
    return true;
}

// Any thread: waits, serving nothing, until done() holds or the limit has passed.
template <class Predicate> bool WaitUntil(Predicate done, std::chrono::milliseconds limit = WaitLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// size bytes, each different from its neighbours so that a shift or a cut shows.
inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed = 1)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    }
    return bytes;
}

inline std::vector<uint8_t> ReadAll(TStream& stream)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
    if (!bytes.empty()) {
        stream.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    return bytes;
}

struct Delivery {
    std::vector<uint8_t> Bytes;
    int64_t StartPosition = -1;
    std::thread::id Thread;
    std::string PeerIP;
    int PeerPort = 0;
    int BindingPort = 0;
    bool CurrentIsBinding = false;
};

// A server on an ephemeral loopback-reachable port that records every delivery; a test
// may add behaviour that runs inside the delivery.
class RecordingServer : public TUDPServer {
public:
    RecordingServer() { DefaultPort = 0; }
    // Stops before this object's own members go away under a running listener.
    ~RecordingServer() override { SetActive(false); }

    // Set while the server is off: only the listener's start orders it before the
    // listener's reads.
    std::function<void(RecordingServer&, TStream&, TSocketHandle&)> Behaviour;

    int Port() const { return Bindings.at(0)->Port; }
    std::vector<Delivery> Deliveries()
    {
        std::lock_guard lock(mutex_);
        return deliveries_;
    }
    size_t Count()
    {
        std::lock_guard lock(mutex_);
        return deliveries_.size();
    }
    using TUDPServer::SendTo;

protected:
    void DoUDPRead(TStream& AData, TSocketHandle& ABinding) override
    {
        Delivery delivery;
        delivery.StartPosition = AData.Position();
        delivery.Bytes = ReadAll(AData);
        AData.SetPosition(0);
        delivery.Thread = std::this_thread::get_id();
        delivery.PeerIP = ABinding.PeerIP;
        delivery.PeerPort = ABinding.PeerPort;
        delivery.BindingPort = ABinding.Port;
        delivery.CurrentIsBinding = Binding() == &ABinding;
        {
            std::lock_guard lock(mutex_);
            deliveries_.push_back(std::move(delivery));
        }
        if (Behaviour) {
            Behaviour(*this, AData, ABinding);
        }
    }

private:
    std::mutex mutex_;
    std::vector<Delivery> deliveries_;
};

// A client that talks to 127.0.0.1:port.
inline void SendTo(TUDPClient& client, int port, const std::vector<uint8_t>& bytes)
{
    client.Host = "127.0.0.1";
    client.Port = port;
    client.SendBuffer(bytes.data(), bytes.size());
}

} // namespace quarnel::testing
