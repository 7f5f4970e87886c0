// The lines the address command and the start-up write to the log, in one place; tests
// compare them byte for byte.
#pragma once

namespace quarnel::AddressTexts {

inline constexpr const char* NotChangedCurrent = "IP адрес не изменен, текущий: ";
inline constexpr const char* ChangedTo = "IP адрес изменен на: ";
inline constexpr const char* AlreadySet = "IP адрес уже установлен: ";
inline constexpr const char* CurrentAddress = "Текущий IP адрес: ";

// The failure path, in each system's own words.
#ifdef _WIN32
inline constexpr const char* RightsNeeded = "Для изменения необходимы права Администратора";
inline constexpr const char* ChangeByHand = "Или поменяйте IP адрес через \"Сетевые подключения\"";
#else
inline constexpr const char* RightsNeeded = "Для изменения необходимы права администратора (root) или разрешение NetworkManager";
inline constexpr const char* ChangeByHand = "Или поменяйте IP адрес в настройках сети (\"Параметры\" → \"Сеть\" или nm-connection-editor)";
#endif
// Linux, the ip way with no pkexec to ask for the rights: followed by the one command
// that pkexec would have run.
inline constexpr const char* RunAsRootHead = "Адрес не изменён: программа pkexec, которая запрашивает права администратора, "
                                             "не установлена, поэтому выполните от имени root (например, через sudo) команду: ";

// «Адрес 192.168.1.16 задаётся подключению «Ethernet 2»»
inline constexpr const char* ConnectionBeingChangedHead = "Адрес 192.168.1.16 задаётся подключению «";
inline constexpr const char* QuoteClose = "»";
inline constexpr const char* NoWiredConnection = "Подключение по кабелю (Ethernet) не найдено, адрес не изменен";
inline constexpr const char* NameNotUsableHead = "Имя подключения «";
inline constexpr const char* NameNotUsableTail = "» нельзя передать программе смены адреса, адрес не изменен";
inline constexpr const char* AmbiguousConnection = "Не ясно, к какому подключению присоединен плеер, адрес не изменен. Подключения по кабелю: ";

// Start-up, when the players' address waits on a port without link.
inline constexpr const char* PlayerNotConnectedHead = "Плеер не подключен или еще не включен: у подключения «";
inline constexpr const char* PlayerNotConnectedTail = "» нет связи. Так и должно быть, пока плеер не включен.";

// The firewall.
inline constexpr const char* FirewallBlocks
    = "Брандмауэр Windows не пропустит запросы плеера к этой программе: нажмите \"IP адрес\", чтобы разрешить";
inline constexpr const char* FirewallOpened = "Брандмауэр Windows: этой программе разрешен прием по UDP из локальной сети";
inline constexpr const char* FirewallStillBlocks = "Брандмауэр Windows по-прежнему не пропускает запросы плеера к этой программе";

} // namespace quarnel::AddressTexts
