// What may stand between double quotes on the command line of the elevated step, which
// both the address's and the firewall's commands go on.
#pragma once

#include <string>

namespace quarnel {

// True when text can stand between double quotes on the command line that cmd.exe and
// then netsh read: no quote of its own, no '%' that cmd would expand, no control bytes.
bool CanBeQuoted(const std::string& text);

} // namespace quarnel
