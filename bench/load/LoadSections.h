// The sections of the load run that live in files of their own, and the totals every
// section adds to.
#pragma once

#include <cstdint>

#include "Report.h"

namespace quarnel::load {

struct Totals {
    int transfers = 0;
    int64_t bytesVerified = 0;
    int64_t malformed = 0;
    int leaks = 0; // -1: not checked in this build
    int handlesLeft = 0;
    int imageHandlesLeft = 0;
};

// The window's serving path: TForm1 through its seams and a recording view, ending with
// a flood of the given number of refused requests.
void WindowServingPath(int refusals, Totals& totals, Report& report);

// The two ways the window serves a packed image: checked at its choice and read from the
// copy its check kept, or (without room on disk for that copy) checked by the transfer
// itself and inflated ahead of it.
enum class LargeImageRoad { FromTheCopy, ReadAhead };

// Peak resident memory while a packed image of sizeMiB is checked and served the given
// way, against the loader at rest.
void LargeImageMemory(int sizeMiB, int blockSize, LargeImageRoad road, Totals& totals, Report& report);

} // namespace quarnel::load
