// quarnel-rom: looks into, builds and unpacks Velmora ROM firmware images.
#include <iostream>

#include "CommandLine.h"
#include "Console.h"
#include "RomCommands.h"
#include "platform/Exceptions.h"
#include "version/BuildVersion.h"

namespace {

constexpr const char* Usage = R"(Usage:
  quarnel-rom info IMAGE
      Shows the header (texts converted from Windows-1251), the build date, the
      payload size, whether the whole zlib stream and its Adler-32 are intact and
      whether the loader would take the image. Exit code 1 when it would not.
  quarnel-rom pack PAYLOAD OUT --model M --firmware-version V [--date YYYY-MM-DD]
                   [--description-file F] [--packer-version 1.0] [--level 0-9] [--force]
      Writes the ROM image OUT: the header, then the bytes of PAYLOAD, as one zlib
      stream. Texts are given in UTF-8 and stored in Windows-1251; a text longer than
      its field (packer 6, firmware version 14, model 21, description 5001 bytes) is
      refused. The description file is UTF-8 text; its line breaks are stored as CR LF
      and a final line break is dropped. The date defaults to today, the level to 9.
  quarnel-rom unpack IMAGE OUT [--force]
      Writes the payload (everything behind the header) to OUT.
  quarnel-rom --help
  quarnel-rom --version
      Shows the tool's version and the commit it was built from.

OUT is written beside itself and renamed into place at the end, so it is never left
half-written; an existing OUT is replaced only with --force.
Exit codes: 0 success, 1 bad input or failure, 2 bad command line.
)";

int Dispatch(const std::vector<std::string>& words)
{
    using namespace quarnel::tools;
    if (words.empty()) {
        throw UsageError("no command given");
    }
    const std::string& command = words[0];
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    for (const auto& word : rest) {
        if (word == "--help") {
            std::cout << Usage;
            return 0;
        }
    }
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << Usage;
        return 0;
    }
    if (command == "--version" || command == "-V" || command == "version") {
        std::cout << quarnel::VersionLine("quarnel-rom") << '\n';
        return 0;
    }
    if (command == "info") {
        return RunInfo(rest);
    }
    if (command == "pack") {
        return RunPack(rest);
    }
    if (command == "unpack") {
        return RunUnpack(rest);
    }
    throw UsageError("unknown command \"" + command + "\"");
}

} // namespace

int main(int argc, char** argv)
{
    quarnel::tools::PrepareUtf8Console();
    try {
        // The arguments are converted inside the try block, so a failure there is reported like
        // one from a command.
        return Dispatch(quarnel::tools::Utf8Arguments(argc, argv));
    } catch (const quarnel::tools::UsageError& error) {
        // Handlers are tried in order, so a UsageError ends here with code 2 before the
        // std::exception handler is considered.
        std::cerr << "quarnel-rom: " << error.what() << " (see quarnel-rom --help)\n";
        return 2;
    } catch (const quarnel::Exception& error) {
        std::cerr << "quarnel-rom: " << error.Message() << '\n';
        return 1;
    } catch (const std::exception& error) {
        // Catches what the standard library throws, such as std::bad_alloc, so that it too ends in
        // a message and code 1.
        std::cerr << "quarnel-rom: " << error.what() << '\n';
        return 1;
    }
}
