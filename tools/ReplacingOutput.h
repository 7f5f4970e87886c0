// An output file that appears whole or not at all.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/Stream.h"

namespace quarnel::tools {

// Writes go to a temporary file beside the target; Commit renames it over the target.
// Without Commit (a failure on the way) the temporary file is removed, so a reader of
// the target never sees half an image. An existing target is refused unless replace.
class ReplacingOutput {
public:
    ReplacingOutput(const std::filesystem::path& target, bool replace);
    ~ReplacingOutput();
    ReplacingOutput(const ReplacingOutput&) = delete;
    ReplacingOutput& operator=(const ReplacingOutput&) = delete;

    TStream& Stream() { return *file_; }
    void Commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::unique_ptr<TFileStream> file_;
    bool committed_ = false;
};

} // namespace quarnel::tools
