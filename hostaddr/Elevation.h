// Whether the loader already has administrator rights, so that the address command asks
// for them only when it has not.
#pragma once

namespace quarnel {

#ifdef _WIN32
// True when the process token is elevated (started "as administrator", or UAC is off
// for an administrator).
bool RunsElevated();
#endif

} // namespace quarnel
