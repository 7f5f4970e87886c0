#include "journal/UtcOffset.h"

#include <ctime>

namespace quarnel {

// The local broken-down time read back as if it were UTC differs from the moment by the
// offset; this holds on both systems, where tm_gmtoff exists on one only.
int32_t UtcOffsetAt(std::chrono::system_clock::time_point at)
{
    const std::time_t moment = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &moment) != 0)
        return 0;
    const std::time_t asIfUtc = _mkgmtime(&local);
#else
    if (!localtime_r(&moment, &local))
        return 0;
    const std::time_t asIfUtc = timegm(&local);
#endif
    if (asIfUtc == static_cast<std::time_t>(-1))
        return 0;
    return static_cast<int32_t>(asIfUtc - moment);
}

} // namespace quarnel
