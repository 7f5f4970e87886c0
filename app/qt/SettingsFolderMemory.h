// The firmware dialog's last folder in the user's Qt settings:
// $XDG_CONFIG_HOME/quarnel/quarnel.conf (~/.config/quarnel/quarnel.conf), key
// FirmwareDialog/LastFolder.
#pragma once

#include "app/RememberedFolder.h"

namespace quarnel {

TFolderMemory SettingsFolderMemory();

} // namespace quarnel
