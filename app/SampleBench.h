// The bench the window pictures are taken against, as SampleRom is the image: built into
// the picture-taking programs only, never into the loader.
#pragma once

#include "app/LoaderRoot.h"
#include "hostaddr/BenchWatch.h"

#include <memory>
#include <string>

namespace quarnel {

// A bench ready to serve, held still: the players' address on the player's wired port,
// whose cable has link, and a firewall that lets the players in. The window's pictures
// for the documents are taken against it, on either system.
std::unique_ptr<TBenchWatch> ReadyBenchHeldStill(TBenchHandler handler);

// The root for the window's pictures in the documents: the program as it is, in the
// program folder of executablePath, on a free port, against one ready bench held still.
std::unique_ptr<TLoaderRoot> ReadyBenchRoot(const std::string& executablePath);

} // namespace quarnel
