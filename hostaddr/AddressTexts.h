// The lines the address command and the start-up write to the log, in one place; tests
// compare them byte for byte.
#pragma once

namespace quarnel::AddressTexts {

inline constexpr const char* NotChangedCurrent = "IP адрес не изменен, текущий: ";
inline constexpr const char* ChangedTo = "IP адрес изменен на: ";
inline constexpr const char* AlreadySet = "IP адрес уже установлен: ";
inline constexpr const char* CurrentAddress = "Текущий IP адрес: ";

// The failure path, in each system's own words, with the values to give by hand: the
// values first, then the way to the screen on a line of its own, so that neither fills
// the log's pane.
#ifdef _WIN32
inline constexpr const char* RightsNeeded = "Для изменения необходимы права Администратора";
inline constexpr const char* ChangeByHand
    = "Задайте адрес вручную в открывшемся окне «Сетевые подключения» (или Win+R → ncpa.cpl): IP-адрес 192.168.1.16, "
      "маска 255.255.255.0, основной шлюз пустой.";
inline constexpr const char* ChangeByHandPath
    = "Путь: свойства подключения по кабелю → «IP версии 4 (TCP/IPv4)» (в Windows 7 — «Протокол Интернета версии 4 "
      "(TCP/IPv4)») → «Свойства» → «Использовать следующий IP-адрес».";
// The prompt was answered «Нет»: the same press again is what helps first.
inline constexpr const char* DeclinedPressAgain
    = "Запрос прав администратора отклонён — нажмите «IP адрес» снова и ответьте «Да».";
inline constexpr const char* DeclinedPressAgainWithFirewall
    = "Запрос прав администратора отклонён, поэтому и правило брандмауэра не добавлено — нажмите «IP адрес» снова и "
      "ответьте «Да».";
#else
inline constexpr const char* RightsNeeded = "Для изменения необходимы права администратора (root) или разрешение NetworkManager";
inline constexpr const char* ChangeByHand
    = "Задайте адрес вручную в настройках сети: адрес 192.168.1.16, маска 255.255.255.0, шлюз пустой.";
inline constexpr const char* ChangeByHandPath
    = "Путь: «Параметры» → «Сеть» → шестерёнка у проводного подключения → «IPv4» → «Вручную» (или программа "
      "nm-connection-editor).";
inline constexpr const char* DeclinedPressAgain
    = "Окно пароля закрыто без ответа — нажмите «IP адрес» снова и введите пароль администратора.";
inline constexpr const char* DeclinedPressAgainWithFirewall = DeclinedPressAgain;
#endif
// Linux, the ip way with no pkexec to ask for the rights: followed by the one command
// that pkexec would have run.
inline constexpr const char* RunAsRootHead = "Адрес не изменён: программа pkexec, которая запрашивает права администратора, "
                                             "не установлена, поэтому выполните от имени root (например, через sudo) команду: ";

inline constexpr const char* QuoteClose = "»";
inline constexpr const char* ListSeparator = "», «";

// What the button is about to do.
// «Адрес 192.168.1.16 задаётся подключению «Ethernet 2»»
inline constexpr const char* ConnectionBeingChangedHead = "Адрес 192.168.1.16 задаётся подключению «";
inline constexpr const char* OldGatewayHead = "У подключения «";
inline constexpr const char* OldGatewayTail = "» убирается шлюз 192.168.1.1, оставшийся от прежних версий загрузчика.";
// The elevated step is the system's command processor, and the rights prompt, the window
// «Контроль учетных записей» as Windows spells it, names it, not this program: a
// technician told beforehand answers «Да».
inline constexpr const char* RightsPromptAhead
    = "Сейчас Windows запросит права администратора: в окне «Контроль учетных записей» будет «Обработчик команд "
      "Windows», издатель Microsoft Windows, — это шаг загрузчика, ответьте «Да».";
inline constexpr const char* FirewallBeingOpened
    = "Брандмауэру Windows задаётся правило, которое пропускает запросы плеера к этой программе.";
inline constexpr const char* NothingToChange = "Брандмауэр Windows тоже пропускает запросы плеера — менять ничего не нужно.";

// Why nothing could be chosen, and what to do about it.
// No port at all: a port without a cable is still listed, so what is missing is the port
// itself. Windows lists a disabled adapter nowhere but in the connections window; Linux
// lists every port it has a driver for, switched off in the settings or not.
#ifdef _WIN32
inline constexpr const char* NoWiredConnection
    = "Включённый порт Ethernet не найден, адрес не изменён — если проводной адаптер в окне «Сетевые подключения» "
      "(Win+R → ncpa.cpl) помечен «Отключено», включите его; если порта Ethernet нет, вставьте USB-адаптер Ethernet. "
      "Затем нажмите «IP адрес» снова.";
#else
inline constexpr const char* NoWiredConnection
    = "Порт Ethernet у этого компьютера не найден, адрес не изменён — вставьте USB-адаптер Ethernet и подключите кабель "
      "плеера к нему, затем нажмите «IP адрес» снова.";
#endif
inline constexpr const char* NameNotUsableHead = "В имени подключения «";
inline constexpr const char* NameNotUsableTail
    = "» есть знак % или кавычка, которые нельзя передать программе смены адреса, адрес не изменён — переименуйте "
      "подключение или задайте адрес вручную.";
inline constexpr const char* AmbiguousConnectionHead = "Неясно, к какому подключению по кабелю присоединён плеер («";
inline constexpr const char* AmbiguousConnectionTail = "»), адрес не изменён — выньте лишний кабель или задайте адрес вручную.";
// None of them has link: the player is off, and once it is on, its port is the one with link.
inline constexpr const char* AmbiguousWithoutLinkTail
    = "»), адрес не изменён — включите плеер и нажмите «IP адрес» снова: программа выберет порт, на котором "
      "появилась связь.";
inline constexpr const char* NetworkInUseHead = "Подключение «";
inline constexpr const char* NetworkInUseTail
    = "» уже работает в другой сети (адрес от DHCP или шлюз), поэтому адрес не изменён — вставьте кабель плеера в "
      "свободный порт или задайте адрес вручную.";
// A port without link that keeps another network's settings (a lease it remembers, a
// gateway): it works in no network now, and on a one-port laptop it is the player's.
inline constexpr const char* NetworkKeptTail
    = "» настроено для другой сети (адрес от DHCP или шлюз) и сейчас без связи, поэтому адрес не изменён — если кабель "
      "плеера вставлен в этот порт, задайте адрес вручную, как сказано ниже.";
// Said of several ports, with link or without: their settings are another network's.
inline constexpr const char* NetworksInUseHead = "Подключения «";
inline constexpr const char* NetworksInUseTail
    = "» настроены для других сетей (адрес от DHCP или шлюз), поэтому адрес не изменён — вставьте кабель плеера в "
      "свободный порт или задайте адрес вручную.";

// The players' address taken off a port without link as the set-up gives it to the
// player's port: «Адрес 192.168.1.16 убирается с подключения «Ethernet».»
inline constexpr const char* AddressMovedFromHead = "Адрес 192.168.1.16 убирается с подключения «";
// Linux: NetworkManager sets the address on the player's port, and the kernel keeps it on
// a port without link that NetworkManager leaves alone; followed by the command.
inline constexpr const char* AddressStaysOnHead = "Адрес 192.168.1.16 остаётся и на подключении «";
inline constexpr const char* AddressStaysOnTail
    = "», и ответы плееру уйдут через него — уберите его оттуда, выполнив от имени root (например, через sudo) команду: ";

// Where the players' address or network sits besides the player's port.
inline constexpr const char* AddressElsewhereHead = "Адрес 192.168.1.16 стоит на подключении «";
inline constexpr const char* AddressElsewhereTail
    = "», до которого кабель плеера не доходит, — этот адрес нужен порту, в который вставлен кабель плеера.";
inline constexpr const char* SameNetworkHead = "Подключение «";
inline constexpr const char* SameNetworkMiddle = "» тоже в сети 192.168.1.x (адрес ";
inline constexpr const char* SameNetworkTail = "), и ответы плееру могут уйти через него — отключите его на время прошивки.";

// A press while the system has not yet told which adapters there are (NetworkManager
// slow to answer, the adapters not listed yet), after the press has waited for it.
inline constexpr const char* BenchNotReadYet
    = "Система ещё не сообщила, какие сетевые подключения есть у компьютера, поэтому адрес не изменён — подождите "
      "несколько секунд и нажмите «IP адрес» снова.";

// How the elevated step ended, when it did not simply run to its end.
inline constexpr const char* FirewallNotChangedDeclined
    = "Правило брандмауэра не добавлено: запрос прав администратора отклонён — нажмите «IP адрес» снова и ответьте «Да».";
inline constexpr const char* ChainTimedOut
    = "Смена настроек не закончилась за минуту — проверьте строки ниже и при необходимости нажмите «IP адрес» снова.";
inline constexpr const char* ChainNotStarted = "Программа смены настроек не запустилась.";

// Start-up: what the button will do.
inline constexpr const char* ButtonSetsAddressAndFirewall
    = "Нажмите кнопку «IP адрес»: она задаст адрес 192.168.1.16 и откроет брандмауэр для плеера (права администратора "
      "Windows запросит один раз, в окне «Контроль учетных записей» будет «Обработчик команд Windows»).";
inline constexpr const char* ButtonOpensFirewall
    = "Нажмите кнопку «IP адрес»: адрес менять не нужно, она только откроет брандмауэр для плеера (права администратора "
      "Windows запросит один раз, в окне «Контроль учетных записей» будет «Обработчик команд Windows»).";

// Start-up, when the players' address waits on a port without link.
inline constexpr const char* PlayerNotConnectedHead = "Подключение «";
inline constexpr const char* PlayerNotConnectedTail
    = "» ещё без связи — так и должно быть, пока плеер выключен. Если плеер включён, проверьте кабель.";

// The firewall: what keeps the player's requests out, and what the technician does about
// it. Each way round asks for the program to be let in, never port 69 alone: every
// transfer runs from a port of its own. Each names the screen it sends to in the words
// of that screen, on Windows 7, 10 and 11 alike.
// What the button mends is said by the button's line, which follows this one.
inline constexpr const char* FirewallBlocks = "Брандмауэр Windows не пропустит запросы плеера к этой программе.";
// «Брандмауэр Windows блокирует все входящие подключения в общественной сети, …»
inline constexpr const char* FirewallBlocksAllInboundHead = "Брандмауэр Windows блокирует все входящие подключения в ";
inline constexpr const char* FirewallBlocksAllInboundTail
    = " сети, и запросы плеера не дойдут, какое бы правило их ни разрешало. Снимите для этой сети флажок:";
// Once after every such network's line.
inline constexpr const char* FirewallBlocksAllInboundPath
    = "Путь: Win+R → firewall.cpl → «Включение и отключение брандмауэра…» → «Блокировать все входящие подключения…».";
// The networks, as firewall.cpl names them, the screen the line sends to: domain,
// private, public.
inline constexpr const char* FirewallProfileNames[] = {"доменной", "частной", "общественной"};
// A block rule of no program of its own, which the button leaves alone.
inline constexpr const char* FirewallForeignRuleHead = "Правило брандмауэра Windows «";
inline constexpr const char* FirewallForeignRuleTail
    = "» не пропустит запросы плеера: нажмите Win+R, введите wf.msc и отключите это правило в разделе «Правила для "
      "входящих подключений».";
// Two lines: what blocks, then whom to ask.
inline constexpr const char* FirewallGroupPolicy
    = "Брандмауэр Windows не пропустит запросы плеера к этой программе, а его правилами управляет групповая политика "
      "домена, так что кнопка «IP адрес» тут не поможет.";
inline constexpr const char* FirewallGroupPolicyAsk
    = "Попросите администратора сети разрешить этой программе (всей программе, не одному порту 69) входящие подключения "
      "по UDP из локальной сети.";
// The button opens a firewall it could not read behind the prompt it asks anyway: by
// hand only if the player still does not find the program.
inline constexpr const char* FirewallUnknown
    = "Не удалось узнать, пропускает ли брандмауэр Windows запросы плеера: кнопка «IP адрес» откроет его для плеера "
      "(права администратора Windows запросит один раз). Если плеер и тогда не найдёт программу, разрешите ей "
      "входящие подключения по UDP в брандмауэре или антивирусе вручную (всей программе, не одному порту 69).";
inline constexpr const char* FirewallOpened
    = "Брандмауэр Windows теперь пропускает запросы плеера к этой программе: ей разрешён приём по UDP из локальной сети.";
// A later reading lets the players in after the log asked for the firewall to be opened:
// the technician allowed the program in Windows' own prompt, or by hand. The button's
// own set-up says FirewallOpened instead.
inline constexpr const char* FirewallNowLetsIn
    = "Брандмауэр Windows теперь пропускает запросы плеера к этой программе — для него больше ничего делать не нужно.";
// Three lines: what is wrong, then each of the two steps in wf.msc on a line of its own.
inline constexpr const char* FirewallStillBlocks
    = "Брандмауэр Windows по-прежнему не пропускает запросы плеера к этой программе: удалите её запрещающие правила и "
      "создайте разрешающее.";
inline constexpr const char* FirewallDeleteBlockRules
    = "1) Win+R → wf.msc → «Правила для входящих подключений» → правила этой программы с действием «Блокировать» → "
      "«Удалить».";
inline constexpr const char* FirewallCreateAllowRule
    = "2) Там же «Создать правило…» → «Для программы» → путь к этой программе → «Разрешить подключение» → профили "
      "«Доменный», «Частный» и «Публичный».";

// The firewall keeps the players out, and the button cannot give the rule: the program's
// path holds a % or a quote, which cannot go on the command line.
inline constexpr const char* FirewallRuleNotPossible
    = "Правило брандмауэра кнопка «IP адрес» задать не может: в пути к этой программе есть знак % или кавычка — "
      "перенесите папку программы, например в C:\\quarnel, запустите её оттуда и нажмите «IP адрес» снова.";
// The same, where Windows would not tell the program's own path.
inline constexpr const char* FirewallRuleNoPath
    = "Правило брандмауэра кнопка «IP адрес» задать не может: Windows не сообщила путь к этой программе — разрешите ей "
      "входящие подключения по UDP в брандмауэре вручную (всей программе, не одному порту 69).";

// ---------------------------------------------------------------------------------------
// The firewall left to another one, and the elevated step's outcome.

// Windows Firewall off in a profile the cable may get: another firewall decides there.
// «Брандмауэр Windows выключен в общественной сети, …»
inline constexpr const char* FirewallOffHead = "Брандмауэр Windows выключен в ";
inline constexpr const char* FirewallOffTailOne
    = " сети, и пропустит ли запросы плеера, решает другой брандмауэр, часто антивирусный: если плеер не найдёт программу, "
      "разрешите в нём этой программе (всей программе, не одному порту 69) входящие подключения по UDP из сети 192.168.1.x.";
inline constexpr const char* FirewallOffTailMany
    = " сетях, и пропустит ли запросы плеера, решает другой брандмауэр, часто антивирусный: если плеер не найдёт программу, "
      "разрешите в нём этой программе (всей программе, не одному порту 69) входящие подключения по UDP из сети 192.168.1.x.";

// After the set-up, following OldGatewayHead and the connection's name:
// «У подключения «Ethernet 2» шлюза 192.168.1.1 больше нет.»
inline constexpr const char* OldGatewayGoneTail = "» шлюза 192.168.1.1 больше нет.";
inline constexpr const char* OldGatewayStayedTail
    = "» шлюз 192.168.1.1 остался — уберите его вручную: свойства подключения → «IP версии 4 (TCP/IPv4)» (в Windows 7 — "
      "«Протокол Интернета версии 4 (TCP/IPv4)») → «Свойства» → основной шлюз пустой.";

// The system refused the rights without asking (pkexec: not authorised).
inline constexpr const char* RightsRefused
    = "Система отказала в правах администратора без запроса пароля — войдите как пользователь с правами администратора "
      "или задайте адрес от имени root.";

// Windows refused the rights without a prompt: a policy denies elevation to this user,
// or bars the command processor.
inline constexpr const char* RightsRefusedByPolicy
    = "Windows отказала в правах администратора без запроса — так настроена политика этого компьютера: войдите под "
      "учётной записью администратора или попросите администратора задать адрес вручную.";

// The set-up that had not ended within its minute has ended after all; its outcome follows.
inline constexpr const char* ChainEndedLate = "Смена настроек всё-таки закончилась, позже минуты:";

// The step ran to its end and the address is still missing:
// «Команды смены адреса выполнены (nmcli вернул 0, nmcli вернул 4), но у подключения «enp3s0» адреса 192.168.1.16 нет.»
inline constexpr const char* StepRanHead = "Команды смены адреса выполнены";
inline constexpr const char* ReturnedWord = " вернул ";
inline constexpr const char* StepRanMiddle = ", но у подключения «";
inline constexpr const char* StepRanTail = "» адреса 192.168.1.16 нет.";

} // namespace quarnel::AddressTexts
