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

} // namespace quarnel
