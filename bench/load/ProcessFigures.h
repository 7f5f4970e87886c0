// What this process holds, as Linux reports it under /proc/self: open descriptors,
// which of them are a given file, resident memory now and at its peak.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::load {

int OpenDescriptorCount();
// What each open descriptor refers to ("/path", "socket:[n]", "anon_inode:[eventfd]", ...).
std::vector<std::string> DescriptorTargets();
// Descriptors of this process open on the file at path.
int DescriptorsOpenOn(const std::string& path);

int64_t ResidentKiB(); // VmRSS
int64_t PeakResidentKiB(); // VmHWM
// Starts the peak over from the present; false where the system does not allow it.
bool ResetPeakResident();

// Live heap bytes as the allocator counts them, for a before-and-after comparison.
int64_t HeapInUse();

} // namespace quarnel::load
