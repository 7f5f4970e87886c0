#include "app/FailureGuard.h"

#include "platform/Exceptions.h"

namespace quarnel {

TFailureGuard::TFailureGuard(std::function<void(const std::string& text)> showFailure)
    : showFailure_(std::move(showFailure))
{
}

void TFailureGuard::Run(const std::function<void()>& handler) const noexcept
{
    try {
        handler();
    } catch (const Exception& failure) {
        Show(failure.Message());
    } catch (const std::exception& failure) {
        Show(failure.what());
    } catch (...) {
        Show("Unknown failure");
    }
}

void TFailureGuard::Show(const std::string& text) const noexcept
{
    // The message box itself must not take the window down with it.
    try {
        showFailure_(text);
    } catch (...) {
    }
}

} // namespace quarnel
