/*
 * Packs a fixed header and a uniform payload of 256 * 1024 = 262144 bytes into a file at the given
 * path.
 */
#include "SampleRom.h"

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/BuildDate.h"
#include "firmware/Cp1251.h"
#include "firmware/RomPacker.h"
#include "platform/Stream.h"

namespace quarnel {

void WriteSampleRom(const std::filesystem::path& path)
{
    RomHeader header;
    header.PackerVersion = "1.0";
    header.FirmwareVersion = "2.17.3";
    header.PlayerModel = "Velmora MX-410";
    header.BuildDate = CalendarToBuildDate({2026, 11, 20});
    // The header takes the text in code page 1251; if the conversion yields nothing, the
    // description stays empty.
    header.Description = Utf8ToCp1251("Русская прошивка: новое меню, исправлено воспроизведение FLAC.").value_or(std::string());
    TMemoryStream payload(std::vector<uint8_t>(256 * 1024, 0x5A));
    TFileStream out(path, fmCreate);
    PackRomImage(payload, out, header, 9);
}

} // namespace quarnel
