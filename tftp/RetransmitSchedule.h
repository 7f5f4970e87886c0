// When a transfer sends its packet again and when it gives up on a silent peer. The
// wait after a send doubles with every silent wait, up to a ceiling, as RFC 1123 asks of
// TFTP: a link that loses packets is not flooded, and a player that stops answering
// for a while, to erase or write its flash, is still there when it comes back.
//
// The figures: waits of 1.5, 3, 6, 6, 6, 6, 6 and 6 s, so the packet goes out eight
// times, at 0, 1.5, 4.5, 10.5, 16.5, 22.5, 28.5 and 34.5 s, and the peer is given up
// 40.5 s after the first send when nothing has moved since. Eight sends outlast seven
// lost exchanges in a row (a block lost four times and then its ACK three times), and a
// player may pause for half a minute and more; at 1 % loss each way the chance that a
// block fails is about 2 % to the eighth power, so even a 40 MB flash practically never
// fails for loss. A gone player is noticed within 40.5 s, well inside the minute or so
// that tftpd-hpa allows. The 6 s ceiling keeps a player that comes back from a pause
// waiting at most 6 s for the next packet.
#pragma once

#include <algorithm>
#include <vector>

namespace quarnel {

struct TRetransmitSchedule {
    int FirstWaitMs = 1500;
    int LongestWaitMs = 6000;
    // Time without progress, counted from the packet's first send, after which the
    // transfer ends with "Timeout".
    int GiveUpAfterMs = 40500;
    // No single blocking receive lasts longer, so that a transfer looks at whether its
    // server is gone at least this often, however long the wait it is in.
    int WakeUpMs = 1500;

    // The wait after a send that follows silentWaits waits that ran out in a row.
    int WaitAfter(int silentWaits) const
    {
        int wait = FirstWaitMs;
        for (int i = 0; i < silentWaits && wait < LongestWaitMs; ++i) {
            wait = wait > LongestWaitMs / 2 ? LongestWaitMs : wait * 2;
        }
        return std::min(wait, LongestWaitMs);
    }

    // Every wait a packet gets from a peer that never answers, the last one cut short
    // where the time without progress runs out: the packet goes out once before each.
    std::vector<int> WaitsOfASilentPeer() const
    {
        std::vector<int> waits;
        int total = 0;
        while (total < GiveUpAfterMs && FirstWaitMs > 0) {
            const int wait = std::min(WaitAfter(static_cast<int>(waits.size())), GiveUpAfterMs - total);
            waits.push_back(wait);
            total += wait;
        }
        return waits;
    }
};

} // namespace quarnel
