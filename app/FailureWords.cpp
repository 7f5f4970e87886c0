#include "app/FailureWords.h"

#include "app/FormTexts.h"
#include "firmware/CopiedPayloadStream.h"
#include "firmware/DecompressionStream.h"
#include "firmware/SelfCheckingPayloadStream.h"
#include "platform/Exceptions.h"
#include "platform/Udp.h"

namespace quarnel {

namespace T = FormTexts;

namespace {

// The system's word for a port that this program may not bind: on Linux a privileged port
// without the capability (EACCES), on Windows a port that another program holds for itself
// alone or that the system keeps back (WSAEACCES).
constexpr int PosixAccessDenied = 13;
constexpr int WinsockAccessDenied = 10013;

std::string PortLine(int port, const char* tail)
{
    return T::PortHeldHead + std::to_string(port) + tail;
}

} // namespace

std::string FailureInOperatorsWords(const std::exception_ptr& failure, int serverPort)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const EFOpenError&) {
        return T::ImageFileFailed;
    } catch (const EZlibError&) {
        return T::ImageDataFailed;
    } catch (const ECouldNotBindSocket&) {
        return PortLine(serverPort, T::PortHeldTail);
    } catch (const ESocketError& socketFailure) {
        if (socketFailure.ErrorCode() == PosixAccessDenied)
            return PortLine(serverPort, T::PortNeedsRightTail);
        if (socketFailure.ErrorCode() == WinsockAccessDenied)
            return PortLine(serverPort, T::PortRefusedTail);
        return PortLine(serverPort, T::PortFailedTail);
    } catch (...) {
    }
    return T::SomethingFailed;
}

std::optional<std::string> ServedImageTrouble(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const EImageChanged& changed) {
        return changed.Replaced() ? T::ServedImageReplaced : T::ServedImageChanged;
    } catch (const EImageDamaged&) {
        return T::ServedImageSpoilt;
    } catch (const EZlibError&) {
        return T::ServedImageSpoilt;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace quarnel
