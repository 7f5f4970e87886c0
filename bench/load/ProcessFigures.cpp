/*
 * Reads the kernel's view of this process from /proc/self afresh on each call and keeps nothing
 * between calls. The descriptor functions walk the fd folder and resolve its links, the memory
 * functions share one parser of the status file, and heap use comes from the allocator. To measure
 * the peak of one stretch of work, reset the peak before it and read it afterwards.
 */
#include "ProcessFigures.h"

#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace quarnel::load {

namespace {

int64_t StatusFieldKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon keeps a field from matching a longer name that begins the same. From "VmRSS:
        // 5120 kB" stoll skips the blanks, stops at the unit and gives 5120.
        if (line.rfind(field + ":", 0) == 0) {
            return std::stoll(line.substr(field.size() + 1));
        }
    }
    return 0;
}

} // namespace

int OpenDescriptorCount()
{
    int count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return count - 1; // the iterator's own descriptor on the folder
}

std::vector<std::string> DescriptorTargets()
{
    std::vector<std::string> targets;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::error_code linkError;
        const auto link = std::filesystem::read_symlink(it->path(), linkError);
        // A descriptor closed since the listing fails to resolve and is skipped. Two descriptors
        // on one file give two entries.
        if (!linkError && link.string().rfind("/proc/", 0) != 0) { // not the iterator's own
            targets.push_back(link.string());
        }
    }
    return targets;
}

int DescriptorsOpenOn(const std::string& path)
{
    std::error_code error;
    // The kernel's links hold absolute, resolved paths, so the given path must be brought to that
    // form; the weak variant also accepts a file that no longer exists.
    const auto target = std::filesystem::weakly_canonical(path, error);
    int count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::error_code linkError;
        const auto link = std::filesystem::read_symlink(it->path(), linkError);
        // A file deleted while open shows as "<path> (deleted)".
        if (!linkError && (link == target || link.string() == target.string() + " (deleted)")) {
            ++count;
        }
    }
    return count;
}

int64_t ResidentKiB()
{
    return StatusFieldKiB("VmRSS");
}

int64_t PeakResidentKiB()
{
    return StatusFieldKiB("VmHWM");
}

bool ResetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // Without the flush the write would still sit in the buffer, and a refusal by the kernel would
    // not show in the result.
    clear.flush();
    return static_cast<bool>(clear);
}

int64_t HeapInUse()
{
    return static_cast<int64_t>(mallinfo2().uordblks);
}

} // namespace quarnel::load
