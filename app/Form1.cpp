#include "app/Form1.h"

#include <filesystem>
#include <system_error>

#include "app/AddressButton.h"
#include "app/BenchLines.h"
#include "app/BusyCursor.h"
#include "app/FailureWords.h"
#include "app/FirmwareImage.h"
#include "app/FlashJournalFollower.h"
#include "app/FormSeams.h"
#include "app/FormTexts.h"
#include "app/LoaderRoot.h"
#include "app/PlayersCable.h"
#include "app/ProgramFolder.h"
#include "app/Serving.h"
#include "hostaddr/BenchChanges.h"
#include "platform/Stream.h"
#include "tftp/TrivialFTPServer.h"

namespace quarnel {

namespace T = FormTexts;

namespace {

// How long the start-up lines after the banner may wait for the first whole picture of
// the bench: the window is up meanwhile, and then they follow with what is known.
constexpr int StartUpHoldMs = 1000;

bool IsExistingFile(const std::string& utf8Path)
{
    std::error_code ignored;
    return std::filesystem::is_regular_file(Utf8ToPath(utf8Path), ignored);
}

} // namespace

TForm1::TForm1(TFormView& view, TLoaderRoot& root)
    : TrivialFTPServer1(&root.Server())
    , view_(view)
    , root_(root)
    , guard_([this](const std::string& text, const std::exception_ptr& failure) { ReportFailure(text, failure); })
    , log_(view, root.Seams().Now, [this](int milliseconds, std::function<void()> then) { WaitThen(milliseconds, std::move(then)); })
{
    OpenDialog1.Filter = T::FirmwareFilter;
    OpenDialog1.DefaultExt = T::FirmwareDefaultExt;
    const TFormSeams& seams = root_.Seams();
    auto guarded = [this](const std::function<void()>& then) { guard_.Run(then); };
    busy_ = std::make_unique<TBusyCursor>([this](bool busy) { view_.SetBusyCursor(busy); });

    TImageSurroundings imageSurroundings;
    imageSurroundings.SetPanels = [this](const std::string& readiness, const std::string& selection) {
        SetPanels(readiness, selection);
    };
    imageSurroundings.StopServing = [this] { TrivialFTPServer1->SetActive(false); };
    imageSurroundings.Serving = [this] { return TrivialFTPServer1->Active(); };
    imageSurroundings.ServerPort = seams.ServerPort;
    imageSurroundings.ShortDateText = [this](int year, int month, int day) { return view_.ShortDateText(year, month, day); };
    imageSurroundings.OpenImageToCheck = seams.OpenImageToCheck;
    imageSurroundings.Afterwards = [this](std::function<void()> then) {
        view_.WaitThen(0, [this, then = std::move(then)] { guard_.Run(then); });
    };
    imageSurroundings.Guarded = guarded;
    image_ = std::make_unique<TFirmwareImage>(log_, std::move(imageSurroundings));

    serving_ = std::make_unique<TServing>(view_, log_, *busy_, *image_, seams.Now);

    TPlayersCable::TSurroundings cableSurroundings;
    cableSurroundings.WaitThen = [this](int milliseconds, std::function<void()> then) { WaitThen(milliseconds, std::move(then)); };
    cableSurroundings.Bench = [this]() -> const TBenchSnapshot& { return root_.Bench(); };
    cableSurroundings.Serving = [this] { return TrivialFTPServer1->Active(); };
    cable_ = std::make_unique<TPlayersCable>(log_, std::move(cableSurroundings));
    serving_->Listen(*cable_);

    if (seams.JournalFolder) {
        TFlashJournalFollower::TSurroundings journalSurroundings;
        journalSurroundings.Folder = seams.JournalFolder();
        journalSurroundings.AppendLog = [this](const std::string& line) { log_.Append(line); };
        journalSurroundings.Guarded = guarded;
        journal_ = std::make_unique<TFlashJournalFollower>(*image_, std::move(journalSurroundings));
        serving_->Listen(*journal_);
    }

    benchLines_ = std::make_unique<TBenchLines>(log_);

    TAddressButton::TSurroundings buttonSurroundings;
    buttonSurroundings.Guarded = guarded;
    buttonSurroundings.Bench = [this]() -> const TBenchSnapshot& { return root_.Bench(); };
    buttonSurroundings.LookAgainThen = [this](std::function<void()> then) { root_.LookAgainThen(std::move(then)); };
    buttonSurroundings.MakeLauncher = seams.MakeLauncher;
    buttonSurroundings.MakeAddressPlan = seams.MakeAddressPlan;
    buttonSurroundings.FirewallStepBegins = [this] { benchLines_->FirewallStepBegins(); };
    buttonSurroundings.FirewallStepOutcome
        = [this](const TFirewallVerdict& after) { return benchLines_->FirewallStepOutcome(after); };
    buttonSurroundings.FirewallStepEnds = [this] { benchLines_->FirewallStepEnds(); };
    addressButton_ = std::make_unique<TAddressButton>(view_, log_, *busy_, std::move(buttonSurroundings));

    ConnectServer();
}

TForm1::~TForm1()
{
    // The bench's news would find a window half taken down.
    root_.StopWatching();
    // Checks are told first, so each ends within one piece of its image while the
    // server is being taken down.
    image_->StopChecks();
    // The server goes next, so that no request is served by a window half destroyed.
    root_.StopServing();
    TrivialFTPServer1 = nullptr;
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

bool TForm1::ImageCheckPending() const
{
    return image_->CheckPending();
}

void TForm1::ConnectServer()
{
    TrivialFTPServer1->OnReadFile = [this](TTrivialFTPServer& Sender, const std::string& FileName, const TPeerInfo& PeerInfo) {
        // Whatever escapes the handler, the player hears a refusal. In a flood the
        // request's lines are counted into the flood's line instead.
        TRequestAnswer answer = TRequestRefusal{};
        guard_.Run([&] {
            const TLogBook::TRequestLines requestLines(log_, PeerInfo.PeerAddress);
            answer = TrivialFTPServer1ReadFile(Sender, FileName, PeerInfo);
        });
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
    TrivialFTPServer1->OnTransfersFull = [this](TTrivialFTPServer& Sender, const TPeerInfo& PeerInfo) {
        guard_.Run([&] { TrivialFTPServer1TransfersFull(Sender, PeerInfo); });
    };
}

// The log says first, in the operator's words, what the box's English text is about. A
// box raised while the window is being created would stand alone on the desktop, before
// the window and its log: it waits for the view's event loop, which runs once the window
// is up.
void TForm1::ReportFailure(const std::string& text, const std::exception_ptr& failure)
{
    log_.Append(FailureInOperatorsWords(failure, root_.Seams().ServerPort));
    if (startingUp_)
        view_.WaitThen(0, [this, text] { view_.ShowFailure(text); });
    else
        view_.ShowFailure(text);
}

void TForm1::SetPanels(const std::string& readiness, const std::string& selection)
{
    view_.SetPanelText(1, readiness);
    view_.SetPanelText(2, selection);
}

std::string TForm1::GetLocalIP()
{
    return root_.Bench().LocalIP;
}

void TForm1::WaitThen(int milliseconds, std::function<void()> then)
{
    auto guarded = [this, then = std::move(then)] { guard_.Run(then); };
    if (root_.Seams().WaitThen)
        root_.Seams().WaitThen(milliseconds, std::move(guarded));
    else
        view_.WaitThen(milliseconds, std::move(guarded));
}

// ---------------------------------------------------------------------------------------
// Start-up

void TForm1::FormCreate()
{
    const char separator = NativeSeparator();
    programFolder_ = ProgramFolderOf(root_.Seams().ExecutablePath(), separator);
    OpenDialog1.InitialDir = programFolder_;
    OpenDialog1.FileName = root_.Seams().DefaultImage ? root_.Seams().DefaultImage(programFolder_)
                                                  : JoinPath(programFolder_, separator, T::DefaultFirmwareName);

    log_.Append(T::Banner);
    // A watch may hand its first picture over before it is even returned.
    watchStarting_ = true;
    root_.WatchBench([this](const TBenchNews& news) { guard_.Run([&] { BenchNews(news); }); });
    watchStarting_ = false;
    if (!root_.Watching() || (root_.HasPicture() && root_.Bench().AdaptersWhole)) {
        FinishStartUp();
        return;
    }
    WaitThen(StartUpHoldMs, [this] {
        if (!startUpDone_)
            FinishStartUp();
    });
}

// The start-up after the banner, from the picture of the bench as it stands.
void TForm1::FinishStartUp()
{
    startUpDone_ = true;
    const TBenchSnapshot& bench = root_.Bench();
    benchLines_->StartUp(bench);
    cable_->TakeUp(bench);
    for (const char* line : T::Instructions)
        log_.Append(line);
    if (const auto journalLine = journal_ ? journal_->FileLine() : std::nullopt)
        log_.Append(*journalLine);
    log_.Append(std::string(T::SeparatorLength, '-'));

    if (IsExistingFile(OpenDialog1.FileName)) {
        SetPanels(T::Ready, OpenDialog1.FileName);
        TakeUpSelection();
    } else {
        SetPanels(T::NotReady, T::DefaultFirmwareMissing);
        TrivialFTPServer1->SetActive(false);
    }
}

// Each new picture of the bench: before the start-up's lines, the first whole one lets
// them go; after them, the address line once more if need be, the cable's news, the
// firewall's verdict.
void TForm1::BenchNews(const TBenchNews& news)
{
    const TBenchSnapshot& bench = *news.Picture;
    if (!startUpDone_) {
        if (bench.AdaptersWhole && !watchStarting_)
            FinishStartUp();
        return;
    }
    benchLines_->CorrectAddressLine(bench);
    cable_->News(news.Changes, bench);
    benchLines_->JudgeFirewall(bench);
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
    image_->Show(OpenDialog1.FileName);
}

// ---------------------------------------------------------------------------------------
// Serving a player

TRequestAnswer TForm1::TrivialFTPServer1ReadFile(
    TTrivialFTPServer& /*Sender*/, const std::string& FileName, const TPeerInfo& PeerInfo)
{
    return serving_->Request(PeerInfo, FileName, OpenDialog1.FileName, view_.TestModeChecked(), GetLocalIP());
}

// The transfer has released its stream, and with it the image's file.
void TForm1::TrivialFTPServer1TransferComplete(
    TTrivialFTPServer& /*Sender*/, bool Success, const TPeerInfo& PeerInfo, bool /*WriteOperation*/)
{
    serving_->Complete(PeerInfo, Success, OpenDialog1.FileName);
}

void TForm1::TrivialFTPServer1TransferProgress(
    TTrivialFTPServer& /*Sender*/, const TPeerInfo& PeerInfo, int64_t BytesDone, std::optional<int64_t> BytesTotal)
{
    serving_->Progress(PeerInfo, BytesDone, BytesTotal);
}

void TForm1::TrivialFTPServer1TransferFailure(
    TTrivialFTPServer& /*Sender*/, const TPeerInfo& PeerInfo, const std::exception_ptr& Failure)
{
    serving_->Failure(PeerInfo, Failure);
}

void TForm1::TrivialFTPServer1TransfersFull(TTrivialFTPServer& /*Sender*/, const TPeerInfo& PeerInfo)
{
    serving_->TableFull(PeerInfo);
}

void TForm1::Timer1Timer()
{
    serving_->Tick();
}

// ---------------------------------------------------------------------------------------
// Commands

void TForm1::BitBtn2Click()
{
    addressButton_->Press();
}

void TForm1::BitBtn3Click()
{
    const std::string helpPath = JoinPath(programFolder_, NativeSeparator(), T::HelpFileName);
    if (IsExistingFile(helpPath))
        view_.OpenHelp(helpPath);
    else
        log_.Append(T::HelpMissing);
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
