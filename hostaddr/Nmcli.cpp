/*
 * Builds hidden nmcli launches that carry a C.UTF-8 locale, so answers come untranslated and names
 * beyond ASCII stay intact.
 */
#include "hostaddr/Nmcli.h"

namespace quarnel {

std::vector<std::string> NmcliEnvironment()
{
    return {"LC_ALL=C.UTF-8", "LANGUAGE="};
}

TProgramLaunch NmcliCommand(std::vector<std::string> arguments)
{
    TProgramLaunch launch;
    launch.Program = "nmcli";
    launch.Arguments = std::move(arguments);
    launch.Show = TShowCommand::Hide;
    launch.Environment = NmcliEnvironment();
    return launch;
}

} // namespace quarnel
