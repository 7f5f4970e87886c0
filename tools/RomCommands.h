// The three commands of quarnel-rom. Each takes the words after its name and returns
// the exit code; bad input raises quarnel::Exception, a bad command line UsageError.
#pragma once

#include <string>
#include <vector>

namespace quarnel::tools {

int RunInfo(const std::vector<std::string>& words);
int RunPack(const std::vector<std::string>& words);
int RunUnpack(const std::vector<std::string>& words);

} // namespace quarnel::tools
