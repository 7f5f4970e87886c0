#include "app/Form1.h"

#include <QCheckBox>
#include <QDate>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <system_error>

#include "app/ButtonGlyph.h"
#include "app/FormTexts.h"
#include "app/OperatorLog.h"
#include "app/ProgramFolder.h"
#include "app/StatusBar.h"
#include "firmware/BuildDate.h"
#include "firmware/Cp1251.h"
#include "firmware/DecompressionStream.h"
#include "firmware/ImageKind.h"
#include "firmware/RomReader.h"
#include "hostaddr/StaticAddressCommand.h"
#include "platform/Stream.h"
#include "tftp/TrivialFTPServer.h"

// The pictures are built into the library; a static library's resources must be
// registered by hand, since nothing else refers to them.
static void RegisterFormResources()
{
    Q_INIT_RESOURCE(resources);
}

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
    // No sharing: a file being served cannot be opened again, and nothing can change it
    // under a running transfer.
    return std::make_unique<TFileStream>(Utf8ToPath(utf8Path), fmOpenRead | fmShareExclusive);
}

} // namespace

// The address command's view of the window. It lives as long as the window, since the
// command goes on in timer steps after the click has returned.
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
    void SetAddressButtonEnabled(bool enabled) override { form_.BitBtn2->setEnabled(enabled); }
    void SetBusyCursor(bool busy) override
    {
        if (busy)
            form_.setCursor(Qt::WaitCursor);
        else
            form_.unsetCursor();
    }
    void WaitThen(int ms, std::function<void()> then) override
    {
        QTimer::singleShot(ms, &form_, [this, then = std::move(then)] { form_.guard_.Run(then); });
    }
    void* OwnerWindow() override { return reinterpret_cast<void*>(form_.winId()); }

private:
    TForm1& form_;
    std::unique_ptr<TProgramLauncher> launcher_;
};

TForm1::TForm1(TFormSeams seams, QWidget* parent)
    : QWidget(parent)
    , OpenDialog1(seams.AskFirmwareFile)
    , seams_(std::move(seams))
    , guard_([this](const std::string& text) { seams_.ShowFailure(this, text); })
{
    RegisterFormResources();
    OpenDialog1.Filter = T::FirmwareFilter;
    OpenDialog1.DefaultExt = T::FirmwareDefaultExt;

    TrivialFTPServer1 = std::make_unique<TTrivialFTPServer>();
    TrivialFTPServer1->DefaultPort = seams_.ServerPort;

    BuildLayout();
    ConnectHandlers();
    CentreOnScreen();
    guard_.Run([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    // The server goes first, so that no request is served by a window half destroyed;
    // while it waits for running transfers to end, their completions still release
    // their files here.
    TrivialFTPServer1.reset();
    // A transfer that outlived that wait still reads its file through its inflating
    // stream: closing the file under it would crash it. At exit the system closes it.
    for (auto& [peer, file] : romSourceFiles_)
        static_cast<void>(file.release());
}

// ---------------------------------------------------------------------------------------
// Layout

void TForm1::BuildLayout()
{
    setWindowTitle(QString::fromUtf8(T::WindowCaption));
    setWindowFlags(
        Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(ClientWidth, ClientHeight);
    setWindowIcon(QIcon(QStringLiteral(":/quarnel/quarnel.xpm")));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    QFont font = this->font();
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    setFont(font);

    const int logHeight = ClientHeight - TStatusBar::BarHeight;
    Memo1 = new TOperatorLog(this);
    Memo1->setGeometry(0, 0, ClientWidth - PanelWidth, logHeight);

    StatusBar1 = new TStatusBar(this);
    StatusBar1->setGeometry(0, logHeight, ClientWidth, TStatusBar::BarHeight);

    Panel2 = new QFrame(this);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel2->setLineWidth(1);
    Panel2->setGeometry(ClientWidth - PanelWidth, 0, PanelWidth, logHeight);
    BuildPanel();

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);

    setTabOrder(Memo1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);
    setTabOrder(BitBtn3, BitBtn4);
    setTabOrder(BitBtn4, CheckBox1);
}

void TForm1::BuildPanel()
{
    Image1 = new QLabel(Panel2);
    Image1->setGeometry(8, 8, 81, 49);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setScaledContents(true);
    Image1->setPixmap(QPixmap(QStringLiteral(":/quarnel/Image1.png")));

    CheckBox1 = new QCheckBox(QString::fromUtf8(T::TestCaption), Panel2);
    CheckBox1->setGeometry(8, 64, 81, 17);
    CheckBox1->setChecked(false);
    CheckBox1->setToolTip(QString::fromUtf8(T::TestHint));

    BitBtn1 = MakeButton(T::ChooseCaption, "BitBtn1", 8, 88, 81);
    BitBtn1->setToolTip(QString::fromUtf8(T::ChooseHint));
    BitBtn2 = MakeButton(T::AddressCaption, "BitBtn2", 8, 116, 81);
    BitBtn2->setToolTip(QString::fromUtf8(T::AddressHint));
    BitBtn3 = MakeButton(T::HelpCaption, "BitBtn3", 9, 144, 80);
    BitBtn4 = MakeButton(T::ExitCaption, "BitBtn4", 8, 172, 81);
}

QPushButton* TForm1::MakeButton(const char* caption, const char* glyph, int left, int top, int width)
{
    auto* button = new QPushButton(QString::fromUtf8(caption), Panel2);
    button->setGeometry(left, top, width, 25);
    button->setIcon(ButtonGlyph(QImage(QStringLiteral(":/quarnel/%1.xpm").arg(QLatin1String(glyph)))));
    button->setIconSize(QSize(16, 16));
    button->setAutoDefault(false);
    return button;
}

void TForm1::ConnectHandlers()
{
    connect(BitBtn1, &QPushButton::clicked, this, [this] { guard_.Run([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { guard_.Run([this] { BitBtn2Click(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { guard_.Run([this] { BitBtn3Click(); }); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { guard_.Run([this] { BitBtn4Click(); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { guard_.Run([this] { Timer1Timer(); }); });

    TrivialFTPServer1->OnReadFile = [this](TTrivialFTPServer& Sender, std::string& FileName, const TPeerInfo& PeerInfo,
                                        bool& GrantAccess, TStream*& AStream, bool& FreeStreamOnComplete) {
        guard_.Run([&] { TrivialFTPServer1ReadFile(Sender, FileName, PeerInfo, GrantAccess, AStream, FreeStreamOnComplete); });
    };
    TrivialFTPServer1->OnTransferComplete
        = [this](TTrivialFTPServer& Sender, bool Success, const TPeerInfo& PeerInfo, TStream* AStream, bool WriteOperation) {
              guard_.Run([&] { TrivialFTPServer1TransferComplete(Sender, Success, PeerInfo, AStream, WriteOperation); });
          };
}

void TForm1::CentreOnScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

// ---------------------------------------------------------------------------------------
// The log and the panels

void TForm1::AppendLog(const std::string& utf8Line)
{
    Memo1->AppendLine(utf8Line);
}

void TForm1::SetPanels(const std::string& readiness, const std::string& selection)
{
    StatusBar1->SetPanelText(1, readiness);
    StatusBar1->SetPanelText(2, selection);
}

std::string TForm1::GetLocalIP()
{
    return seams_.GetLocalIP();
}

// ---------------------------------------------------------------------------------------
// Start-up

void TForm1::FormCreate()
{
    const char separator = NativeSeparator();
    programFolder_ = ProgramFolderOf(seams_.ExecutablePath(), separator);
    OpenDialog1.InitialDir = programFolder_;
    OpenDialog1.FileName = JoinPath(programFolder_, separator, T::DefaultFirmwareName);

    AppendLog(T::Banner);
    const std::string localIP = GetLocalIP();
    AppendLog(T::LocalAddressLabel + localIP + (localIP == T::PlayersAddress ? T::AddressIsRight : T::AddressMustChange));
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
    if (!OpenDialog1.Execute(this))
        return;
    SetPanels(T::Ready, OpenDialog1.FileName);
    TrivialFTPServer1->SetActive(true);
    ShowFirmwareInfo();
}

void TForm1::ShowFirmwareInfo()
{
    const std::string selection = OpenDialog1.FileName;
    AppendLog(T::FirmwareChosen + selection);
    if (ExtractFileExt(selection) != T::RomExtension) {
        AppendLog(T::RawHasNoHeader);
        AppendLog(T::ReadyToLoad);
        return;
    }
    {
        // Declared in this order so that the inflating stream is released before its file.
        const auto file = OpenFirmwareFile(selection);
        TDecompressionStream inflating(*file);
        const int32_t delivered = ReadRomHeader(inflating, FirmwareHeader);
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
    const QString text = QLocale().toString(QDate(date->Year, date->Month, date->Day), QLocale::ShortFormat);
    return text.isEmpty() ? std::string(T::UnknownDate) : text.toStdString();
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
        if (CheckBox1->isChecked()) {
            AppendLog(T::TestModeFound + GetLocalIP());
            GrantAccess = false;
        } else if (ExtractFileExt(selection) == T::BinExtension) {
            auto file = OpenFirmwareFile(selection);
            AppendLog(T::LoadStarted + ExtractFileName(selection) + T::LoadStartedTail);
            AStream = file.release();
        } else {
            ServeRomImage(PeerInfo, GrantAccess, AStream, tailRuns);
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
    ShowBusy();
}

void TForm1::ServeRomImage(const TPeerInfo& PeerInfo, bool& GrantAccess, TStream*& AStream, bool& TailRuns)
{
    const TPeerKey peer{PeerInfo.PeerAddress, PeerInfo.PeerPortNumber};
    if (romSourceFiles_.count(peer) != 0) {
        // The same player port already has a ROM transfer running; its file must stay
        // open until that transfer ends, so this request is refused like any other
        // request that cannot be prepared.
        GrantAccess = false;
        return;
    }
    // Declared in this order so that, on every way out, the inflating stream is
    // released before its file.
    auto file = OpenFirmwareFile(OpenDialog1.FileName);
    auto inflating = std::make_unique<TDecompressionStream>(*file);
    const int32_t delivered = ReadRomHeader(*inflating, FirmwareHeader);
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
    romSourceFiles_.emplace(peer, std::move(file));
    AStream = inflating.release();
}

void TForm1::ShowBusy()
{
    setCursor(Qt::WaitCursor);
    Timer1->start();
}

void TForm1::TrivialFTPServer1TransferComplete(
    TTrivialFTPServer& /*Sender*/, bool /*Success*/, const TPeerInfo& PeerInfo, TStream* AStream, bool /*WriteOperation*/)
{
    // A stream handed back is ours now; it may read from the ROM file, so it goes first.
    delete AStream;
    romSourceFiles_.erase(TPeerKey{PeerInfo.PeerAddress, PeerInfo.PeerPortNumber});
    unsetCursor();
    Timer1->stop();
    StatusBar1->SetPanelText(3, "");
    AppendLog(T::LoadFinished);
}

void TForm1::Timer1Timer()
{
    std::string bars = StatusBar1->PanelText(3) + T::TickerBar;
    if (bars.size() > static_cast<size_t>(T::TickerMaxBars))
        bars.clear();
    StatusBar1->SetPanelText(3, bars);
}

// ---------------------------------------------------------------------------------------
// Commands

void TForm1::BitBtn2Click()
{
    if (!addressHost_)
        addressHost_ = std::make_unique<TAddressHost>(*this, seams_.MakeLauncher());
    RunStaticAddressCommand(*addressHost_, addressHost_->Launcher());
}

void TForm1::BitBtn3Click()
{
    const std::string helpPath = JoinPath(programFolder_, NativeSeparator(), T::HelpFileName);
    if (IsExistingFile(helpPath))
        seams_.OpenHelp(helpPath);
    else
        AppendLog(T::HelpMissing);
}

void TForm1::BitBtn4Click()
{
    close();
}

} // namespace quarnel
