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

// The firewall: what keeps the player's requests out, and what the technician does about it.
inline constexpr const char* FirewallBlocks = "Брандмауэр Windows не пропустит запросы плеера к этой программе: нажмите «IP адрес», "
                                              "чтобы разрешить их (понадобятся права администратора).";
// «Брандмауэр Windows блокирует все входящие подключения в общественной сети, …»
inline constexpr const char* FirewallBlocksAllInboundHead = "Брандмауэр Windows блокирует все входящие подключения в ";
inline constexpr const char* FirewallBlocksAllInboundTail
    = " сети, и запросы плеера не дойдут: снимите для этой сети флажок «Блокировать все входящие подключения» в «Панель "
      "управления» → «Брандмауэр Защитника Windows» → «Включение и отключение брандмауэра Защитника Windows».";
// The networks, as the firewall's settings name them: domain, private, public.
inline constexpr const char* FirewallProfileNames[] = {"доменной", "частной", "общественной"};
// A block rule of no program of its own, which the button leaves alone.
inline constexpr const char* FirewallForeignRuleHead = "Правило брандмауэра Windows «";
inline constexpr const char* FirewallForeignRuleTail
    = "» не пропустит запросы плеера: отключите его в «Брандмауэр Защитника Windows» → «Дополнительные параметры» → "
      "«Правила для входящих подключений».";
inline constexpr const char* FirewallGroupPolicy
    = "Брандмауэр Windows не пропустит запросы плеера к этой программе, а его правилами управляет групповая политика "
      "домена, так что кнопка «IP адрес» тут не поможет: попросите администратора сети разрешить этой программе приём по "
      "UDP (порт 69) из локальной сети.";
inline constexpr const char* FirewallUnknown
    = "Не удалось узнать, пропускает ли брандмауэр Windows запросы плеера: если плеер не найдёт программу, разрешите ей "
      "приём по UDP (порт 69) в брандмауэре или антивирусе.";
inline constexpr const char* FirewallOpened
    = "Брандмауэр Windows теперь пропускает запросы плеера к этой программе: ей разрешён приём по UDP из локальной сети.";
inline constexpr const char* FirewallStillBlocks
    = "Брандмауэр Windows по-прежнему не пропускает запросы плеера к этой программе: разрешите её вручную в «Брандмауэр "
      "Защитника Windows» → «Разрешение взаимодействия с приложением или компонентом…», отметив обе сети, частную и "
      "публичную.";

} // namespace quarnel::AddressTexts
