#include "platform/SystemThread.h"

namespace quarnel {

std::thread NewSystemThread(std::function<void()> body)
{
    return std::thread(std::move(body));
}

} // namespace quarnel
