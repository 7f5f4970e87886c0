// The firmware dialog. Its FileName is the loader's current firmware selection for the
// whole run; the dialog itself is shown through the window's seam.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QStringList>

class QWidget;

namespace quarnel {

class TOpenDialog {
public:
    using TAsk = std::function<std::optional<std::string>(QWidget* owner, const TOpenDialog& dialog)>;

    explicit TOpenDialog(TAsk ask);

    std::string FileName;
    std::string InitialDir;
    std::string Filter; // "description|pattern|description|pattern..."
    std::string DefaultExt; // with its dot, as ".rom"

    // Shows the dialog; true, with FileName set to the choice, unless the operator cancels.
    bool Execute(QWidget* owner);

    // Filter as the name filters of QFileDialog: "description (pattern)".
    QStringList NameFilters() const;

private:
    TAsk ask_;
};

// The real dialog: opens in InitialDir with FileName proposed and the first filter
// selected, resizable, and accepts a typed name whether or not the file exists.
std::optional<std::string> AskWithFileDialog(QWidget* owner, const TOpenDialog& dialog);

} // namespace quarnel
