#include "app/qt/SettingsFolderMemory.h"

#include <QSettings>
#include <QString>

namespace quarnel {

namespace {

const QString LastFolderKey = QStringLiteral("FirmwareDialog/LastFolder");

QSettings UserSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("quarnel"), QStringLiteral("quarnel"));
}

} // namespace

TFolderMemory SettingsFolderMemory()
{
    TFolderMemory memory;
    memory.Recall = []() -> std::optional<std::string> {
        const QString folder = UserSettings().value(LastFolderKey).toString();
        if (folder.isEmpty())
            return std::nullopt;
        return folder.toStdString();
    };
    memory.Remember = [](const std::string& folder) {
        QSettings settings = UserSettings();
        settings.setValue(LastFolderKey, QString::fromStdString(folder));
        settings.sync();
    };
    return memory;
}

} // namespace quarnel
