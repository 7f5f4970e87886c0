// For the test programs that link tests/support/RefusedThreads.cpp: the system's threads,
// refused on demand.
#pragma once

namespace quarnel {

// The next count threads asked for are refused as the system refuses one, with
// std::errc::resource_unavailable_try_again; 0 ends the refusals.
void RefuseThreadStarts(int count);

} // namespace quarnel
