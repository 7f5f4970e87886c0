/*
 * Carries the settings of a TOpenDialog over to a QFileDialog, runs it modally and returns the
 * choice. It leaves the settings unchanged, so storing the choice is up to the caller.
 */
#include "app/qt/FileDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "app/OpenDialog.h"

namespace quarnel {

QStringList NameFilters(const TOpenDialog& dialog)
{
    QStringList filters;
    for (const auto& [description, pattern] : dialog.FilterEntries())
        filters << QString::fromStdString(description) + QStringLiteral(" (") + QString::fromStdString(pattern) + u')';
    return filters;
}

std::optional<std::string> AskWithFileDialog(QWidget* owner, const TOpenDialog& dialog)
{
    QFileDialog fileDialog(owner);
    fileDialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile: a typed name is taken even when no such file exists.
    fileDialog.setFileMode(QFileDialog::AnyFile);
    fileDialog.setSizeGripEnabled(true);
    fileDialog.setNameFilters(NameFilters(dialog));
    QString suffix = QString::fromStdString(dialog.DefaultExt);
    // DefaultExt carries its dot, so ".rom" is passed on as "rom".
    if (suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    fileDialog.setDefaultSuffix(suffix);
    fileDialog.setDirectory(QString::fromStdString(dialog.InitialDir));
    // Only the bare name is proposed; with its folder, it could move the dialog away from the
    // InitialDir set just before.
    if (!dialog.FileName.empty())
        fileDialog.selectFile(QFileInfo(QString::fromStdString(dialog.FileName)).fileName());
    if (fileDialog.exec() != QDialog::Accepted || fileDialog.selectedFiles().isEmpty())
        return std::nullopt;
    // Qt gives paths with forward slashes, while the folder is later cut at the native separator.
    return QDir::toNativeSeparators(fileDialog.selectedFiles().constFirst()).toStdString();
}

} // namespace quarnel
