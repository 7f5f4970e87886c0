#include "FormHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QThread>
#include <zlib.h>

#include "app/OperatorLog.h"
#include "app/ProgramFolder.h"
#include "app/StatusBar.h"
#include "firmware/BuildDate.h"
#include "firmware/Cp1251.h"
#include "firmware/RomPacker.h"
#include "hostaddr/ProgramLauncher.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel::test {

namespace {

// Records what the address command would start, and starts nothing.
class TRecordingLauncher : public TProgramLauncher {
public:
    void LaunchInOrder(const std::vector<TProgramLaunch>&) override { }
};

} // namespace

TFormHarness::TFormHarness() = default;
TFormHarness::~TFormHarness() = default;

TForm1& TFormHarness::Start()
{
    TFormSeams seams;
    seams.ExecutablePath = [this] { return JoinPath(Folder(), NativeSeparator(), ExecutableName); };
    seams.AskFirmwareFile = [this](QWidget*, const TOpenDialog&) {
        if (WhileDialogOpen)
            WhileDialogOpen();
        std::optional<std::string> answer;
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        }
        return answer;
    };
    seams.ShowFailure = [this](QWidget*, const std::string& text) { Failures.push_back(text); };
    seams.ServerPort = Port;
    seams.GetLocalIP = [this] { return LocalIP; };
    seams.MakeLauncher = [] { return std::make_unique<TRecordingLauncher>(); };
    seams.OpenHelp = [this](const std::string& path) { HelpOpened.push_back(path); };
    form_ = std::make_unique<TForm1>(std::move(seams));
    return *form_;
}

std::string TFormHarness::Folder() const
{
    return QDir::toNativeSeparators(dir_.path()).toStdString();
}

void TFormHarness::ChooseFirmware(std::optional<std::string> answer)
{
    answers_.push_back(std::move(answer));
    form_->BitBtn1->click();
}

std::vector<std::string> TFormHarness::Log() const
{
    return form_->Memo1->Lines();
}

std::vector<std::string> TFormHarness::LogSince(size_t count) const
{
    const auto lines = Log();
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(count, lines.size())), lines.end()};
}

std::string TFormHarness::Panel(int panel) const
{
    return form_->StatusBar1->PanelText(panel);
}

bool TFormHarness::ServerActive() const
{
    return form_->TrivialFTPServer1->Active();
}

int TFormHarness::ServerPort() const
{
    const auto& bindings = form_->TrivialFTPServer1->Bindings;
    return bindings.empty() ? 0 : bindings.front()->Port;
}

std::string Cp1251(const char* utf8)
{
    return Utf8ToCp1251(utf8).value();
}

RomHeader GoodHeader()
{
    RomHeader header;
    header.PackerVersion = "1.0";
    header.FirmwareVersion = "2.17.3";
    header.PlayerModel = Cp1251("Велмора MX-410");
    header.BuildDate = CalendarToBuildDate({2026, 11, 20}) + 0.75;
    header.Description = Cp1251("Русская прошивка");
    return header;
}

void WriteRom(const std::string& path, const RomHeader& header, const std::vector<uint8_t>& payload)
{
    TMemoryStream source(payload);
    TFileStream out(Utf8ToPath(path), fmCreate);
    PackRomImage(source, out, header, 6);
}

void WriteDeflated(const std::string& path, const std::vector<uint8_t>& content)
{
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    std::vector<uint8_t> packed(size);
    if (compress(packed.data(), &size, content.data(), static_cast<uLong>(content.size())) != Z_OK)
        throw Exception("compress failed");
    packed.resize(size);
    WriteBytes(path, packed);
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    TFileStream out(Utf8ToPath(path), fmCreate);
    if (!bytes.empty())
        out.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    TFileStream in(Utf8ToPath(path), fmOpenRead | fmShareDenyNone);
    std::vector<uint8_t> bytes(static_cast<size_t>(in.Size()));
    if (!bytes.empty())
        in.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

std::vector<uint8_t> Payload(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

bool CanOpenExclusively(const std::string& path)
{
    try {
        TFileStream probe(Utf8ToPath(path), fmOpenRead | fmShareExclusive);
        return true;
    } catch (const EFOpenError&) {
        return false;
    }
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

} // namespace quarnel::test
