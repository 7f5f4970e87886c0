/*
 * Tells whether this process runs with an elevated token; a token that cannot be opened or queried
 * counts as not elevated.
 */
#include "hostaddr/Elevation.h"
#include "platform/Handles.h"

#include <windows.h>

namespace quarnel {

bool RunsElevated()
{
    TWindowsHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put()))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated;
}

} // namespace quarnel
