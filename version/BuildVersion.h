// What a program says about itself when asked with --version.
#pragma once

#include <string>

namespace quarnel {

// "0.33 alfa": the version as the banner shows it.
const char* VersionText();

// The commit the build was made from, as `git describe` names it ("-dirty" when the
// checkout had changes), or "unknown" for a build from sources without their history.
const char* BuildCommit();

// "<program> <version> (commit <commit>)", the first line of --version.
std::string VersionLine(const std::string& program);

} // namespace quarnel
