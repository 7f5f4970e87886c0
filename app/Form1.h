// The loader's one window: the operator log, the status panels, the buttons on the
// right panel, the TFTP server that answers every player with the chosen firmware, and
// the handlers that tie them together. Handlers carry the component's and the event's
// name; every one of them runs through the window's failure guard.
#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app/FailureGuard.h"
#include "app/FormSeams.h"
#include "app/OpenDialog.h"
#include "firmware/RomHeader.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace quarnel {

class TFileStream;
class TOperatorLog;
class TStatusBar;
class TStream;
class TTrivialFTPServer;
struct TPeerInfo;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Builds the window and runs FormCreate.
    explicit TForm1(TFormSeams seams = ProductionSeams(), QWidget* parent = nullptr);
    ~TForm1() override;

    static constexpr int ClientWidth = 565;
    static constexpr int ClientHeight = 222;
    static constexpr int PanelWidth = 97;

    std::unique_ptr<TTrivialFTPServer> TrivialFTPServer1;
    TOperatorLog* Memo1 = nullptr;
    TStatusBar* StatusBar1 = nullptr;
    TOpenDialog OpenDialog1;
    QFrame* Panel2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QPushButton* BitBtn4 = nullptr;
    QLabel* Image1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QTimer* Timer1 = nullptr;

    void TrivialFTPServer1ReadFile(TTrivialFTPServer& Sender, std::string& FileName, const TPeerInfo& PeerInfo, bool& GrantAccess,
        TStream*& AStream, bool& FreeStreamOnComplete);
    void FormCreate();
    void TrivialFTPServer1TransferComplete(
        TTrivialFTPServer& Sender, bool Success, const TPeerInfo& PeerInfo, TStream* AStream, bool WriteOperation);
    void BitBtn1Click();
    void BitBtn4Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void Timer1Timer();

    const std::string& ProgramFolder() const { return programFolder_; }
    // How many ROM transfers hold their source file open right now.
    size_t RomSourceFileCount() const { return romSourceFiles_.size(); }

private:
    using TPeerKey = std::pair<std::string, int32_t>;
    class TAddressHost;

    std::string GetLocalIP();
    void ShowFirmwareInfo();

    void AppendLog(const std::string& utf8Line);
    void SetPanels(const std::string& readiness, const std::string& selection);
    void LogRomHeader();
    std::string BuildDateText() const;
    void ServeRomImage(const TPeerInfo& PeerInfo, bool& GrantAccess, TStream*& AStream, bool& TailRuns);
    void ShowBusy();

    void BuildLayout();
    void BuildPanel();
    QPushButton* MakeButton(const char* caption, const char* glyph, int left, int top, int width);
    void ConnectHandlers();
    void CentreOnScreen();

    TFormSeams seams_;
    TFailureGuard guard_;
    std::string programFolder_;
    RomHeader FirmwareHeader;
    // One source file per running ROM transfer, keyed by the player's address and port,
    // which both the request and the completion carry: a completion releases only the
    // file of its own transfer, however many run side by side.
    std::map<TPeerKey, std::unique_ptr<TFileStream>> romSourceFiles_;
    std::unique_ptr<TAddressHost> addressHost_;
};

} // namespace quarnel
