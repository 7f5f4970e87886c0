// Qt's own dialogs (the file dialog, message boxes) in the system's language, so that a
// Russian desktop shows a Russian dialog around the Russian program.
#pragma once

class QCoreApplication;

namespace quarnel {

// Loads Qt's translations for the system's language, when they are installed (Debian's
// qt6-translations-l10n). Returns whether any were loaded.
bool InstallQtTranslations(QCoreApplication& application);

} // namespace quarnel
