// The one failure family of the loader: every failure carries one English message text.
#pragma once

#include <exception>
#include <string>

namespace quarnel {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Stream failures.
class EStreamError : public Exception {
    using Exception::Exception;
};
class EReadError : public EStreamError {
public:
    EReadError() : EStreamError("Stream read error") {}
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
public:
    EWriteError() : EStreamError("Stream write error") {}
    using EStreamError::EStreamError;
};
class EFileStreamError : public EStreamError {
    using EStreamError::EStreamError;
};
class EFOpenError : public EFileStreamError {
    using EFileStreamError::EFileStreamError;
};
class EFCreateError : public EFileStreamError {
    using EFileStreamError::EFileStreamError;
};

// A text that is not a number where a number was expected.
class EConvertError : public Exception {
    using Exception::Exception;
};

// The system refused a new thread: "Thread creation error: %s" with its reason.
class EThread : public Exception {
    using Exception::Exception;
};

// The quiet failure: an operation given up on purpose.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    using Exception::Exception;
};

// Root of the network failures (sockets and TFTP).
class ENetException : public Exception {
    using Exception::Exception;
};

}  // namespace quarnel
