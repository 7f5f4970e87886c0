/*
 * Builds an output file under a temporary name and gives it its real name as the last step. The
 * constructor checks the target and opens the temporary file, the caller then writes through the
 * stream, and Commit flushes, closes and renames. The committed_ flag tells the destructor whether
 * a temporary file is left to delete.
 */
#include "ReplacingOutput.h"

#include <string>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define QUARNEL_GETPID _getpid
#else
#include <unistd.h>
#define QUARNEL_GETPID getpid
#endif

#include "platform/Exceptions.h"

namespace quarnel::tools {

namespace {

std::filesystem::path FreeNameBeside(const std::filesystem::path& target)
{
    const auto stem = target.filename().native() + std::filesystem::path(".part" + std::to_string(QUARNEL_GETPID())).native();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        auto candidate = target.parent_path() / (stem + std::filesystem::path("-" + std::to_string(attempt)).native());
        std::error_code error;
        if (!std::filesystem::exists(candidate, error)) {
            return candidate;
        }
    }
    throw Exception("Cannot find a free temporary name beside \"" + PathToUtf8(target) + "\"");
}

} // namespace

ReplacingOutput::ReplacingOutput(const std::filesystem::path& target, bool replace)
    : target_(target)
{
    std::error_code error;
    if (!replace && std::filesystem::exists(target, error)) {
        throw Exception("\"" + PathToUtf8(target) + "\" already exists (add --force to replace it)");
    }
    // A folder is refused even with replace set, before any temporary file is created.
    if (std::filesystem::is_directory(target, error)) {
        throw Exception("\"" + PathToUtf8(target) + "\" is a folder");
    }
    temporary_ = FreeNameBeside(target);
    file_ = std::make_unique<TFileStream>(temporary_, fmCreate);
}

ReplacingOutput::~ReplacingOutput()
{
    if (!committed_) {
        // Closed before removal because Windows does not normally delete an open file.
        file_.reset();
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
    }
}

void ReplacingOutput::Commit()
{
    // On disk before the name: a power cut must not leave an empty image under it.
    file_->FlushToDisk();
    // Closes the file ahead of the rename; Stream() dereferences file_, so it must not be called
    // after this.
    file_.reset();
    std::error_code error;
    std::filesystem::rename(temporary_, target_, error);
    if (error) {
        throw Exception("Cannot write \"" + PathToUtf8(target_) + "\": " + error.message());
    }
    // Set only after the rename succeeded; if it failed, the destructor still removes the
    // temporary file.
    committed_ = true;
}

} // namespace quarnel::tools
