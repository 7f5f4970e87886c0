// Serves the TFTP server's hand-over to the main thread from Qt's event loop. A queued
// call runs in every event loop, nested ones included, so requests are still answered
// while a dialog or message box is open.
#pragma once

namespace quarnel {

class TMainThreadPump {
public:
    // On the main thread, after the QApplication exists.
    TMainThreadPump();
    // Stops waking the event loop; workers that still hand over wait for CheckSynchronize.
    ~TMainThreadPump();
    TMainThreadPump(const TMainThreadPump&) = delete;
    TMainThreadPump& operator=(const TMainThreadPump&) = delete;
};

} // namespace quarnel
