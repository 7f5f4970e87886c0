// The image the window pictures are taken with: a valid packed ROM whose header shows what
// an operator would see of a real one.
#pragma once

#include <filesystem>

namespace quarnel {

void WriteSampleRom(const std::filesystem::path& path);

} // namespace quarnel
