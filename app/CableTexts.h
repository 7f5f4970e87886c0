// The lines about the player's cable and the bench's ports, from the link to the
// player's first request; tests compare them byte for byte.
#pragma once

namespace quarnel::CableTexts {

// «Связь по кабелю с плеером есть (подключение «Ethernet 2»)»
inline constexpr const char* LinkUpHead = "Связь по кабелю с плеером есть (подключение «";
inline constexpr const char* LinkUpTail = "»)";

// The link has been up for 30 s and no request has come: one line, short enough to read
// at work, its causes in the order the picture of the bench gives them: the players'
// address missing first, then the firewall, then switching the player off and on.
inline constexpr const char* NoRequestHead = "30 секунд есть связь с плеером, но запроса нет.";
inline constexpr const char* AddressMissing = " Нет адреса 192.168.1.16 — нажмите «IP адрес».";
inline constexpr const char* AddressMissingFirewallBlocks
    = " Нет адреса 192.168.1.16, мешает брандмауэр — нажмите «IP адрес».";
inline constexpr const char* FirewallBlocksButtonMends = " Мешает брандмауэр — нажмите «IP адрес».";
inline constexpr const char* FirewallBlocksByHand = " Мешает брандмауэр (см. выше).";
inline constexpr const char* FirewallUnknown = " Проверьте, пропускает ли брандмауэр эту программу.";
inline constexpr const char* HoldTheButtons = " Выключите плеер и включите снова, удерживая «ОК» и «Setup».";
inline constexpr const char* ThenHoldTheButtons = " Затем перезапустите плеер с зажатыми «ОК» и «Setup».";

// After a whole flash the player writes its firmware and restarts, and its link drops
// and comes back: nothing may tell anyone to switch it off then.
// «Связь по кабелю снова есть (подключение «Ethernet 2»): это перезапускается прошитый плеер …»
inline constexpr const char* RestartHead = "Связь по кабелю снова есть (подключение «";
inline constexpr const char* RestartTail
    = "»): это перезапускается прошитый плеер — не выключайте его, пока он не запустится. Если это уже следующий плеер, "
      "он должен быть включён с зажатыми «ОК» и «Setup».";

// «Связь по кабелю с плеером пропала во время загрузки (подключение «Ethernet 2»): …»
inline constexpr const char* LinkLostHead = "Связь по кабелю с плеером пропала во время загрузки (подключение «";
inline constexpr const char* LinkLostTail = "»): проверьте кабель и питание плеера.";

// A wired port plugged in after start-up (a USB adapter, a dock), and one taken away.
inline constexpr const char* PortAppearedHead = "Подключён новый порт Ethernet (подключение «";
inline constexpr const char* PortAppearedTail = "»)";
inline constexpr const char* PortGoneHead = "Порт Ethernet отключён от компьютера (подключение «";
inline constexpr const char* PortGoneTail = "»)";

} // namespace quarnel::CableTexts
