// A player on loopback: asks the loader for any name and takes whatever it sends, block
// by block, serving the hand-over to the main thread (and the view's waits) meanwhile,
// since the loader handles requests there.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quarnel::test {

class TRecordingView;

struct TFetchResult {
    bool completed = false; // the short last block arrived and was acknowledged
    std::vector<uint8_t> bytes;
    int errorCode = -1; // the ERROR packet's code, -1 when none came
    std::string errorText;
};

// Fetches from the server on 127.0.0.1:port. With stopAfterBlocks > 0 the player stops
// after that many blocks by sending ERROR 0 instead of the next acknowledgement.
// beforeEachAck, when given, runs before each acknowledgement: a slow player.
TFetchResult FetchOverLoopback(
    TRecordingView& view, int port, int stopAfterBlocks = 0, const std::function<void()>& beforeEachAck = {});

} // namespace quarnel::test
