// What the application answers to a request: a stream to send, or a refusal that the
// peer hears as one ERROR packet.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <variant>

#include "platform/Stream.h"

namespace quarnel {

// Granted: the transfer owns the stream and releases it before it reports its end. Size is
// what the stream will deliver, when that is known before the first byte.
struct TReadGrant {
    std::unique_ptr<TStream> Stream;
    std::optional<int64_t> Size;
};

// Refused: the peer hears one ERROR whose code follows Reason's class (ETFTPFileNotFound:
// 1, ETFTPAccessViolation: 2, ...) and whose text is its message. No reason: code 2,
// "Access to <name> denied".
struct TRequestRefusal {
    std::exception_ptr Reason;
};

using TRequestAnswer = std::variant<TReadGrant, TRequestRefusal>;

} // namespace quarnel
