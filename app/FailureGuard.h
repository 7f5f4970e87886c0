// The window's last line of defence: a failure that escapes a handler is shown to the
// operator in a message box and the window goes on, just as the operator expects of a
// desktop program. Every handler of the window runs through one guard.
#pragma once

#include <functional>
#include <string>

namespace quarnel {

class TFailureGuard {
public:
    explicit TFailureGuard(std::function<void(const std::string& text)> showFailure);

    // Runs the handler; a failure that escapes it is shown, never passed on.
    void Run(const std::function<void()>& handler) const noexcept;

private:
    void Show(const std::string& text) const noexcept;

    std::function<void(const std::string& text)> showFailure_;
};

} // namespace quarnel
