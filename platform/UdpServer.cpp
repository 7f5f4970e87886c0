#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "platform/MainThread.h"
#include "platform/Socket.h"
#include "platform/Udp.h"

namespace quarnel {

namespace {

constexpr int ListenerWaitMs = 1000;
// How long one round of serving hand-overs lasts while the main thread waits for the
// listener to end.
constexpr int StopServeMs = 10;

} // namespace

// One thread for all bindings of an active server. It owns the bound sockets: they are
// closed when the last holder lets go, which is the server after the listener has ended,
// or the listener itself when it was stopped from inside its own delivery.
class TUDPServer::Listener {
public:
    struct Binding {
        TSocketHandle* Handle;
        SocketId Socket;
    };

    Listener(TUDPServer& server, std::vector<Binding> bindings, int bufferSize, bool threadedEvent);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    static void Start(const std::shared_ptr<Listener>& self);
    void Stop();

private:
    void Run();
    void ReceiveOn(size_t index);
    void Deliver(TSocketHandle& binding, size_t size);
    void Wake();
    void DrainWakeSocket();

    // Ends a delivery. Once stopped, the server is no longer the listener's to touch: a
    // handler that switched it off on the listener thread may see it destroyed elsewhere
    // before returning, and whoever stopped it forgets the binding itself.
    struct ForgetCurrentBinding {
        Listener& listener;
        ~ForgetCurrentBinding()
        {
            if (!listener.stopping_) {
                listener.server_.current_ = nullptr;
            }
        }
    };

    TUDPServer& server_;
    std::vector<Binding> bindings_;
    std::vector<SocketId> waitSet_; // the bindings' sockets, then the wake socket
    std::vector<uint8_t> buffer_;
    bool threadedEvent_;
    SocketId wakeSocket_ = InvalidSocket;
    TIPv4Endpoint wakeAddress_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

namespace {

// The listener whose datagram the current thread is handling, so that a handler that
// switches its own server off is not made to wait for itself.
thread_local const void* deliveringListener = nullptr;

class DeliveryScope {
public:
    explicit DeliveryScope(const void* listener)
        : previous_(deliveringListener)
    {
        deliveringListener = listener;
    }
    ~DeliveryScope() { deliveringListener = previous_; }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;

private:
    const void* previous_;
};

} // namespace

TUDPServer::Listener::Listener(TUDPServer& server, std::vector<Binding> bindings, int bufferSize, bool threadedEvent)
    : server_(server)
    , bindings_(std::move(bindings))
    , buffer_(static_cast<size_t>(bufferSize > 0 ? bufferSize : 0))
    , threadedEvent_(threadedEvent)
{
}

TUDPServer::Listener::~Listener()
{
    for (const Binding& binding : bindings_) {
        Sockets::Close(binding.Socket);
    }
    Sockets::Close(wakeSocket_);
}

void TUDPServer::Listener::Start(const std::shared_ptr<Listener>& self)
{
    // Stopping sends one datagram to this loopback socket so that the listener ends at
    // once instead of at the end of its current wait.
    self->wakeSocket_ = Sockets::OpenDatagram();
    Sockets::Bind(self->wakeSocket_, 0x7F000001, 0);
    self->wakeAddress_ = Sockets::LocalEndpoint(self->wakeSocket_);
    for (const Binding& binding : self->bindings_) {
        self->waitSet_.push_back(binding.Socket);
    }
    self->waitSet_.push_back(self->wakeSocket_);
    self->thread_ = std::thread([self] { self->Run(); });
}

void TUDPServer::Listener::Wake()
{
    const uint8_t nudge = 0;
    try {
        Sockets::SendDatagram(wakeSocket_, wakeAddress_, &nudge, 1);
    } catch (const Exception&) {
        // The listener then ends at the end of its current wait.
    }
}

void TUDPServer::Listener::Stop()
{
    stopping_ = true;
    Wake();
    if (deliveringListener == this) {
        // Called from inside this listener's own delivery: it ends as soon as that returns.
        thread_.detach();
        return;
    }
    if (MainThread::IsMainThread()) {
        // The listener may be waiting for the main thread to run a delivery.
        while (!ended_) {
            MainThread::CheckSynchronize(StopServeMs);
        }
    }
    thread_.join();
}

void TUDPServer::Listener::Run()
{
    const auto ready = std::make_unique<bool[]>(waitSet_.size());
    bool* readable = ready.get();
    while (!stopping_) {
        // A readiness wait, where a transfer blocks in its receive: one wait has to cover
        // every binding and the wake socket, and it is paid once a request, not once a block.
        const int count = Sockets::WaitReadable(waitSet_.data(), readable, waitSet_.size(), ListenerWaitMs);
        if (count < 0) {
            // Nothing sensible to do about a failed wait but not to spin on it.
            std::this_thread::sleep_for(std::chrono::milliseconds(StopServeMs));
            continue;
        }
        for (size_t i = 0; i < bindings_.size() && !stopping_; ++i) {
            if (readable[i]) {
                ReceiveOn(i);
            }
        }
        if (readable[bindings_.size()]) {
            DrainWakeSocket();
        }
    }
    ended_ = true;
}

void TUDPServer::Listener::DrainWakeSocket()
{
    // Whatever lands on the wake socket is read away: an unread datagram there would turn
    // every wait into none.
    uint8_t discard[16];
    TIPv4Endpoint from;
    Sockets::ReceiveDatagram(wakeSocket_, discard, sizeof discard, from);
}

void TUDPServer::Listener::ReceiveOn(size_t index)
{
    TIPv4Endpoint from;
    const Sockets::ReceiveResult result = Sockets::ReceiveDatagram(bindings_[index].Socket, buffer_.data(), buffer_.size(), from);
    if (result.Status != Sockets::ReceiveStatus::Received) {
        return; // too long or failed: dropped without reply
    }
    TSocketHandle& binding = *bindings_[index].Handle;
    binding.PeerIP = FormatIPv4(from.Address);
    binding.PeerPort = from.Port;
    try {
        server_.PrepareDelivery(buffer_.data(), result.Size, binding);
    } catch (...) {
        return; // as a datagram that failed its delivery
    }
    Deliver(binding, result.Size);
}

void TUDPServer::Listener::Deliver(TSocketHandle& binding, size_t size)
{
    auto deliver = [this, &binding, size] {
        DeliveryScope scope(this);
        TMemoryStream data(std::vector<uint8_t>(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(size)));
        server_.current_ = &binding;
        ForgetCurrentBinding forget{*this};
        server_.DoUDPRead(data, binding);
    };
    try {
        if (threadedEvent_) {
            deliver();
        } else {
            MainThread::Synchronize(deliver);
        }
    } catch (...) {
        // A failed datagram is the handler's business; listening goes on.
    }
}

TUDPServer::TUDPServer() = default;

TUDPServer::~TUDPServer()
{
    SetActive(false);
}

void TUDPServer::DoUDPRead(TStream& AData, TSocketHandle& ABinding)
{
    if (OnUDPRead) {
        OnUDPRead(*this, AData, ABinding);
    }
}

void TUDPServer::SendTo(const std::string& peerIP, int peerPort, const uint8_t* data, size_t size)
{
    if (current_ == nullptr) {
        throw ESocketError(Sockets::ErrorNotASocket());
    }
    current_->SendTo(peerIP, peerPort, data, size);
}

void TUDPServer::Open()
{
    if (Bindings.empty()) {
        auto binding = std::make_unique<TSocketHandle>();
        binding->Port = DefaultPort;
        Bindings.push_back(std::move(binding));
    }
    std::vector<Listener::Binding> bound;
    try {
        for (const auto& handle : Bindings) {
            const TIPv4Endpoint local = MakeEndpoint(handle->IP.empty() ? "0.0.0.0" : handle->IP, handle->Port);
            bound.push_back(Listener::Binding{handle.get(), Sockets::OpenDatagram()});
            Sockets::Bind(bound.back().Socket, local.Address, local.Port);
            Sockets::IgnoreConnectionReset(bound.back().Socket);
            Sockets::SetBroadcast(bound.back().Socket, BroadcastEnabled);
        }
    } catch (...) {
        for (const Listener::Binding& binding : bound) {
            Sockets::Close(binding.Socket);
        }
        throw;
    }
    for (const Listener::Binding& binding : bound) {
        binding.Handle->handle_ = binding.Socket;
        binding.Handle->Port = Sockets::LocalEndpoint(binding.Socket).Port;
    }
    // From here the listener owns the sockets, also when starting it fails.
    auto listener = std::make_shared<Listener>(*this, std::move(bound), BufferSize, ThreadedEvent);
    try {
        Listener::Start(listener);
    } catch (...) {
        for (const auto& handle : Bindings) {
            handle->handle_ = InvalidSocket;
        }
        throw;
    }
    listener_ = std::move(listener);
}

void TUDPServer::Close()
{
    if (!listener_) {
        return;
    }
    listener_->Stop();
    for (const auto& handle : Bindings) {
        handle->handle_ = InvalidSocket;
    }
    current_ = nullptr;
    listener_.reset();
}

} // namespace quarnel
