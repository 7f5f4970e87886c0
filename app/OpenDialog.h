// The firmware dialog's settings. Its FileName is the loader's current firmware selection
// for the whole run; each view shows the dialog with its own toolkit.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quarnel {

class TOpenDialog {
public:
    std::string FileName;
    std::string InitialDir;
    std::string Filter; // "description|pattern|description|pattern..."
    std::string DefaultExt; // with its dot, as ".rom"

    // The filter's entries as (description, pattern) pairs, in order.
    std::vector<std::pair<std::string, std::string>> FilterEntries() const;

    // Takes the operator's choice: it becomes FileName, and the dialog opens next time
    // in the chosen file's folder, so that the proposed name is found where it lies.
    void Accept(const std::string& chosenPath);
};

} // namespace quarnel
