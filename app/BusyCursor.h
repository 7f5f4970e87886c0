// The hourglass over the window. A transfer under way and the address command's pause
// each hold it, and it goes only when neither does.
#pragma once

#include <functional>

namespace quarnel {

class TBusyCursor {
public:
    enum class THolder { Serving, AddressCommand };

    // show(true) puts the hourglass up, show(false) takes it down.
    explicit TBusyCursor(std::function<void(bool)> show)
        : show_(std::move(show))
    {
    }

    void Hold(THolder holder, bool busy)
    {
        (holder == THolder::Serving ? serving_ : addressCommand_) = busy;
        show_(serving_ || addressCommand_);
    }

private:
    std::function<void(bool)> show_;
    bool serving_ = false;
    bool addressCommand_ = false;
};

} // namespace quarnel
