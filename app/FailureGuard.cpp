/*
 * Hands whatever a handler throws, as text and as the exception itself, to the callback given at
 * construction, so the caller carries on afterwards.
 */
#include "app/FailureGuard.h"

#include "platform/Exceptions.h"

namespace quarnel {

TFailureGuard::TFailureGuard(TShowFailure showFailure)
    : showFailure_(std::move(showFailure))
{
}

void TFailureGuard::Run(const std::function<void()>& handler) const noexcept
{
    try {
        // An empty handler throws std::bad_function_call here, inside the try, so it is reported
        // too.
        handler();
    } catch (const Exception& failure) {
        Show(failure.Message(), std::current_exception());
    } catch (const std::exception& failure) {
        Show(failure.what(), std::current_exception());
    } catch (...) {
        Show("Unknown failure", std::current_exception());
    }
}

void TFailureGuard::Show(const std::string& text, const std::exception_ptr& failure) const noexcept
{
    // The message box itself must not take the window down with it.
    try {
        showFailure_(text, failure);
    } catch (...) {
    }
}

} // namespace quarnel
