// A loader window in a temporary program folder, with every seam recorded: the dialog
// answers from a queue, failures and help launches are collected, the server listens on
// a free port.
#pragma once

#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Form1.h"
#include "firmware/RomHeader.h"

namespace quarnel::test {

class TFormHarness {
public:
    TFormHarness();
    ~TFormHarness();

    // Creates the window, which runs its start-up.
    TForm1& Start();
    TForm1& Form() { return *form_; }

    std::string Folder() const; // the program folder, as the window sees it
    std::string PathOf(const std::string& name) const { return Folder() + "/" + name; }

    // Clicks "Файл rom" with the given dialog answer (nothing: the operator cancels).
    void ChooseFirmware(std::optional<std::string> answer);

    std::vector<std::string> Log() const;
    // The log lines appended since the given count of lines.
    std::vector<std::string> LogSince(size_t count) const;
    std::string Panel(int panel) const;
    bool ServerActive() const;
    int ServerPort() const; // the bound port, once active

    std::string LocalIP = "10.20.30.40";
    std::vector<std::string> Failures;
    std::vector<std::string> HelpOpened;
    std::string ExecutableName = "quarnel";
    int Port = 0; // the server's port; 0 asks the system for a free one
    // Runs while the firmware dialog is up, before it gives its answer.
    std::function<void()> WhileDialogOpen;

private:
    QTemporaryDir dir_;
    std::deque<std::optional<std::string>> answers_;
    std::unique_ptr<TForm1> form_;
};

// The header of a good image: packer "1.0", a Cyrillic model and description.
RomHeader GoodHeader();
// A ROM image of header and payload at path.
void WriteRom(const std::string& path, const RomHeader& header, const std::vector<uint8_t>& payload);
// A zlib stream whose inflated content is just these bytes (no full header).
void WriteDeflated(const std::string& path, const std::vector<uint8_t>& content);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);
// Bytes that do not repeat in short cycles, so that a misplaced block shows.
std::vector<uint8_t> Payload(size_t size, uint32_t seed);
// Whether the file can be opened for reading with no sharing right now.
bool CanOpenExclusively(const std::string& path);
// Texts as Windows-1251 bytes, for header fields.
std::string Cp1251(const char* utf8);
// Runs the event loop until done() holds or the time is up; false when the time ran out.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

} // namespace quarnel::test
