// Built without the window (QUARNEL_BUILD_APP off): the run says so instead of passing
// over the window's serving path in silence.
#include "LoadSections.h"

namespace quarnel::load {

void WindowServingPath(int, Totals&, Report& report)
{
    report.Row("window serving path", "not tried: built without the window (QUARNEL_BUILD_APP=OFF)", true);
}

} // namespace quarnel::load
