// What a failure that escaped a handler was, in the operator's words. Its message box
// carries the system's English text ("Cannot open file ...", "Error", "Socket Error # ..."),
// which a technician may not read; the log says beforehand what failed and what to do.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace quarnel {

// One log line for the failure: the image file, the image's data, the server's port
// (serverPort, as it was asked for), or something else.
std::string FailureInOperatorsWords(const std::exception_ptr& failure, int serverPort);

// What the failure that ended a transfer, or a request's preparation, says of the image
// itself, as the head of the line that voids the choice: damaged, replaced or written to
// while it was served.
// Empty when it says nothing of the image (a time-out, the player's error, a file that
// would not open).
std::optional<std::string> ServedImageTrouble(const std::exception_ptr& failure);

} // namespace quarnel
