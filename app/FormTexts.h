// Every text that the loader window shows, in one place. The operator reads them in
// the log, the panels and on the controls; they are compared by tests byte for byte.
#pragma once

#include "quarnel/Version.h"

namespace quarnel::FormTexts {

inline constexpr const char* DefaultFirmwareName = "162-rus.rom";
inline constexpr const char* HelpFileName = "quarnel.mht";
inline constexpr const char* PlayersAddress = "192.168.1.16";

// Start-up.
inline constexpr const char* Banner = "Загрузчик прошивок для плееров Velmora ver " QUARNEL_VERSION_TEXT;
inline constexpr const char* LocalAddressLabel = "IP адрес этого компьютера: ";
inline constexpr const char* AddressIsRight = " [не требует изменения]";
inline constexpr const char* AddressMustChange = " [необходимо поменять]";
inline constexpr const char* Instructions[] = {
    "Для работы необходимо:",
    "1. Установить собственный адрес 192.168.1.16",
    "2. Выбрать файл прошивки rom",
    "3. При включении плеера нажимаем одновременно кнопки \"ОК\" и \"Setup\"",
};
inline constexpr int SeparatorLength = 136;

// Status panels.
inline constexpr const char* Ready = "ON";
inline constexpr const char* NotReady = "OFF";
inline constexpr const char* DefaultFirmwareMissing = "Файл прошивки 162-rus.rom не найден . . .";
inline constexpr const char* FirmwareNotLoaded = "Файл прошивки не загружен . . .";
inline constexpr const char* TickerBar = "|";
inline constexpr int TickerMaxBars = 32;

// Firmware inspection.
inline constexpr const char* FirmwareChosen = "Выбрана прошивка: ";
inline constexpr const char* RawHasNoHeader = "Формат bin не имеет заголовка.";
inline constexpr const char* ReadyToLoad = "Готов к загрузке на плеер . . .";
inline constexpr const char* WrongRomHeader = "Заголовок rom файла неверен! Это не rom файл версии 1.0";
inline constexpr const char* PlayerLabel = "Плеер: ";
inline constexpr const char* FirmwareVersionLabel = "  версия прошивки: ";
inline constexpr const char* BuildDateLabel = "Дата сборки: ";
inline constexpr const char* PackerVersionLabel = "  версия упаковщика: ";
inline constexpr const char* DescriptionHeading = "######### Описание прошивки ######################################";
inline constexpr const char* UnknownDate = "??.??.????";

// The whole-image check. Its line is the last that the choice of an image writes, so it
// is the one a technician waits for: whole, sent unchecked, or damaged (then "OFF").
// Figures are joined to their units by no-break spaces (U+00A0), so that a wrapping log
// never parts "3 148" from "008 байт". The file is named as the panel names it, «Файл
// прошивки», in every one of them.
inline constexpr const char* ImageWholeLabel = "Файл прошивки цел: плеер получит ";
inline constexpr const char* RawImageLabel = "Файл прошивки bin не проверяется, плеер получит его как есть: ";
inline constexpr const char* BytesUnit = "\u00A0байт";
inline constexpr const char* FirmwareBytesTail = "\u00A0байт прошивки";
inline constexpr const char* ImageDamagedLabel = "Файл прошивки повреждён: ";
inline constexpr const char* ImageCutShort = "он обрывается после ";
inline constexpr const char* ImageDataSpoilt = "ошибка в сжатых данных после ";
inline constexpr const char* ChooseAnotherFile = ". Выберите другой файл.";
// A file that could not be read was not judged at all: it may well be whole.
inline constexpr const char* ImageNotChecked = "Файл прошивки не проверен: его не удалось прочитать. Выберите файл снова.";
// The check's promise after a port that did not open: the last line of a choice says
// whether the loader serves, and points back to the port's own line.
// «Но прошивка не раздаётся (в ячейке слева «OFF»): порт 69 не открылся — …»
inline constexpr const char* NotServingHead = "Но прошивка не раздаётся (в ячейке слева «OFF»): порт ";
inline constexpr const char* NotServingMiddle = " не открылся — что сделать, сказано выше, в строке «Порт ";
inline constexpr const char* NotServingTail = " …».";

// The image found damaged while it was being served, or no longer the one chosen: the
// choice is void, as when the check finds it damaged, and the technician chooses the file
// again. A file replaced by another copy, or written to, is not damaged: the player got
// the chosen one's bytes, all but its end.
inline constexpr const char* ServedImageSpoilt
    = "Файл прошивки повреждён: при загрузке в плеер он оказался испорчен — видимо, его изменили или заменили после выбора";
inline constexpr const char* ServedImageReplaced
    = "Файл прошивки заменили другим или переместили во время загрузки в плеер, и конец прошивки плеер не получил";
inline constexpr const char* ServedImageChanged
    = "Файл прошивки изменяли во время загрузки в плеер, и конец прошивки плеер не получил. Дождитесь, пока его запись "
      "закончится";
inline constexpr const char* ChooseFileAgain = ". Выберите файл снова кнопкой «Файл rom».";

// A request refused for want of an image, each with its reason: the file named, then
// what became of it. The choice is void then ("OFF"), as for an image damaged since.
// «Файл прошивки C:\fw\162-rus.rom пропал: …»
inline constexpr const char* RefusedFileHead = "Файл прошивки ";
inline constexpr const char* ImageGoneTail
    = " пропал: его удалили, переименовали или унесли после выбора, и плеер получил отказ. Положите файл на место и "
      "выберите его снова кнопкой «Файл rom».";
inline constexpr const char* ImageUnreadableTail
    = " не читается: его держит другая программа или к нему нет доступа, и плеер получил отказ. Закройте ту программу и "
      "выберите файл снова кнопкой «Файл rom».";
// A request refused for an image that does not inflate, or for anything else.
inline constexpr const char* NotAnImageRefused
    = "Плеер получил отказ: файл прошивки не распаковывается — это не файл формата rom или он повреждён в самом начале. Выберите "
      "другой файл.";
inline constexpr const char* PreparationFailedHead = "Плеер получил отказ: прошивку не удалось подготовить (";
inline constexpr const char* PreparationFailedTail = "). Выберите файл снова кнопкой «Файл rom».";

// Serving a player.
inline constexpr const char* TestModeFound = "РЕЖИМ ТЕСТ Плеер нашел quarnel, наш адрес: ";
inline constexpr const char* LoadStarted = "Начата  загрузка прошивки ";
inline constexpr const char* LoadStartedTail = " в плеер";
inline constexpr const char* ShortRomHeader = "Ощибка в заголовке файла прошивки, передача прервана!";
inline constexpr const char* PlayerAddressLabel = "Адрес плеера: ";
// After the player's address, its hardware address when the neighbour table knows it.
inline constexpr const char* PlayerHardwareHead = " (MAC ";
inline constexpr const char* PlayerHardwareTail = ")";
inline constexpr const char* LoadFinished = "Прошивка залита в плеер, подождите 3-5 минут ...";
// The first line is what a technician remembers of the wait; this one is what breaks a player.
inline constexpr const char* KeepPlayerOn = "Не выключайте плеер, пока он не запустится.";
// After a transfer that failed: the player did not get the whole firmware.
inline constexpr const char* LoadInterrupted = "Загрузка прервана: плеер не получил прошивку целиком. Повторите загрузку!";
inline constexpr const char* RequestedFileLabel = "Плеер запросил файл: ";
// The totals after a transfer: "Плеер <address>: передано <n> байт за <s> с (<r> МБ/с)",
// or, after a failure, "Плеер <address>: передано <n> из <total> байт (<p> %)", each
// figure held to its unit by a no-break space.
inline constexpr const char* TotalsPlayer = "Плеер ";
inline constexpr const char* TotalsSent = ": передано ";
inline constexpr const char* TotalsOf = " из ";
inline constexpr const char* TotalsBytes = "\u00A0байт";
inline constexpr const char* TotalsIn = " за ";
inline constexpr const char* TotalsSeconds = "\u00A0с (";
inline constexpr const char* TotalsRate = "\u00A0МБ/с)";
inline constexpr const char* TotalsPercent = "\u00A0%)";
// A flood of requests, a second of it in one line: "Поток запросов: за секунду пришло
// 1532, прервано без ответа 1528, отклонено 4; откуда: 198.18.0.2, 198.18.0.3 и ещё 12".
inline constexpr const char* FloodHead = "Поток запросов: за секунду ";
inline constexpr const char* FloodRequests = "пришло ";
inline constexpr const char* FloodGaveWay = "прервано без ответа ";
inline constexpr const char* FloodRefused = "отклонено ";
inline constexpr const char* FloodFrom = "; откуда: ";
inline constexpr const char* FloodMore = " и ещё ";
inline constexpr const char* FloodMoreThan = " и ещё более ";
// Every place for a transfer is held by a player that answers: said once in a flood.
inline constexpr const char* TransfersFull
    = "Все места для передач заняты плеерами, которые отвечают: новые запросы отклоняются, пока одна из передач не "
      "закончится.";
// The window's title while a transfer of known size runs: "42 % — " and the caption.
inline constexpr const char* TitlePercentTail = "\u00A0% — ";

// What a failure shown in a message box was, in the operator's words, logged before the
// box: the box itself carries the system's English text.
inline constexpr const char* ImageFileFailed
    = "Файл прошивки не открылся: его нет на месте или его держит другая программа. Проверьте путь в средней ячейке "
      "и выберите файл снова кнопкой «Файл rom».";
inline constexpr const char* ImageDataFailed
    = "Файл прошивки не удалось распаковать: это не файл формата rom или он повреждён в самом начале. Выберите другой файл.";
inline constexpr const char* PortHeldHead = "Порт ";
inline constexpr const char* PortHeldTail
    = " занят другой программой: другим TFTP-сервером или второй копией загрузчика. Закройте её и снова выберите файл "
      "кнопкой «Файл rom» — тогда загрузчик начнёт работу.";
inline constexpr const char* PortRefusedTail
    = " не открылся: Windows не дала его этой программе, скорее всего потому, что его держит другая программа (другой "
      "TFTP-сервер). Закройте её, затем снова выберите файл кнопкой «Файл rom».";
inline constexpr const char* PortNeedsRightTail
    = " не открылся: у программы нет права на привилегированный порт. Выдайте его командой setcap (справка, раздел 10), "
      "затем перезапустите программу: право действует только для программы, запущенной после команды.";
inline constexpr const char* PortFailedTail
    = " не открылся. Закройте другие TFTP-серверы и снова выберите файл кнопкой «Файл rom».";
inline constexpr const char* SomethingFailed
    = "Действие не удалось (причина — в окне сообщения). Повторите его; если не поможет, перезапустите программу.";

// Help.
inline constexpr const char* HelpMissing = "Файл помощи quarnel.mht не найден";

// The window and its controls.
inline constexpr const char* WindowCaption = "Загрузчик прошивок формата rom и bin";
inline constexpr const char* TestCaption = "Тест";
inline constexpr const char* TestHint = "При отмеченном флаге прошивка не заливается в плеер";
inline constexpr const char* ChooseCaption = "Файл rom";
inline constexpr const char* ChooseHint = "Выбор файла прошивки rom/bin для загрузки в плеер";
inline constexpr const char* AddressCaption = "IP адрес";
inline constexpr const char* AddressHint = "Установка  требуемого IP. Нужны права Администратора!";
inline constexpr const char* HelpCaption = "Справка";
inline constexpr const char* ExitCaption = "Выход";

// The firmware dialog.
inline constexpr const char* FirmwareFilter = "Файлы прошивок rom|*.rom|Файлы прошивок bin|*.bin";
inline constexpr const char* FirmwareDefaultExt = ".rom";

} // namespace quarnel::FormTexts
