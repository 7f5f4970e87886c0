// The TFTP failure classes. Each maps to one error code on the wire (ErrorCodeFor);
// a plain ETFTPException and every other failure travel as code 0.
#pragma once

#include "platform/Exceptions.h"

namespace quarnel {

class ETFTPException : public ENetException {
    using ENetException::ENetException;
};
class ETFTPFileNotFound : public ETFTPException {
    using ETFTPException::ETFTPException;
};
class ETFTPAccessViolation : public ETFTPException {
    using ETFTPException::ETFTPException;
};
class ETFTPAllocationExceeded : public ETFTPException {
    using ETFTPException::ETFTPException;
};
class ETFTPIllegalOperation : public ETFTPException {
    using ETFTPException::ETFTPException;
};
// A transfer whose peer had answered nothing, given up so that a new request could have
// its place. Its peer hears what a peer that timed out hears; the application can tell.
class ETFTPGaveWay : public ETFTPIllegalOperation {
public:
    ETFTPGaveWay()
        : ETFTPIllegalOperation("Timeout")
    {
    }
};

} // namespace quarnel
