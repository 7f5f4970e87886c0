#include "app/qt/HelpWindow.h"

#include <QDialog>
#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/FormTexts.h"
#include "app/HelpDocument.h"

namespace quarnel {

namespace {

constexpr const char* HelpWindowName = "quarnelHelp";

QString HelpHtml(const std::string& utf8Path)
{
    QFile file(QString::fromStdString(utf8Path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray document = file.readAll();
    const auto html = HtmlOfMht(document.toStdString());
    // A document that is not MHTML after all is still worth reading as it stands.
    return html ? QString::fromStdString(*html) : QString::fromUtf8(document).toHtmlEscaped().prepend(u"<pre>").append(u"</pre>");
}

} // namespace

void ShowHelpWindow(QWidget* owner, const std::string& utf8Path)
{
    auto* window = owner ? owner->findChild<QDialog*>(QLatin1String(HelpWindowName)) : nullptr;
    if (window == nullptr) {
        window = new QDialog(owner, Qt::Window);
        window->setObjectName(QLatin1String(HelpWindowName));
        window->setWindowTitle(QString::fromUtf8(FormTexts::HelpCaption) + QStringLiteral(" — quarnel"));
        window->resize(720, 560);
        auto* browser = new QTextBrowser(window);
        browser->setOpenExternalLinks(true);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser);
    }
    // Read again on every click: the document may have been replaced meanwhile.
    window->findChild<QTextBrowser*>()->setHtml(HelpHtml(utf8Path));
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace quarnel
