// The window's last line of defence: a failure that escapes a handler is shown to the
// operator in a message box and the window goes on, just as the operator expects of a
// desktop program. Every handler of the window runs through one guard.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace quarnel {

class TFailureGuard {
public:
    // showFailure gets the failure's text and the failure itself, so that it can say in
    // the operator's words what the text is about.
    using TShowFailure = std::function<void(const std::string& text, const std::exception_ptr& failure)>;

    explicit TFailureGuard(TShowFailure showFailure);

    // Runs the handler; a failure that escapes it is shown, never passed on.
    void Run(const std::function<void()>& handler) const noexcept;

private:
    void Show(const std::string& text, const std::exception_ptr& failure) const noexcept;

    TShowFailure showFailure_;
};

} // namespace quarnel
