// The Windows watch on the player's cable. Windows calls back on a thread of its own for
// every change of any IP interface; the port's own state is then looked up and, when it
// changed, handed to the main thread.
#include "hostaddr/LinkWatcher.h"

#include "hostaddr/NetshConnection.h"
#include "platform/WideText.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <netioapi.h>
#include <windows.h>

#include <mutex>
#include <optional>

namespace quarnel {

namespace {

class TWindowsCableWatcher : public TLinkWatcher {
public:
    TWindowsCableWatcher(std::string connection, NET_LUID luid, TLinkNewsHandler handler)
        : state_(std::move(connection), luid, std::move(handler))
    {
        // Registered before the first look, so that no change falls between the two.
        if (NotifyIpInterfaceChange(AF_UNSPEC, &Changed, &state_, FALSE, &notification_) != NO_ERROR)
            notification_ = nullptr;
        state_.Look();
    }

    ~TWindowsCableWatcher() override
    {
        // Returns once no callback runs any more. It must not be called from a callback, nor
        // while holding what a callback waits for: the callback takes only the state's own
        // lock and the hand-over's queue, and never waits for the main thread.
        if (notification_)
            CancelMibChangeNotify2(notification_);
        state_.Post.Close();
    }

private:
    struct TState {
        TState(std::string connection, NET_LUID luid, TLinkNewsHandler handler)
            : Connection(std::move(connection))
            , Luid(luid)
            , Post(std::move(handler))
        {
        }

        void Look()
        {
            std::lock_guard lock(Mutex);
            MIB_IF_ROW2 row{};
            row.InterfaceLuid = Luid;
            // The same test as the adapter list's, which chose the port.
            const bool up = GetIfEntry2(&row) == NO_ERROR && row.OperStatus == IfOperStatusUp;
            if (Last == up)
                return;
            Last = up;
            Post.Post({Connection, up});
        }

        const std::string Connection;
        const NET_LUID Luid;
        const TLinkNewsPost Post;
        std::mutex Mutex;
        std::optional<bool> Last;
    };

    static void NETIOAPI_API_ Changed(PVOID context, PMIB_IPINTERFACE_ROW row, MIB_NOTIFICATION_TYPE /*type*/)
    {
        auto& state = *static_cast<TState*>(context);
        if (row && row->InterfaceLuid.Value != state.Luid.Value)
            return;
        state.Look();
    }

    TState state_;
    HANDLE notification_ = nullptr;
};

} // namespace

std::unique_ptr<TLinkWatcher> WatchConnectionLink(const std::string& connection, TLinkNewsHandler handler)
{
    NET_LUID luid{};
    if (ConvertInterfaceAliasToLuid(Utf8ToWide(connection).c_str(), &luid) != NO_ERROR)
        return nullptr;
    return std::make_unique<TWindowsCableWatcher>(connection, luid, std::move(handler));
}

std::unique_ptr<TLinkWatcher> WatchPlayersCable(TLinkNewsHandler handler)
{
    const TAdapterChoice choice = ChooseNetshConnection(ListNetworkAdapters());
    if (!choice.Chosen)
        return nullptr;
    return WatchConnectionLink(choice.Chosen->Name, std::move(handler));
}

} // namespace quarnel
