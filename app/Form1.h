// The loader's one window, as behaviour: the start-up, the handlers of the buttons, the
// timer and the TFTP server's events, the firmware selection and the operator's texts.
// It knows no toolkit: it talks to the window through TFormView, and each toolkit's view
// forwards its events here through Run(). Handlers carry the component's and the event's
// name; every one of them runs through the window's failure guard.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/FailureGuard.h"
#include "app/FormSeams.h"
#include "app/FormView.h"
#include "app/ImageCheckThread.h"
#include "app/OpenDialog.h"
#include "app/RunningTransfers.h"
#include "firmware/OwningDecompressionStream.h"
#include "firmware/RomHeader.h"
#include "hostaddr/StaticAddressCommand.h"
#include "tftp/ReadAnswer.h"

namespace quarnel {

class TStream;
class TTrivialFTPServer;
struct TPeerInfo;

class TForm1 {
public:
    // The window's design size and the right panel's width, which every view keeps.
    static constexpr int ClientWidth = 565;
    static constexpr int ClientHeight = 222;
    static constexpr int PanelWidth = 97;
    // A flood of requests adds a line each; the log keeps at least this many of the most
    // recent lines...
    static constexpr int LogLineLimit = 10000;
    // ...and, once it holds this many, drops its oldest down to LogLineLimit in one go:
    // every edit at the top of a long text control costs about what the whole text costs
    // to lay out again, so dropping a line for each line added would stall the window.
    static constexpr int LogLineCeiling = 11000;

    // The view must outlive the form. Nothing runs until the view calls Create().
    TForm1(TFormView& view, TFormSeams seams);
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The window has been created: runs FormCreate through the failure guard.
    void Create();
    // Runs a handler on behalf of the view, through the failure guard.
    void Run(void (TForm1::*handler)()) noexcept;

    std::unique_ptr<TTrivialFTPServer> TrivialFTPServer1;
    TOpenDialog OpenDialog1;

    TRequestAnswer TrivialFTPServer1ReadFile(TTrivialFTPServer& Sender, const std::string& FileName, const TPeerInfo& PeerInfo);
    void FormCreate();
    void TrivialFTPServer1TransferComplete(
        TTrivialFTPServer& Sender, bool Success, const TPeerInfo& PeerInfo, bool WriteOperation);
    void TrivialFTPServer1TransferProgress(
        TTrivialFTPServer& Sender, const TPeerInfo& PeerInfo, int64_t BytesDone, std::optional<int64_t> BytesTotal);
    void TrivialFTPServer1TransferFailure(
        TTrivialFTPServer& Sender, const TPeerInfo& PeerInfo, const std::exception_ptr& Failure);
    void BitBtn1Click();
    void BitBtn4Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void Timer1Timer();
    // The window is being destroyed: from here on no request is served, whatever the
    // window's controls (gone by then) would have said; running transfers end with the form.
    void FormDestroy();

    const std::string& ProgramFolder() const { return programFolder_; }
    // Whether the whole-image check of the current selection is still to report.
    bool ImageCheckPending() const { return checkPending_; }

private:
    class TAddressHost;
    // Who holds the hourglass: a transfer under way and the address command's pause
    // each hold it, and it goes only when neither does.
    enum class TBusyHolder { Serving, AddressCommand };

    std::string GetLocalIP();
    void ShowFirmwareInfo();
    void FinishStartUp();
    void LogNetworkReadiness(const TBenchSnapshot& bench);
    std::string AddressLine(const TBenchSnapshot& bench) const;
    void CorrectAddressLine();

    void AppendLog(const std::string& utf8Line);
    void SetPanels(const std::string& readiness, const std::string& selection);
    void SetBusy(TBusyHolder holder, bool busy);
    void LogRomHeader();
    std::string BuildDateText() const;
    void ServeRomImage(bool& GrantAccess, std::unique_ptr<TStream>& AStream, bool& TailRuns, std::optional<int64_t>& BytesTotal);
    bool AcceptRomHeader(TStream& inflating, bool& GrantAccess, bool& TailRuns);
    std::unique_ptr<TStream> CopiedPayload(std::unique_ptr<TOwningDecompressionStream> image);
    void ConnectServer();
    void TakeUpSelection();
    void ReportFailure(const std::string& text, const std::exception_ptr& failure);
    // The selection proved damaged or changed while it was served: the choice is void.
    void RefuseSpoiltSelection(const std::string& trouble);

    // The whole-image check of the selection.
    struct TCheckedImage {
        std::string Path;
        TFileIdentity Identity;
        int64_t PayloadBytes = 0;
        // The payload as the check inflated it; empty when there was no room for it.
        std::shared_ptr<const TScratchFile> Payload;
    };
    void StartImageCheck(const std::string& path);
    void StopImageCheck();
    void ImageChecked(const TImageCheckReport& report);
    std::optional<int64_t> VouchedPayloadBytes(const std::string& path) const;

    // The flash in sight: title, taskbar button and the totals line.
    void ShowTransferProgress();
    void LogTotals(const TTransferRecord& record, bool Success);

    // The picture of the bench, and what follows from each new one.
    const TBenchSnapshot& Bench() const;
    void StartBenchWatch();
    void BenchNews(std::shared_ptr<const TBenchSnapshot> picture);
    void SayFirewall(const TFirewallVerdict& verdict, bool inPlace);
    void LookAgainThen(std::function<void()> then);
    TAddressChangePlan PlanFromBench(void* ownerWindow);
    void WaitThen(int milliseconds, std::function<void()> then);

    // The player's cable, from its link to the player's first request.
    void PortsNews(const TBenchSnapshot& before, const TBenchSnapshot& now);
    void CableNews(const TBenchSnapshot& before, const TBenchSnapshot& now);
    void PlayersCableQuiet(int linkRound);

    TFormView& view_;
    TFormSeams seams_;
    TFailureGuard guard_;
    std::string programFolder_;
    RomHeader FirmwareHeader;
    std::string tickerText_;
    int64_t logLines_ = 0;
    bool servingBusy_ = false;
    bool addressBusy_ = false;
    std::unique_ptr<TAddressHost> addressHost_;
    std::unique_ptr<TImageCheckThread> imageCheck_;
    // Checks superseded by a newer choice: told to stop, waited for only at the end.
    std::vector<std::unique_ptr<TImageCheckThread>> stoppedChecks_;
    bool checkPending_ = false;
    // Counts the choices, so that a step put off can tell whether a choice came since.
    int choiceRound_ = 0;
    std::optional<TCheckedImage> checkedImage_;
    TRunningTransfers transfers_;
    std::string windowTitle_;
    bool failureOnTaskbar_ = false;
    // While the window is being created, before the view has shown it.
    bool startingUp_ = false;
    std::unique_ptr<TBenchWatch> benchWatch_;
    // The latest picture; none before the watcher's first.
    std::shared_ptr<const TBenchSnapshot> bench_;
    // The start-up lines after the banner wait for a whole picture, a second at most.
    bool startUpDone_ = false;
    bool watchStarting_ = false;
    // The address line as the start-up wrote it, while it was drawn from a picture that
    // was not whole yet: the whole one corrects it once, if it tells otherwise.
    std::optional<std::string> provisionalAddressLine_;
    // The firewall's verdict as the log last told it.
    std::optional<TFirewallVerdict> firewallSaid_;
    // Those waiting for a fresh look at the bench, by the look's number.
    std::vector<std::pair<int, std::function<void()>>> waitingForLooks_;
    // Counts the link's changes, so that a wait can tell whether the link stayed up; and
    // the count when a player was last heard.
    int cableLinkRound_ = 0;
    std::optional<int> requestRound_;
};

} // namespace quarnel
