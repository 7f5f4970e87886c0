// How the loader asks NetworkManager and changes its profiles: nmcli, as both the
// reading of the bench and the address command start it.
#pragma once

#include "hostaddr/ProgramLauncher.h"

#include <string>
#include <vector>

namespace quarnel {

// nmcli with arguments, hidden, its words untranslated: they (device states above all)
// are read. Its manual asks scripts for LC_ALL=C, but in the plain C locale GLib prints
// each Cyrillic letter of a profile's name as "?"; C.UTF-8 keeps the names, and an empty
// LANGUAGE keeps a desktop's list of languages from translating the words after all.
// Where C.UTF-8 is missing, nmcli falls back to C: names suffer, the words stay right.
TProgramLaunch NmcliCommand(std::vector<std::string> arguments);
// "LC_ALL=C.UTF-8", "LANGUAGE=".
std::vector<std::string> NmcliEnvironment();

} // namespace quarnel
