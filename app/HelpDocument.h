// The help document is one MHTML file ("quarnel.mht"), which Windows opens in its own
// viewer. Where no viewer for it exists, the loader shows its HTML part itself.
#pragma once

#include <optional>
#include <string>

namespace quarnel {

// The first text/html part of an MHTML document, decoded from its transfer encoding
// (7bit, 8bit, binary or quoted-printable); nothing when the document has no such part.
std::optional<std::string> HtmlOfMht(const std::string& mht);

} // namespace quarnel
