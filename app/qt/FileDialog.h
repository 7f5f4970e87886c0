// The firmware dialog shown with Qt's file dialog.
#pragma once

#include <optional>
#include <string>

#include <QStringList>

class QWidget;

namespace quarnel {

class TOpenDialog;

// The dialog's filter as the name filters of QFileDialog: "description (pattern)".
QStringList NameFilters(const TOpenDialog& dialog);

// Opens in the dialog's InitialDir with its FileName proposed and the first filter
// selected, resizable, and accepts a typed name whether or not the file exists. The
// chosen path in native form, or nothing when the operator cancels.
std::optional<std::string> AskWithFileDialog(QWidget* owner, const TOpenDialog& dialog);

} // namespace quarnel
