#include "Console.h"

#include "platform/WideText.h"

#ifdef _WIN32
#include "platform/WindowsHandles.h"

#include <windows.h>

#include <shellapi.h>
#endif

namespace quarnel::tools {

#ifdef _WIN32

std::vector<std::string> Utf8Arguments(int, char**)
{
    int count = 0;
    const TLocalMemory<wchar_t*> wide(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> words;
    for (int i = 1; wide && i < count; ++i) {
        words.push_back(WideToUtf8(wide.Get()[i]));
    }
    return words;
}

void PrepareUtf8Console()
{
    SetConsoleOutputCP(CP_UTF8);
}

#else

std::vector<std::string> Utf8Arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

void PrepareUtf8Console()
{
}

#endif

} // namespace quarnel::tools
