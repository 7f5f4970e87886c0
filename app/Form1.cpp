#include "app/Form1.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "app/CableTexts.h"
#include "app/FailureWords.h"
#include "app/Figures.h"
#include "app/FormTexts.h"
#include "app/ProgramFolder.h"
#include "app/RequestedName.h"
#include "firmware/BuildDate.h"
#include "firmware/CopiedPayloadStream.h"
#include "firmware/Cp1251.h"
#include "firmware/ImageKind.h"
#include "firmware/OwningDecompressionStream.h"
#include "firmware/ReadAheadStream.h"
#include "firmware/RomReader.h"
#include "firmware/SelfCheckingPayloadStream.h"
#include "hostaddr/AddressTexts.h"
#include "hostaddr/StaticAddressCommand.h"
#include "platform/MainThread.h"
#include "platform/Stream.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel {

namespace T = FormTexts;
namespace C = CableTexts;

namespace {

// How long the player's cable may have link without a request before the log says what
// to look at: a player started with its buttons held asks within seconds.
constexpr int QuietCableMs = 30000;
// How long the start-up lines after the banner may wait for the first whole picture of
// the bench: the window is up meanwhile, and then they follow with what is known.
constexpr int StartUpHoldMs = 1000;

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
    ~TAddressHost() override { *alive_ = false; }

    TProgramLauncher& Launcher() { return *launcher_; }

    std::string GetLocalIP() override { return form_.GetLocalIP(); }
    void AppendLog(const std::string& utf8Line) override { form_.AppendLog(utf8Line); }
    void SetAddressButtonEnabled(bool enabled) override { form_.view_.SetAddressButtonEnabled(enabled); }
    void SetBusyCursor(bool busy) override { form_.SetBusy(TBusyHolder::AddressCommand, busy); }
    void WaitThen(int ms, std::function<void()> then) override
    {
        form_.view_.WaitThen(ms, [this, then = std::move(then)] { form_.guard_.Run(then); });
    }
    std::function<void(std::function<void()>)> MainThreadHandOver() override
    {
        // The flag is read and cleared on the main thread only, so news that arrives
        // after the window has gone finds it cleared and is dropped.
        return [alive = alive_, this](std::function<void()> then) {
            MainThread::Queue([alive, this, then = std::move(then)] {
                if (*alive)
                    form_.guard_.Run(then);
            });
        };
    }
    void* OwnerWindow() override { return form_.view_.OwnerWindow(); }
    void LookAgainThen(std::function<void()> then) override
    {
        form_.LookAgainThen([this, then = std::move(then)] { form_.guard_.Run(then); });
    }

private:
    TForm1& form_;
    std::unique_ptr<TProgramLauncher> launcher_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

TForm1::TForm1(TFormView& view, TFormSeams seams)
    : view_(view)
    , seams_(std::move(seams))
    , guard_([this](const std::string& text, const std::exception_ptr& failure) { ReportFailure(text, failure); })
{
    OpenDialog1.Filter = T::FirmwareFilter;
    OpenDialog1.DefaultExt = T::FirmwareDefaultExt;
    TrivialFTPServer1 = std::make_unique<TTrivialFTPServer>();
    TrivialFTPServer1->DefaultPort = seams_.ServerPort;
    ConnectServer();
}

TForm1::~TForm1()
{
    // The bench's news would find a window half taken down.
    benchWatch_.reset();
    // Checks are told first, so each ends within one piece of its image while the
    // server is being taken down.
    StopImageCheck();
    for (auto& check : stoppedChecks_)
        check->Terminate();
    // The server goes next, so that no request is served by a window half destroyed.
    // While it waits for running transfers, their completions are not delivered; a
    // transfer that outlives the wait releases its own stream, and with it the image's
    // file, which the stream owns.
    TrivialFTPServer1.reset();
    stoppedChecks_.clear();
}

void TForm1::Create()
{
    startingUp_ = true;
    guard_.Run([this] { FormCreate(); });
    startingUp_ = false;
}

void TForm1::Run(void (TForm1::*handler)()) noexcept
{
    guard_.Run([this, handler] { (this->*handler)(); });
}

void TForm1::ConnectServer()
{
    TrivialFTPServer1->OnReadFile = [this](TTrivialFTPServer& Sender, const std::string& FileName, const TPeerInfo& PeerInfo) {
        TRequestAnswer answer = TRequestRefusal{};
        guard_.Run([&] { answer = TrivialFTPServer1ReadFile(Sender, FileName, PeerInfo); });
        return answer;
    };
    TrivialFTPServer1->OnTransferComplete
        = [this](TTrivialFTPServer& Sender, bool Success, const TPeerInfo& PeerInfo, bool WriteOperation) {
              guard_.Run([&] { TrivialFTPServer1TransferComplete(Sender, Success, PeerInfo, WriteOperation); });
          };
    TrivialFTPServer1->OnTransferProgress
        = [this](TTrivialFTPServer& Sender, const TPeerInfo& PeerInfo, int64_t BytesDone, std::optional<int64_t> BytesTotal) {
              guard_.Run([&] { TrivialFTPServer1TransferProgress(Sender, PeerInfo, BytesDone, BytesTotal); });
          };
    TrivialFTPServer1->OnTransferFailure
        = [this](TTrivialFTPServer& Sender, const TPeerInfo& PeerInfo, const std::exception_ptr& Failure) {
              guard_.Run([&] { TrivialFTPServer1TransferFailure(Sender, PeerInfo, Failure); });
          };
}

// The log says first, in the operator's words, what the box's English text is about. A
// box raised while the window is being created would stand alone on the desktop, before
// the window and its log: it waits for the view's event loop, which runs once the window
// is up.
void TForm1::ReportFailure(const std::string& text, const std::exception_ptr& failure)
{
    AppendLog(FailureInOperatorsWords(failure, seams_.ServerPort));
    if (startingUp_)
        view_.WaitThen(0, [this, text] { view_.ShowFailure(text); });
    else
        view_.ShowFailure(text);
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
    return Bench().LocalIP;
}

// ---------------------------------------------------------------------------------------
// Start-up

// What stands between a player and the loader on this PC, besides the address: a cable
// without link is expected until the player is on; a closed firewall is not.
void TForm1::LogNetworkReadiness(const TBenchSnapshot& bench)
{
    const TAdapterRecord* port = bench.PlayersPort();
    if (bench.Choice.AddressInPlace && port && !port->LinkUp)
        AppendLog(AddressTexts::PlayerNotConnectedHead + port->Name + AddressTexts::PlayerNotConnectedTail);
    for (const auto& note : StrayAddressNotes(bench.Strays))
        AppendLog(note);
    if (bench.Firewall)
        SayFirewall(*bench.Firewall, bench.Choice.AddressInPlace);
}

// The firewall's lines, once its verdict is known, and again when a new verdict keeps
// the players out (a cable's network, and the profile it is given, may be new).
void TForm1::SayFirewall(const TFirewallVerdict& verdict, bool inPlace)
{
    const bool first = !firewallSaid_;
    if (!first && (*firewallSaid_ == verdict || !verdict.KeepsPlayersOut)) {
        firewallSaid_ = verdict;
        return;
    }
    firewallSaid_ = verdict;
    for (const auto& line : verdict.Lines)
        AppendLog(line);
    if (verdict.KeepsPlayersOut && verdict.ButtonMends)
        AppendLog(inPlace ? AddressTexts::ButtonOpensFirewall : AddressTexts::ButtonSetsAddressAndFirewall);
}

void TForm1::FormCreate()
{
    const char separator = NativeSeparator();
    programFolder_ = ProgramFolderOf(seams_.ExecutablePath(), separator);
    OpenDialog1.InitialDir = programFolder_;
    OpenDialog1.FileName = JoinPath(programFolder_, separator, T::DefaultFirmwareName);

    AppendLog(T::Banner);
    StartBenchWatch();
    if (!benchWatch_ || (bench_ && bench_->AdaptersWhole)) {
        FinishStartUp();
        return;
    }
    WaitThen(StartUpHoldMs, [this] {
        if (!startUpDone_)
            FinishStartUp();
    });
}

// Right only on the player's wired port: the address on Wi-Fi or a virtual adapter does
// not reach the player.
std::string TForm1::AddressLine(const TBenchSnapshot& bench) const
{
    return T::LocalAddressLabel + bench.LocalIP + (bench.Choice.AddressInPlace ? T::AddressIsRight : T::AddressMustChange);
}

// The start-up could not wait for NetworkManager, whose answers may hold an address
// configured for a port without link: the first whole picture says the line again, with
// what stands between the player and the loader, when it tells otherwise.
void TForm1::CorrectAddressLine()
{
    if (!provisionalAddressLine_ || !bench_->AdaptersWhole)
        return;
    const std::string said = *provisionalAddressLine_;
    provisionalAddressLine_.reset();
    if (AddressLine(*bench_) == said)
        return;
    AppendLog(AddressLine(*bench_));
    LogNetworkReadiness(*bench_);
}

// The start-up after the banner, from the picture of the bench as it stands.
void TForm1::FinishStartUp()
{
    startUpDone_ = true;
    const TBenchSnapshot& bench = Bench();
    const std::string addressLine = AddressLine(bench);
    AppendLog(addressLine);
    if (!bench.AdaptersWhole)
        provisionalAddressLine_ = addressLine;
    LogNetworkReadiness(bench);
    for (const char* line : T::Instructions)
        AppendLog(line);
    AppendLog(std::string(T::SeparatorLength, '-'));

    if (IsExistingFile(OpenDialog1.FileName)) {
        SetPanels(T::Ready, OpenDialog1.FileName);
        TakeUpSelection();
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
    TakeUpSelection();
}

// The image is shown even when the server's port cannot be had, so that the operator
// sees what would be served; the port's failure follows it, and "OFF" says that nothing
// is served until a later choice finds the port free.
void TForm1::TakeUpSelection()
{
    std::exception_ptr portFailure;
    try {
        TrivialFTPServer1->SetActive(true);
    } catch (...) {
        portFailure = std::current_exception();
        SetPanels(T::NotReady, OpenDialog1.FileName);
    }
    ShowFirmwareInfo();
    if (portFailure)
        std::rethrow_exception(portFailure);
}

void TForm1::ShowFirmwareInfo()
{
    // A newer choice makes the older check's outcome meaningless, whatever it finds.
    ++choiceRound_;
    StopImageCheck();
    const std::string selection = OpenDialog1.FileName;
    AppendLog(T::FirmwareChosen + selection);
    if (ImageKindOf(selection) == TImageKind::Raw) {
        AppendLog(T::RawHasNoHeader);
        AppendLog(T::ReadyToLoad);
        if (const auto identity = IdentityOf(selection))
            AppendLog(T::RawImageLabel + GroupedCount(identity->Size) + T::BytesUnit);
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
    StartImageCheck(selection);
}

// ---------------------------------------------------------------------------------------
// The whole-image check

void TForm1::StartImageCheck(const std::string& path)
{
    StopImageCheck();
    checkedImage_.reset();
    // Without a thread the image is never vouched for, so each transfer checks it itself;
    // the failure's text reaches the operator through the guard.
    imageCheck_ = std::make_unique<TImageCheckThread>(
        path, seams_.OpenImageToCheck, [this](const TImageCheckReport& report) { guard_.Run([&] { ImageChecked(report); }); });
    checkPending_ = true;
}

void TForm1::StopImageCheck()
{
    checkPending_ = false;
    if (!imageCheck_)
        return;
    // Not waited for here: waiting serves the hand-over, which could run a request's
    // handling in the middle of a choice.
    imageCheck_->Terminate();
    stoppedChecks_.push_back(std::move(imageCheck_));
}

void TForm1::ImageChecked(const TImageCheckReport& report)
{
    checkPending_ = false;
    const TImageCheckOutcome& outcome = report.Outcome;
    const int64_t payload = std::max<int64_t>(0, outcome.InflatedBytes - RomHeaderSize);
    if (outcome.Verdict == TImageCheckVerdict::Whole && outcome.InflatedBytes >= RomHeaderSize) {
        if (report.Identity)
            checkedImage_ = TCheckedImage{report.Path, *report.Identity, payload, report.InflatedPayload};
        AppendLog(T::ImageWholeLabel + GroupedCount(payload) + T::BytesUnit);
        // The port's failure was logged before the check ended: its promise must not
        // be the last word while nothing is served.
        if (!TrivialFTPServer1->Active()) {
            const std::string port = std::to_string(seams_.ServerPort);
            AppendLog(T::NotServingHead + port + T::NotServingMiddle + port + T::NotServingTail);
        }
        return;
    }
    if (!report.Identity)
        AppendLog(T::ImageNotChecked);
    else if (outcome.Verdict == TImageCheckVerdict::CutShort)
        AppendLog(std::string(T::ImageDamagedLabel) + T::ImageCutShort + GroupedCount(payload) + T::FirmwareBytesTail
            + T::ChooseAnotherFile);
    else
        AppendLog(std::string(T::ImageDamagedLabel) + T::ImageDataSpoilt + GroupedCount(payload) + T::FirmwareBytesTail
            + T::ChooseAnotherFile);
    SetPanels(T::NotReady, T::FirmwareNotLoaded);
    TrivialFTPServer1->SetActive(false);
}

// The payload size of the image at path when its check found it whole and the file is
// still the one checked; empty otherwise.
std::optional<int64_t> TForm1::VouchedPayloadBytes(const std::string& path) const
{
    if (!checkedImage_ || checkedImage_->Path != path)
        return std::nullopt;
    const auto identity = IdentityOf(path);
    if (!identity || !(*identity == checkedImage_->Identity))
        return std::nullopt;
    return checkedImage_->PayloadBytes;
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

TRequestAnswer TForm1::TrivialFTPServer1ReadFile(
    TTrivialFTPServer& /*Sender*/, const std::string& FileName, const TPeerInfo& PeerInfo)
{
    bool GrantAccess = true;
    std::unique_ptr<TStream> AStream;
    requestRound_ = cableLinkRound_;
    bool tailRuns = true;
    std::optional<int64_t> bytesTotal;
    const std::string selection = OpenDialog1.FileName;
    std::optional<std::string> imageTrouble;
    try {
        if (view_.TestModeChecked()) {
            AppendLog(T::TestModeFound + GetLocalIP());
            GrantAccess = false;
        } else if (ImageKindOf(selection) == TImageKind::Raw) {
            auto file = OpenFirmwareFile(selection);
            bytesTotal = file->Size();
            AppendLog(T::LoadStarted + ExtractFileName(selection) + T::LoadStartedTail);
            AStream = std::move(file);
        } else {
            ServeRomImage(GrantAccess, AStream, tailRuns, bytesTotal);
        }
    } catch (...) {
        // The player hears the refusal from the server; the operator sees the player's
        // address below, as with every failed preparation, and, when the image chosen
        // has been spoilt since its choice, that it has.
        GrantAccess = false;
        AStream = nullptr;
        // An image whose header failed at its choice already had its word then.
        if (checkPending_ || (checkedImage_ && checkedImage_->Path == selection))
            imageTrouble = ServedImageTrouble(std::current_exception());
    }
    if (!tailRuns)
        return TRequestRefusal{};
    AppendLog(T::PlayerAddressLabel + PeerInfo.PeerAddress);
    AppendLog(T::RequestedFileLabel + LoggableRequestedName(FileName));
    SetBusy(TBusyHolder::Serving, true);
    view_.SetTickerRunning(true);
    if (imageTrouble)
        RefuseSpoiltSelection(*imageTrouble);
    if (GrantAccess) {
        transfers_.Begin(PeerInfo.PeerAddress, PeerInfo.PeerPortNumber, seams_.Now(), bytesTotal, selection);
        failureOnTaskbar_ = false;
        ShowTransferProgress();
        return TReadGrant{std::move(AStream), bytesTotal};
    }
    return TRequestRefusal{};
}

void TForm1::ServeRomImage(
    bool& GrantAccess, std::unique_ptr<TStream>& AStream, bool& TailRuns, std::optional<int64_t>& BytesTotal)
{
    const std::string selection = OpenDialog1.FileName;
    // The stream owns the image's file: the transfer that reads it releases both, and no
    // other transfer's end can close it.
    auto file = OpenFirmwareFile(selection);
    // Looked at while the file is held, so it cannot change between this look and the send.
    const auto vouched = VouchedPayloadBytes(selection);
    if (vouched && checkedImage_->Payload) {
        auto image = std::make_unique<TOwningDecompressionStream>(std::move(file));
        if (!AcceptRomHeader(*image, GrantAccess, TailRuns))
            return;
        image->SetKnownRemainingSize(*vouched);
        BytesTotal = vouched;
        AStream = CopiedPayload(std::move(image));
        return;
    }
    // Not checked yet, changed since, or checked with no room on disk for its copy: the
    // stream checks the whole image itself before its first byte goes out.
    {
        TDecompressionStream header(*file);
        if (!AcceptRomHeader(header, GrantAccess, TailRuns))
            return;
    }
    BytesTotal = vouched;
    AStream = std::make_unique<TReadAheadStream>(std::make_unique<TSelfCheckingPayloadStream>(std::move(file), vouched));
}

// The payload of the checked image, from the copy its check kept.
std::unique_ptr<TStream> TForm1::CopiedPayload(std::unique_ptr<TOwningDecompressionStream> image)
{
    auto stillTheChecked = [path = checkedImage_->Path, identity = checkedImage_->Identity] {
        const auto now = IdentityOf(path);
        return now && *now == identity;
    };
    return std::make_unique<TCopiedPayloadStream>(checkedImage_->Payload, std::move(image), std::move(stillTheChecked));
}

bool TForm1::AcceptRomHeader(TStream& inflating, bool& GrantAccess, bool& TailRuns)
{
    const int32_t delivered = ReadRomHeaderOfImage(inflating, FirmwareHeader);
    if (delivered < RomHeaderSize) {
        AppendLog(T::ShortRomHeader);
        GrantAccess = false;
        TailRuns = false;
        return false;
    }
    if (FirmwareHeader.PackerVersion != T::SupportedPackerVersion) {
        AppendLog(T::WrongRomHeader);
        SetPanels(T::NotReady, T::FirmwareNotLoaded);
        GrantAccess = false;
        TailRuns = false;
        return false;
    }
    AppendLog(T::LoadStarted + Cp1251ToUtf8(FirmwareHeader.FirmwareVersion) + T::LoadStartedTail);
    return true;
}

void TForm1::TrivialFTPServer1TransferComplete(
    TTrivialFTPServer& /*Sender*/, bool Success, const TPeerInfo& PeerInfo, bool /*WriteOperation*/)
{
    // The transfer has released its stream, and with it the image's file.
    const auto record = transfers_.End(PeerInfo.PeerAddress, PeerInfo.PeerPortNumber);
    // The hourglass and the ticker belong to every transfer under way, not to this one.
    if (transfers_.Empty()) {
        SetBusy(TBusyHolder::Serving, false);
        view_.SetTickerRunning(false);
        tickerText_.clear();
        view_.SetPanelText(3, tickerText_);
    }
    // A technician who reads the first line walks away: it must not follow a transfer
    // that ended by time-out, by the player's error or by a damaged image. A damaged
    // image is not worth another try: its own line, last, says so instead. Another
    // image chosen since is worth one, and the next request gets that.
    const bool imageSpoilt = !Success && record && record->ImageTrouble && record->ImagePath == OpenDialog1.FileName;
    if (!imageSpoilt)
        AppendLog(Success ? T::LoadFinished : T::LoadInterrupted);
    if (Success)
        AppendLog(T::KeepPlayerOn);
    if (record)
        LogTotals(*record, Success);
    if (imageSpoilt)
        RefuseSpoiltSelection(*record->ImageTrouble);
    // A flash takes minutes, and the technician is at the next player meanwhile.
    if (!view_.WindowInFront())
        view_.AskForAttention(Success ? TAttention::TransferDone : TAttention::TransferFailed);
    if (!Success) {
        failureOnTaskbar_ = true;
        const int percent = record && record->BytesTotal ? PercentOf(record->BytesDone, *record->BytesTotal) : 0;
        view_.SetTaskbarProgress(TTaskbarProgress::Error, percent);
    }
    ShowTransferProgress();
}

void TForm1::TrivialFTPServer1TransferProgress(
    TTrivialFTPServer& /*Sender*/, const TPeerInfo& PeerInfo, int64_t BytesDone, std::optional<int64_t> BytesTotal)
{
    if (transfers_.Advance(PeerInfo.PeerAddress, PeerInfo.PeerPortNumber, BytesDone, BytesTotal))
        ShowTransferProgress();
}

void TForm1::TrivialFTPServer1TransferFailure(
    TTrivialFTPServer& /*Sender*/, const TPeerInfo& PeerInfo, const std::exception_ptr& Failure)
{
    if (const auto trouble = ServedImageTrouble(Failure))
        transfers_.NoteImageTrouble(PeerInfo.PeerAddress, PeerInfo.PeerPortNumber, *trouble);
}

// As the check at choice does for a damaged image: "OFF", the server off, and the
// technician told to choose the file again.
void TForm1::RefuseSpoiltSelection(const std::string& trouble)
{
    AppendLog(T::ImageDamagedLabel + trouble + T::ChooseFileAgain);
    StopImageCheck();
    checkedImage_.reset();
    SetPanels(T::NotReady, T::FirmwareNotLoaded);
    // Switched off once the request at hand has had its answer, which goes out through
    // the server's own socket; a choice made meanwhile has the last word.
    view_.WaitThen(0, [this, round = choiceRound_] {
        guard_.Run([&] {
            if (round == choiceRound_)
                TrivialFTPServer1->SetActive(false);
        });
    });
}

void TForm1::ShowTransferProgress()
{
    const auto percent = transfers_.LeastPercent();
    const std::string title
        = percent ? std::to_string(*percent) + T::TitlePercentTail + T::WindowCaption : std::string(T::WindowCaption);
    if (title != windowTitle_) {
        windowTitle_ = title;
        view_.SetWindowTitle(title);
    }
    if (percent)
        view_.SetTaskbarProgress(TTaskbarProgress::Normal, *percent);
    else if (!failureOnTaskbar_)
        view_.SetTaskbarProgress(TTaskbarProgress::None, 0);
}

void TForm1::LogTotals(const TTransferRecord& record, bool Success)
{
    const std::string player = T::TotalsPlayer + record.PeerAddress + T::TotalsSent;
    if (Success) {
        // Without a word from the transfer, a whole transfer has sent what it was to send.
        const std::optional<int64_t> sent = record.ProgressHeard ? std::optional<int64_t>(record.BytesDone) : record.BytesTotal;
        if (!sent)
            return;
        const double seconds = std::chrono::duration<double>(seams_.Now() - record.Started).count();
        const double rate = static_cast<double>(*sent) / 1048576.0 / std::max(seconds, 0.001);
        AppendLog(player + GroupedCount(*sent) + T::TotalsBytes + T::TotalsIn + OneDecimal(seconds) + T::TotalsSeconds
            + OneDecimal(rate) + T::TotalsRate);
        return;
    }
    // How far a failed transfer got is known only from its own word.
    if (!record.ProgressHeard)
        return;
    if (record.BytesTotal) {
        AppendLog(player + GroupedCount(record.BytesDone) + T::TotalsOf + GroupedCount(*record.BytesTotal) + T::TotalsBytes + " ("
            + std::to_string(PercentOf(record.BytesDone, *record.BytesTotal)) + T::TotalsPercent);
    } else {
        AppendLog(player + GroupedCount(record.BytesDone) + T::TotalsBytes);
    }
}

void TForm1::Timer1Timer()
{
    tickerText_ += T::TickerBar;
    if (tickerText_.size() > static_cast<size_t>(T::TickerMaxBars))
        tickerText_.clear();
    view_.SetPanelText(3, tickerText_);
}

// ---------------------------------------------------------------------------------------
// The picture of the bench

const TBenchSnapshot& TForm1::Bench() const
{
    static const TBenchSnapshot nothingKnown;
    return bench_ ? *bench_ : nothingKnown;
}

void TForm1::StartBenchWatch()
{
    if (!seams_.WatchBench)
        return;
    // A watch may hand its first picture over before it is even returned.
    watchStarting_ = true;
    benchWatch_ = seams_.WatchBench(
        [this](std::shared_ptr<const TBenchSnapshot> picture) { guard_.Run([&] { BenchNews(std::move(picture)); }); });
    watchStarting_ = false;
}

void TForm1::BenchNews(std::shared_ptr<const TBenchSnapshot> picture)
{
    const std::shared_ptr<const TBenchSnapshot> before = bench_;
    bench_ = std::move(picture);
    if (!startUpDone_) {
        if (bench_->AdaptersWhole && !watchStarting_)
            FinishStartUp();
    } else {
        CorrectAddressLine();
        if (before) {
            PortsNews(*before, *bench_);
            CableNews(*before, *bench_);
        }
        if (bench_->Firewall)
            SayFirewall(*bench_->Firewall, bench_->Choice.AddressInPlace);
    }
    // Those waiting for a fresh look go on with the picture that answers it.
    std::vector<std::function<void()>> answered;
    for (auto waiting = waitingForLooks_.begin(); waiting != waitingForLooks_.end();) {
        if (waiting->first <= bench_->Answers) {
            answered.push_back(std::move(waiting->second));
            waiting = waitingForLooks_.erase(waiting);
        } else {
            ++waiting;
        }
    }
    for (auto& then : answered)
        then();
}

void TForm1::LookAgainThen(std::function<void()> then)
{
    if (!benchWatch_) {
        then();
        return;
    }
    waitingForLooks_.emplace_back(benchWatch_->LookAgain(), std::move(then));
}

void TForm1::WaitThen(int milliseconds, std::function<void()> then)
{
    auto guarded = [this, then = std::move(then)] { guard_.Run(then); };
    if (seams_.WaitThen)
        seams_.WaitThen(milliseconds, std::move(guarded));
    else
        view_.WaitThen(milliseconds, std::move(guarded));
}

// ---------------------------------------------------------------------------------------
// The player's cable

namespace {

const TAdapterRecord* SamePortIn(const TBenchSnapshot& bench, const TAdapterRecord& port)
{
    for (const auto& adapter : bench.Adapters) {
        if (SamePort(adapter, port))
            return &adapter;
    }
    return nullptr;
}

} // namespace

// A wired port plugged in later is taken up by the picture; one taken away is let go.
void TForm1::PortsNews(const TBenchSnapshot& before, const TBenchSnapshot& now)
{
    for (const auto& gone : before.Adapters) {
        if (gone.PhysicalWired && !SamePortIn(now, gone))
            AppendLog(C::PortGoneHead + gone.Name + C::PortGoneTail);
    }
    for (const auto& added : now.Adapters) {
        if (added.PhysicalWired && !SamePortIn(before, added))
            AppendLog(C::PortAppearedHead + added.Name + C::PortAppearedTail);
    }
}

void TForm1::CableNews(const TBenchSnapshot& before, const TBenchSnapshot& now)
{
    // The port the cable lines named had link, and has it no more, or is gone.
    if (const TAdapterRecord* watched = before.PlayersPort(); watched && watched->LinkUp) {
        const TAdapterRecord* still = SamePortIn(now, *watched);
        if (!still || !still->LinkUp) {
            ++cableLinkRound_;
            // A player that got its whole image restarts, and its link drops then: no news.
            if (!transfers_.Empty())
                AppendLog(C::LinkLostHead + watched->Name + C::LinkLostTail);
        }
    }
    // The player's port, now, has link that it had not before, or it came with it. A link
    // that was there before the watch began says nothing of a player: it may as well be
    // the office's network.
    const TAdapterRecord* port = now.PlayersPort();
    if (!port || !port->LinkUp)
        return;
    const TAdapterRecord* was = SamePortIn(before, *port);
    if (was && was->LinkUp)
        return;
    ++cableLinkRound_;
    AppendLog(C::LinkUpHead + port->Name + C::LinkUpTail);
    WaitThen(QuietCableMs, [this, round = cableLinkRound_] { PlayersCableQuiet(round); });
}

void TForm1::PlayersCableQuiet(int linkRound)
{
    // The link dropped meanwhile, or a player has been heard since it came up.
    if (linkRound != cableLinkRound_ || requestRound_ == linkRound)
        return;
    // Without an image the loader does not listen, and the log has said why.
    if (!TrivialFTPServer1->Active())
        return;
    const TBenchSnapshot& bench = Bench();
    std::string hint = C::NoRequestHead;
    const bool blocked = bench.Firewall && bench.Firewall->Known && bench.Firewall->KeepsPlayersOut;
    if (blocked)
        hint += bench.Firewall->ButtonMends ? C::FirewallBlocksButtonMends : C::FirewallBlocksByHand;
    hint += C::HoldTheButtons;
    // The button sets the address too, when the firewall's line has named it already.
    const bool buttonNamed = blocked && bench.Firewall->ButtonMends;
    if (!bench.Choice.AddressInPlace && !buttonNamed)
        hint += C::ThenTheAddressButton;
    else if (bench.Choice.AddressInPlace && !(bench.Firewall && bench.Firewall->Known))
        hint += C::ThenTheFirewall;
    AppendLog(hint);
}

// ---------------------------------------------------------------------------------------
// Commands

void TForm1::BitBtn2Click()
{
    if (!addressHost_)
        addressHost_ = std::make_unique<TAddressHost>(*this, seams_.MakeLauncher());
    RunStaticAddressCommand(
        *addressHost_, addressHost_->Launcher(), [this](void* ownerWindow) { return PlanFromBench(ownerWindow); });
}

// The plan from the picture as it stands at the press; its outcome is read from the
// picture drawn after the set-up, of the same port.
TAddressChangePlan TForm1::PlanFromBench(void* ownerWindow)
{
    TAddressChangePlan plan = seams_.MakeAddressPlan ? seams_.MakeAddressPlan(Bench(), ownerWindow) : TAddressChangePlan{};
    // The chosen port as the picture of the moment shows it, found by its device.
    const TAdapterRecord* chosen = Bench().PlayersPort();
    const std::optional<TAdapterRecord> port = chosen ? std::optional<TAdapterRecord>(*chosen) : std::nullopt;
    auto portNow
        = [this, port](const std::string& name) { return port ? SamePortIn(Bench(), *port) : Bench().AdapterNamed(name); };
    if (!plan.Connection.empty() && !plan.ConnectionHasAddress) {
        plan.ConnectionHasAddress = [portNow, name = plan.Connection] {
            const TAdapterRecord* now = portNow(name);
            return now && HasPlayersAddress(*now);
        };
    }
    // The gateway earlier versions set is gone once the port's stored settings no longer
    // hold it.
    if (!plan.RemovesOldGatewayFrom.empty() && !plan.OldGatewayGone) {
        plan.OldGatewayGone = [portNow, name = plan.RemovesOldGatewayFrom] {
            const TAdapterRecord* now = portNow(name);
            return now && !now->LoadersOldGateway;
        };
    }
    if (plan.MendsFirewall && !plan.OutcomeLines) {
        plan.OutcomeLines
            = [this] { return Bench().Firewall ? FirewallOutcomeLines(*Bench().Firewall) : std::vector<std::string>{}; };
    }
    return plan;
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
