/*
 * Starts the meter, reading the given clock once to set its deadline.
 */
#include "tftp/TransferProgress.h"

#include <utility>

namespace quarnel {

TTransferProgressMeter::TTransferProgressMeter(TReport report, TNow now)
    : report_(std::move(report))
    , now_(now)
    , nextReport_(now() + Interval)
{
}

} // namespace quarnel
