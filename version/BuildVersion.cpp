/*
 * Hands out the build's version text and commit, singly or joined in one line.
 */
#include "version/BuildVersion.h"

#include "quarnel/BuildCommit.h"
#include "quarnel/Version.h"

namespace quarnel {

const char* VersionText()
{
    return QUARNEL_VERSION_TEXT;
}

const char* BuildCommit()
{
    return QUARNEL_BUILD_COMMIT;
}

std::string VersionLine(const std::string& program)
{
    // Starting from a std::string makes each + concatenate; ' ' + VersionText() alone would offset
    // the pointer.
    return program + ' ' + VersionText() + " (commit " + BuildCommit() + ')';
}

} // namespace quarnel
