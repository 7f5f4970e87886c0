#include "app/StartArguments.h"

#include "version/BuildVersion.h"

namespace quarnel {

TStartRequest ReadStartArguments(const std::vector<std::string>& words)
{
    for (const std::string& word : words) {
        if (word == "--version" || word == "-v")
            return TStartRequest::ShowVersion;
        if (word == "--help" || word == "-h")
            return TStartRequest::ShowHelp;
#ifdef _WIN32
        if (word == "/?")
            return TStartRequest::ShowHelp;
#endif
    }
    return TStartRequest::OpenWindow;
}

std::string VersionReport()
{
    return VersionLine("quarnel") + '\n';
}

std::string HelpReport()
{
    return "Использование: quarnel [--version | --help]\n"
           "Загрузчик прошивок формата rom и bin для плееров Velmora: раздаёт выбранную\n"
           "прошивку по TFTP (UDP, порт 69). Без параметров открывает окно; если окно уже\n"
           "открыто, вторая копия показывает его и завершается.\n"
           "  --version  версия программы и коммит, из которого она собрана\n"
           "  --help     эта подсказка\n"
           "\n"
           "Usage: quarnel [--version | --help]\n"
           "The rom and bin firmware loader for Velmora players: serves the chosen image\n"
           "over TFTP (UDP port 69). Without options it opens its window; when the window\n"
           "is open already, a second copy brings it to the front and ends.\n"
           "  --version  the program's version and the commit it was built from\n"
           "  --help     this text\n";
}

} // namespace quarnel
