// The CPUs that threads reading ahead of the transfers may have. The transfers themselves
// keep one CPU busy; a thread beyond the CPUs left over only takes turns with them, and on
// a machine full of players their turnaround suffers for it.
#pragma once

namespace quarnel {

// WhenACpuIsSpare: a thread only where a CPU is spare for it. Never: no thread, as where
// none is spare; the reader reads the source itself.
enum class TThreadPolicy { WhenACpuIsSpare, Always, Never };

// Takes a place for one more such thread, in this process: at most one for each CPU
// beside the first. False when none is spare.
bool TakeSpareCpu();
// Gives back a place TakeSpareCpu gave.
void ReleaseSpareCpu();

// Leave to start a thread that reads ahead, as the policy grants it, held until given back
// or until the object goes.
class TReadAheadLeave {
public:
    explicit TReadAheadLeave(TThreadPolicy policy);
    ~TReadAheadLeave() { GiveBack(); }
    TReadAheadLeave(const TReadAheadLeave&) = delete;
    TReadAheadLeave& operator=(const TReadAheadLeave&) = delete;

    bool Granted() const { return granted_; }
    // The thread did not start, or has stopped.
    void GiveBack();

private:
    bool granted_ = false;
    bool holdsSpareCpu_ = false;
};

} // namespace quarnel
