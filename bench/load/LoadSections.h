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

// Peak resident memory while a packed image of sizeMiB is served, against the loader at rest.
void LargeImageMemory(int sizeMiB, int blockSize, Totals& totals, Report& report);

} // namespace quarnel::load
