#include "app/Form1.h"

#include <filesystem>
#include <system_error>

#include "app/FormTexts.h"
#include "app/ProgramFolder.h"
#include "firmware/BuildDate.h"
#include "firmware/Cp1251.h"
#include "firmware/ImageKind.h"
#include "firmware/OwningDecompressionStream.h"
#include "firmware/RomReader.h"
#include "hostaddr/AddressTexts.h"
#include "hostaddr/StaticAddressCommand.h"
#include "platform/Stream.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel {

namespace T = FormTexts;

namespace {

bool IsExistingFile(const std::string& utf8Path)
{
    std::error_code ignored;
    return std::filesystem::is_regular_file(Utf8ToPath(utf8Path), ignored);
}

std::unique_ptr<TFileStream> OpenFirmwareFile(const std::string& utf8Path)
{
    // Shared with readers only: a player asking again, or a second player, is served while
    // a transfer still holds the file, and nothing can change it under a running transfer.
    return std::make_unique<TFileStream>(Utf8ToPath(utf8Path), fmOpenRead | fmShareDenyWrite);
}

// How many lines of the log a text takes: one, and one more for each line break in it
// (CR LF, LF or CR), as the log control shows it.
int64_t LinesOf(const std::string& text)
{
    int64_t lines = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            ++lines;
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (text[i] == '\n') {
            ++lines;
        }
    }
    return lines;
}

} // namespace

// The address command's view of the window. It lives as long as the window, since the
// command goes on after the pause, when the click has long returned.
class TForm1::TAddressHost : public TAddressCommandHost {
public:
    TAddressHost(TForm1& form, std::unique_ptr<TProgramLauncher> launcher)
        : form_(form)
        , launcher_(std::move(launcher))
    {
    }

    TProgramLauncher& Launcher() { return *launcher_; }

    std::string GetLocalIP() override { return form_.GetLocalIP(); }
    void AppendLog(const std::string& utf8Line) override { form_.AppendLog(utf8Line); }
    void SetAddressButtonEnabled(bool enabled) override { form_.view_.SetAddressButtonEnabled(enabled); }
    void SetBusyCursor(bool busy) override { form_.SetBusy(TBusyHolder::AddressCommand, busy); }
    void WaitThen(int ms, std::function<void()> then) override
    {
        form_.view_.WaitThen(ms, [this, then = std::move(then)] { form_.guard_.Run(then); });
    }
    void* OwnerWindow() override { return form_.view_.OwnerWindow(); }

private:
    TForm1& form_;
    std::unique_ptr<TProgramLauncher> launcher_;
};

TForm1::TForm1(TFormView& view, TFormSeams seams)
    : view_(view)
    , seams_(std::move(seams))
    , guard_([this](const std::string& text) { view_.ShowFailure(text); })
{
    OpenDialog1.Filter = T::FirmwareFilter;
    OpenDialog1.DefaultExt = T::FirmwareDefaultExt;
    TrivialFTPServer1 = std::make_unique<TTrivialFTPServer>();
    TrivialFTPServer1->DefaultPort = seams_.ServerPort;
    ConnectServer();
}

TForm1::~TForm1()
{
    // The server goes first, so that no request is served by a window half destroyed.
    // While it waits for running transfers, their completions are not delivered; a
    // transfer that outlives the wait releases its own stream, and with it the image's
    // file, which the stream owns.
    TrivialFTPServer1.reset();
}

void TForm1::Create()
{
    guard_.Run([this] { FormCreate(); });
}

void TForm1::Run(void (TForm1::*handler)()) noexcept
{
    guard_.Run([this, handler] { (this->*handler)(); });
}

void TForm1::ConnectServer()
{
    TrivialFTPServer1->OnReadFile = [this](TTrivialFTPServer& Sender, std::string& FileName, const TPeerInfo& PeerInfo,
                                        bool& GrantAccess, TStream*& AStream, bool& FreeStreamOnComplete) {
        guard_.Run([&] { TrivialFTPServer1ReadFile(Sender, FileName, PeerInfo, GrantAccess, AStream, FreeStreamOnComplete); });
    };
    TrivialFTPServer1->OnTransferComplete
        = [this](TTrivialFTPServer& Sender, bool Success, const TPeerInfo& PeerInfo, TStream* AStream, bool WriteOperation) {
              guard_.Run([&] { TrivialFTPServer1TransferComplete(Sender, Success, PeerInfo, AStream, WriteOperation); });
          };
}

// ---------------------------------------------------------------------------------------
// The log, the panels and the cursor

void TForm1::AppendLog(const std::string& utf8Line)
{
    view_.AppendLogLine(utf8Line);
    logLines_ += LinesOf(utf8Line);
    if (logLines_ >= LogLineCeiling) {
        view_.DropOldestLogLines(static_cast<int>(logLines_ - LogLineLimit));
        logLines_ = LogLineLimit;
    }
}

void TForm1::SetPanels(const std::string& readiness, const std::string& selection)
{
    view_.SetPanelText(1, readiness);
    view_.SetPanelText(2, selection);
}

void TForm1::SetBusy(TBusyHolder holder, bool busy)
{
    (holder == TBusyHolder::Serving ? servingBusy_ : addressBusy_) = busy;
    view_.SetBusyCursor(servingBusy_ || addressBusy_);
}

std::string TForm1::GetLocalIP()
{
    return seams_.GetLocalIP();
}

// ---------------------------------------------------------------------------------------
// Start-up

// What stands between a player and the loader on this PC, besides the address: a cable
// without link is expected until the player is on; a closed firewall is not.
void TForm1::LogNetworkReadiness(const std::string& localIP)
{
    if (localIP == T::PlayersAddress && seams_.PortWaitingForLink) {
        if (auto port = seams_.PortWaitingForLink())
            AppendLog(AddressTexts::PlayerNotConnectedHead + *port + AddressTexts::PlayerNotConnectedTail);
    }
    if (seams_.FirewallKeepsPlayersOut && seams_.FirewallKeepsPlayersOut())
        AppendLog(AddressTexts::FirewallBlocks);
}

void TForm1::FormCreate()
{
    const char separator = NativeSeparator();
    programFolder_ = ProgramFolderOf(seams_.ExecutablePath(), separator);
    OpenDialog1.InitialDir = programFolder_;
    OpenDialog1.FileName = JoinPath(programFolder_, separator, T::DefaultFirmwareName);

    AppendLog(T::Banner);
    const std::string localIP = GetLocalIP();
    AppendLog(T::LocalAddressLabel + localIP + (localIP == T::PlayersAddress ? T::AddressIsRight : T::AddressMustChange));
    LogNetworkReadiness(localIP);
    for (const char* line : T::Instructions)
        AppendLog(line);
    AppendLog(std::string(T::SeparatorLength, '-'));

    if (IsExistingFile(OpenDialog1.FileName)) {
        SetPanels(T::Ready, OpenDialog1.FileName);
        TrivialFTPServer1->SetActive(true);
        ShowFirmwareInfo();
    } else {
        SetPanels(T::NotReady, T::DefaultFirmwareMissing);
        TrivialFTPServer1->SetActive(false);
    }
}

// ---------------------------------------------------------------------------------------
// Firmware selection and inspection

void TForm1::BitBtn1Click()
{
    const auto chosen = view_.AskFirmwareFile(OpenDialog1);
    if (!chosen)
        return;
    OpenDialog1.Accept(*chosen);
    SetPanels(T::Ready, OpenDialog1.FileName);
    TrivialFTPServer1->SetActive(true);
    ShowFirmwareInfo();
}

void TForm1::ShowFirmwareInfo()
{
    const std::string selection = OpenDialog1.FileName;
    AppendLog(T::FirmwareChosen + selection);
    if (ImageKindOf(selection) == TImageKind::Raw) {
        AppendLog(T::RawHasNoHeader);
        AppendLog(T::ReadyToLoad);
        return;
    }
    {
        TOwningDecompressionStream image(OpenFirmwareFile(selection));
        const int32_t delivered = ReadRomHeaderOfImage(image, FirmwareHeader);
        if (!IsValidRomHeader(delivered, FirmwareHeader)) {
            AppendLog(T::WrongRomHeader);
            SetPanels(T::NotReady, T::FirmwareNotLoaded);
            TrivialFTPServer1->SetActive(false);
            return;
        }
        LogRomHeader();
    }
    AppendLog(T::ReadyToLoad);
}

void TForm1::LogRomHeader()
{
    AppendLog(T::PlayerLabel + Cp1251ToUtf8(FirmwareHeader.PlayerModel) + T::FirmwareVersionLabel
        + Cp1251ToUtf8(FirmwareHeader.FirmwareVersion));
    AppendLog(T::BuildDateLabel + BuildDateText() + T::PackerVersionLabel + Cp1251ToUtf8(FirmwareHeader.PackerVersion));
    AppendLog(T::DescriptionHeading);
    AppendLog(Cp1251ToUtf8(FirmwareHeader.Description));
}

std::string TForm1::BuildDateText() const
{
    const auto date = BuildDateToCalendar(FirmwareHeader.BuildDate);
    if (!date)
        return T::UnknownDate;
    const std::string text = view_.ShortDateText(date->Year, date->Month, date->Day);
    return text.empty() ? std::string(T::UnknownDate) : text;
}

// ---------------------------------------------------------------------------------------
// Serving a player

void TForm1::TrivialFTPServer1ReadFile(TTrivialFTPServer& /*Sender*/, std::string& /*FileName*/, const TPeerInfo& PeerInfo,
    bool& GrantAccess, TStream*& AStream, bool& FreeStreamOnComplete)
{
    FreeStreamOnComplete = true;
    bool tailRuns = true;
    try {
        const std::string selection = OpenDialog1.FileName;
        if (view_.TestModeChecked()) {
            AppendLog(T::TestModeFound + GetLocalIP());
            GrantAccess = false;
        } else if (ImageKindOf(selection) == TImageKind::Raw) {
            auto file = OpenFirmwareFile(selection);
            AppendLog(T::LoadStarted + ExtractFileName(selection) + T::LoadStartedTail);
            AStream = file.release();
        } else {
            ServeRomImage(GrantAccess, AStream, tailRuns);
        }
    } catch (...) {
        // The player hears the refusal from the server; the operator sees only the
        // player's address below, as with every failed preparation.
        GrantAccess = false;
        AStream = nullptr;
    }
    if (!tailRuns)
        return;
    AppendLog(T::PlayerAddressLabel + PeerInfo.PeerAddress);
    SetBusy(TBusyHolder::Serving, true);
    view_.SetTickerRunning(true);
}

void TForm1::ServeRomImage(bool& GrantAccess, TStream*& AStream, bool& TailRuns)
{
    // The stream owns the image's file: the transfer that reads it releases both, and no
    // other transfer's end can close it.
    auto image = std::make_unique<TOwningDecompressionStream>(OpenFirmwareFile(OpenDialog1.FileName));
    const int32_t delivered = ReadRomHeaderOfImage(*image, FirmwareHeader);
    if (delivered < RomHeaderSize) {
        AppendLog(T::ShortRomHeader);
        GrantAccess = false;
        TailRuns = false;
        return;
    }
    if (FirmwareHeader.PackerVersion != T::SupportedPackerVersion) {
        AppendLog(T::WrongRomHeader);
        SetPanels(T::NotReady, T::FirmwareNotLoaded);
        GrantAccess = false;
        TailRuns = false;
        return;
    }
    AppendLog(T::LoadStarted + Cp1251ToUtf8(FirmwareHeader.FirmwareVersion) + T::LoadStartedTail);
    AStream = image.release();
}

void TForm1::TrivialFTPServer1TransferComplete(
    TTrivialFTPServer& /*Sender*/, bool Success, const TPeerInfo& /*PeerInfo*/, TStream* AStream, bool /*WriteOperation*/)
{
    // The transfer has released its stream, and with it the image's file; a stream
    // handed back all the same is ours now.
    delete AStream;
    SetBusy(TBusyHolder::Serving, false);
    view_.SetTickerRunning(false);
    tickerText_.clear();
    view_.SetPanelText(3, tickerText_);
    // A technician who reads the first line walks away: it must not follow a transfer
    // that ended by time-out, by the player's error or by a damaged image.
    AppendLog(Success ? T::LoadFinished : T::LoadInterrupted);
}

void TForm1::Timer1Timer()
{
    tickerText_ += T::TickerBar;
    if (tickerText_.size() > static_cast<size_t>(T::TickerMaxBars))
        tickerText_.clear();
    view_.SetPanelText(3, tickerText_);
}

// ---------------------------------------------------------------------------------------
// Commands

void TForm1::BitBtn2Click()
{
    if (!addressHost_)
        addressHost_ = std::make_unique<TAddressHost>(*this, seams_.MakeLauncher());
    TProgramLauncher& launcher = addressHost_->Launcher();
    if (!seams_.MakeAddressPlan) {
        RunStaticAddressCommand(*addressHost_, launcher);
        return;
    }
    RunStaticAddressCommand(*addressHost_, launcher, [this, &launcher](void* ownerWindow) { return seams_.MakeAddressPlan(launcher, ownerWindow); });
}

void TForm1::BitBtn3Click()
{
    const std::string helpPath = JoinPath(programFolder_, NativeSeparator(), T::HelpFileName);
    if (IsExistingFile(helpPath))
        view_.OpenHelp(helpPath);
    else
        AppendLog(T::HelpMissing);
}

void TForm1::BitBtn4Click()
{
    view_.Close();
}

void TForm1::FormDestroy()
{
    TrivialFTPServer1->SetActive(false);
}

} // namespace quarnel
