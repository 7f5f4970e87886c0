/*
 * Turns the bar-separated filter text into pairs for the views and records an accepted choice as
 * the next proposal.
 */
#include "app/OpenDialog.h"

#include "app/ProgramFolder.h"

namespace quarnel {

std::vector<std::pair<std::string, std::string>> TOpenDialog::FilterEntries() const
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (start <= Filter.size()) {
        const auto bar = Filter.find('|', start);
        const auto end = bar == std::string::npos ? Filter.size() : bar;
        parts.push_back(Filter.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::pair<std::string, std::string>> entries;
    // A description without a pattern is dropped: "a|b|" splits into "a", "b" and an empty text,
    // giving one pair.
    for (size_t i = 0; i + 1 < parts.size(); i += 2)
        entries.emplace_back(parts[i], parts[i + 1]);
    return entries;
}

void TOpenDialog::Accept(const std::string& chosenPath)
{
    FileName = chosenPath;
    InitialDir = ProgramFolderOf(chosenPath, NativeSeparator());
}

} // namespace quarnel
