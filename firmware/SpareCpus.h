// The CPUs that threads reading ahead of the transfers may have. The transfers themselves
// keep one CPU busy; a thread beyond the CPUs left over only takes turns with them, and on
// a machine full of players their turnaround suffers for it.
#pragma once

namespace quarnel {

// Takes a place for one more such thread, in this process: at most one for each CPU
// beside the first. False when none is spare.
bool TakeSpareCpu();
// Gives back a place TakeSpareCpu gave.
void ReleaseSpareCpu();

} // namespace quarnel
