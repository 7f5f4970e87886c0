// What a failure to make the journal's folder means, as the journal tells it.
#pragma once

#include <system_error>

#include "journal/JournalFile.h"

namespace quarnel {

TJournalTrouble TroubleOfFolderFailure(const std::error_code& failure);

} // namespace quarnel
