#include "app/qt/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "app/FormTexts.h"
#include "app/qt/ButtonGlyph.h"
#include "app/qt/FileDialog.h"
#include "app/qt/HelpWindow.h"
#include "app/qt/OperatorLog.h"
#include "app/qt/StatusBar.h"

// The pictures are built into the library; a static library's resources must be
// registered by hand, since nothing else refers to them.
static void RegisterWindowResources()
{
    // The macro declares a function of the global namespace, so this helper stands outside
    // namespace quarnel; inside it the name would not link.
    Q_INIT_RESOURCE(resources);
}

namespace quarnel {

namespace T = FormTexts;

namespace {

void ShowFailureBox(QWidget* owner, const std::string& text)
{
    QMessageBox box(
        QMessageBox::Critical, QGuiApplication::applicationDisplayName(), QString::fromStdString(text), QMessageBox::Ok, owner);
    // Runs a nested event loop and returns once the box is closed; timers and queued calls go on
    // meanwhile.
    box.exec();
}

} // namespace

TQtViewSeams ProductionViewSeams()
{
    // The window calls the three seams without testing them, and calling an empty std::function
    // throws, so each must be set.
    TQtViewSeams seams;
    seams.AskFirmwareFile = AskWithFileDialog;
    seams.ShowFailure = ShowFailureBox;
    seams.OpenHelp = ShowHelpWindow;
    return seams;
}

TMainWindow::TMainWindow(std::unique_ptr<TLoaderRoot> root, TQtViewSeams viewSeams)
    : viewSeams_(std::move(viewSeams))
    , root_(std::move(root))
{
    RegisterWindowResources();
    BuildLayout();
    CentreOnScreen();
    form_ = std::make_unique<TForm1>(*this, *root_);
    ConnectHandlers();
    form_->Create();
}

TMainWindow::~TMainWindow()
{
    // The form goes while the controls it talks to still stand, and its root after it.
    form_.reset();
    root_.reset();
}

// ---------------------------------------------------------------------------------------
// Layout

void TMainWindow::BuildLayout()
{
    setWindowTitle(QString::fromUtf8(T::WindowCaption));
    // Naming the hints replaces the default set. The maximize button is left out, in keeping with
    // the fixed size below.
    setWindowFlags(
        Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(TForm1::ClientWidth, TForm1::ClientHeight);
    setWindowIcon(QIcon(QStringLiteral(":/quarnel/quarnel.xpm")));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    // The size is in pixels because the whole layout is: 8 points at 96 dpi are 8 * 96 / 72 =
    // 10.7, rounded to 11. The families are tried in order, and child controls inherit the font.
    QFont font = this->font();
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    font.setWeight(QFont::Normal);
    setFont(font);

    // The log and the right panel share this height; the status bar takes the strip left below,
    // across the full width.
    const int logHeight = TForm1::ClientHeight - TStatusBar::BarHeight;
    Memo1 = new TOperatorLog(this);
    Memo1->setGeometry(0, 0, TForm1::ClientWidth - TForm1::PanelWidth, logHeight);

    StatusBar1 = new TStatusBar(this);
    StatusBar1->setGeometry(0, logHeight, TForm1::ClientWidth, TStatusBar::BarHeight);

    Panel2 = new QFrame(this);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel2->setLineWidth(1);
    Panel2->setGeometry(TForm1::ClientWidth - TForm1::PanelWidth, 0, TForm1::PanelWidth, logHeight);
    BuildPanel();

    Timer1 = new QTimer(this);
    // Only sets the interval; the ticks start when the form calls SetTickerRunning.
    Timer1->setInterval(1000);

    // Each call places its second control after its first, so the chain is built from front to
    // back, and only after BuildPanel has made the buttons.
    setTabOrder(Memo1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);
    setTabOrder(BitBtn3, BitBtn4);
    setTabOrder(BitBtn4, CheckBox1);
}

void TMainWindow::BuildPanel()
{
    Image1 = new QLabel(Panel2);
    Image1->setGeometry(8, 8, 81, 49);
    Image1->setAlignment(Qt::AlignCenter);
    // Stretches the picture to the label's 81 x 49 pixels, whatever its own size and proportions.
    Image1->setScaledContents(true);
    Image1->setPixmap(QPixmap(QStringLiteral(":/quarnel/Image1.png")));

    CheckBox1 = new QCheckBox(QString::fromUtf8(T::TestCaption), Panel2);
    CheckBox1->setGeometry(8, 64, 81, 17);
    CheckBox1->setChecked(false);
    CheckBox1->setToolTip(QString::fromUtf8(T::TestHint));

    // The buttons are 25 pixels high and start 28 apart (88, 116, 144, 172), which leaves 3 pixels
    // between them.
    BitBtn1 = MakeButton(T::ChooseCaption, "BitBtn1", 8, 88, 81);
    BitBtn1->setToolTip(QString::fromUtf8(T::ChooseHint));
    BitBtn2 = MakeButton(T::AddressCaption, "BitBtn2", 8, 116, 81);
    BitBtn2->setToolTip(QString::fromUtf8(T::AddressHint));
    // One pixel further right and one narrower, so the right edge still lines up: 9 + 80 = 8 + 81.
    BitBtn3 = MakeButton(T::HelpCaption, "BitBtn3", 9, 144, 80);
    BitBtn4 = MakeButton(T::ExitCaption, "BitBtn4", 8, 172, 81);
}

QPushButton* TMainWindow::MakeButton(const char* caption, const char* glyph, int left, int top, int width)
{
    auto* button = new QPushButton(QString::fromUtf8(caption), Panel2);
    button->setGeometry(left, top, width, 25);
    // The control's name picks the picture: "BitBtn1" gives ":/quarnel/BitBtn1.xpm".
    button->setIcon(ButtonGlyph(QImage(QStringLiteral(":/quarnel/%1.xpm").arg(QLatin1String(glyph)))));
    button->setIconSize(QSize(16, 16));
    button->setAutoDefault(false);
    return button;
}

void TMainWindow::ConnectHandlers()
{
    // The lambdas keep this bare pointer. It stays good because form_ is set once, in the
    // constructor, and given up only in the destructor.
    TForm1* form = form_.get();
    connect(BitBtn1, &QPushButton::clicked, this, [form] { form->Run(&TForm1::BitBtn1Click); });
    connect(BitBtn2, &QPushButton::clicked, this, [form] { form->Run(&TForm1::BitBtn2Click); });
    connect(BitBtn3, &QPushButton::clicked, this, [form] { form->Run(&TForm1::BitBtn3Click); });
    connect(BitBtn4, &QPushButton::clicked, this, [form] { form->Run(&TForm1::BitBtn4Click); });
    connect(Timer1, &QTimer::timeout, this, [form] { form->Run(&TForm1::Timer1Timer); });
}

void TMainWindow::CentreOnScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect frame = frameGeometry();
    // The available area leaves out taskbars and docks, so the window is centred in what remains.
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

// ---------------------------------------------------------------------------------------
// What the form asks of the window

void TMainWindow::AppendLogLine(const std::string& utf8Text)
{
    Memo1->AppendLine(utf8Text);
}

void TMainWindow::DropOldestLogLines(int count)
{
    Memo1->DropFirstLines(count);
}

void TMainWindow::SetPanelText(int panel, const std::string& utf8Text)
{
    StatusBar1->SetPanelText(panel, utf8Text);
}

bool TMainWindow::TestModeChecked() const
{
    // The box has no handler of its own; its state is read at the moment the form asks.
    return CheckBox1->isChecked();
}

void TMainWindow::SetBusyCursor(bool busy)
{
    // The cursor is set, not stacked as with QApplication's override cursor, so repeated calls
    // need no matching number of resets.
    if (busy)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void TMainWindow::SetTickerRunning(bool running)
{
    // Starting a running QTimer begins its interval anew. Without the isActive test, a call every
    // 900 ms would keep the 1000 ms tick from ever coming.
    if (!running)
        Timer1->stop();
    else if (!Timer1->isActive())
        Timer1->start();
}

std::optional<std::string> TMainWindow::AskFirmwareFile(const TOpenDialog& dialog)
{
    return viewSeams_.AskFirmwareFile(this, dialog);
}

void TMainWindow::ShowFailure(const std::string& utf8Text)
{
    viewSeams_.ShowFailure(this, utf8Text);
}

void TMainWindow::OpenHelp(const std::string& utf8Path)
{
    viewSeams_.OpenHelp(this, utf8Path);
}

void TMainWindow::Close()
{
    // Closing hides the window but does not delete it, so the form that called this is still there
    // when the call returns.
    close();
}

void TMainWindow::SetAddressButtonEnabled(bool enabled)
{
    BitBtn2->setEnabled(enabled);
}

void TMainWindow::WaitThen(int milliseconds, std::function<void()> then)
{
    // With this window as context the call is dropped if the window is destroyed first. It runs
    // from the event loop, so even a wait of 0 returns before then is called.
    QTimer::singleShot(milliseconds, this, std::move(then));
}

void* TMainWindow::OwnerWindow()
{
    // Asking for the handle creates the native window if there is none yet.
    return reinterpret_cast<void*>(winId());
}

std::string TMainWindow::ShortDateText(int year, int month, int day) const
{
    // An invalid date gives an empty text.
    return QLocale().toString(QDate(year, month, day), QLocale::ShortFormat).toStdString();
}

void TMainWindow::SetWindowTitle(const std::string& utf8Text)
{
    setWindowTitle(QString::fromStdString(utf8Text));
}

bool TMainWindow::WindowInFront() const
{
    // Tells whether the window has the keyboard focus; one in plain view beside the active window
    // does not count.
    return isActiveWindow();
}

void TMainWindow::AskForAttention(TAttention reason)
{
    // Until the window is activated: the desktop marks it urgent (taskbar, window list).
    QApplication::alert(this, 0);
    // Desktops on Linux have one bell, no sound of their own for success: it marks a failure.
    if (reason == TAttention::TransferFailed)
        QApplication::beep();
}

} // namespace quarnel
