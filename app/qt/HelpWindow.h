// The help document shown in a window of the loader's own: on Linux no program opens
// ".mht" files, so the loader shows the document's HTML itself.
#pragma once

#include <string>

class QWidget;

namespace quarnel {

// Opens (or brings to the front) the help window over owner with the document at path.
void ShowHelpWindow(QWidget* owner, const std::string& utf8Path);

} // namespace quarnel
