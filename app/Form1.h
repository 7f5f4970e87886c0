// The loader's one window, as behaviour: the face that the design names, with its
// components and handlers, each handler handing its work to one subject: the log, the
// image, serving, the player on the cable, the address button, the bench's lines. It
// knows no toolkit: it talks to the window through TFormView, and each toolkit's view
// forwards its events here through Run(). Every handler runs through the window's
// failure guard. The server, the bench's watcher and the seams are its root's.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/FailureGuard.h"
#include "app/FormView.h"
#include "app/LogBook.h"
#include "app/OpenDialog.h"
#include "tftp/ReadAnswer.h"

namespace quarnel {

class TAddressButton;
class TBenchLines;
class TBusyCursor;
class TFirmwareImage;
class TFlashJournalFollower;
class TLoaderRoot;
class TPlayersCable;
class TServing;
class TTrivialFTPServer;
struct TBenchNews;
struct TPeerInfo;

class TForm1 {
public:
    // The window's design size and the right panel's width, which every view keeps.
    static constexpr int ClientWidth = 565;
    static constexpr int ClientHeight = 222;
    static constexpr int PanelWidth = 97;
    static constexpr int LogLineLimit = TLogBook::LineLimit;
    static constexpr int LogLineCeiling = TLogBook::LineCeiling;

    // The view and the root must outlive the form. Nothing runs until the view calls Create().
    TForm1(TFormView& view, TLoaderRoot& root);
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // The window has been created: runs FormCreate through the failure guard.
    void Create();
    // Runs a handler on behalf of the view, through the failure guard.
    void Run(void (TForm1::*handler)()) noexcept;

    // The root's server, as the window's component.
    TTrivialFTPServer* TrivialFTPServer1;
    TOpenDialog OpenDialog1;

    TRequestAnswer TrivialFTPServer1ReadFile(TTrivialFTPServer& Sender, const std::string& FileName, const TPeerInfo& PeerInfo);
    void FormCreate();
    void TrivialFTPServer1TransferComplete(TTrivialFTPServer& Sender, bool Success, const TPeerInfo& PeerInfo, bool WriteOperation);
    void TrivialFTPServer1TransferProgress(
        TTrivialFTPServer& Sender, const TPeerInfo& PeerInfo, int64_t BytesDone, std::optional<int64_t> BytesTotal);
    void TrivialFTPServer1TransferFailure(
        TTrivialFTPServer& Sender, const TPeerInfo& PeerInfo, const std::exception_ptr& Failure);
    void TrivialFTPServer1TransfersFull(TTrivialFTPServer& Sender, const TPeerInfo& PeerInfo);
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
    bool ImageCheckPending() const;
    // The player on the cable, for those who follow it.
    TPlayersCable& Cable() { return *cable_; }
    TServing& Serving() { return *serving_; }
    // The flash journal; none when the seams keep none.
    TFlashJournalFollower* Journal() { return journal_.get(); }

private:
    std::string GetLocalIP();
    void ShowFirmwareInfo();
    void FinishStartUp();
    void SetPanels(const std::string& readiness, const std::string& selection);
    void ConnectServer();
    void TakeUpSelection();
    void ReportFailure(const std::string& text, const std::exception_ptr& failure);
    void BenchNews(const TBenchNews& news);
    void WaitThen(int milliseconds, std::function<void()> then);

    TFormView& view_;
    TLoaderRoot& root_;
    TFailureGuard guard_;
    std::string programFolder_;
    TLogBook log_;
    std::unique_ptr<TBusyCursor> busy_;
    std::unique_ptr<TFirmwareImage> image_;
    std::unique_ptr<TServing> serving_;
    std::unique_ptr<TPlayersCable> cable_;
    std::unique_ptr<TBenchLines> benchLines_;
    std::unique_ptr<TAddressButton> addressButton_;
    // None when the seams keep no journal.
    std::unique_ptr<TFlashJournalFollower> journal_;
    // While the window is being created, before the view has shown it.
    bool startingUp_ = false;
    // The start-up lines after the banner wait for a whole picture, a second at most.
    bool startUpDone_ = false;
    bool watchStarting_ = false;
};

} // namespace quarnel
