#include "app/OpenDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace quarnel {

TOpenDialog::TOpenDialog(TAsk ask)
    : ask_(std::move(ask))
{
}

bool TOpenDialog::Execute(QWidget* owner)
{
    const auto chosen = ask_(owner, *this);
    if (!chosen)
        return false;
    FileName = *chosen;
    return true;
}

QStringList TOpenDialog::NameFilters() const
{
    const QStringList parts = QString::fromStdString(Filter).split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + parts[i + 1] + u')';
    return filters;
}

std::optional<std::string> AskWithFileDialog(QWidget* owner, const TOpenDialog& dialog)
{
    QFileDialog fileDialog(owner);
    fileDialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile: a typed name is taken even when no such file exists.
    fileDialog.setFileMode(QFileDialog::AnyFile);
    fileDialog.setSizeGripEnabled(true);
    fileDialog.setNameFilters(dialog.NameFilters());
    QString suffix = QString::fromStdString(dialog.DefaultExt);
    if (suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    fileDialog.setDefaultSuffix(suffix);
    fileDialog.setDirectory(QString::fromStdString(dialog.InitialDir));
    if (!dialog.FileName.empty())
        fileDialog.selectFile(QFileInfo(QString::fromStdString(dialog.FileName)).fileName());
    if (fileDialog.exec() != QDialog::Accepted || fileDialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(fileDialog.selectedFiles().constFirst()).toStdString();
}

} // namespace quarnel
