// The flash journal's words: its columns, its values and its lines in the operator log.
// The file is read by the workshop in a spreadsheet, so its words are the log's language.
#pragma once

namespace quarnel::JournalTexts {

// The columns, in their order. The help describes each.
inline constexpr const char* Columns[] = {
    "Дата и время",
    "Длительность, с",
    "IP плеера",
    "MAC плеера",
    "Подключение",
    "Запрошенный файл",
    "Режим",
    "Файл прошивки",
    "Путь к файлу прошивки",
    "Вид файла прошивки",
    "Модель",
    "Версия прошивки",
    "Дата сборки",
    "SHA-256",
    "Передано, байт",
    "Всего, байт",
    "Итог",
    "Причина",
};

inline constexpr const char* ModeServed = "загрузка";
inline constexpr const char* ModeTest = "тест";

inline constexpr const char* EndingWhole = "целиком";
inline constexpr const char* EndingBrokenOff = "прервана";
inline constexpr const char* EndingRefused = "отказ";
inline constexpr const char* EndingSeen = "найден в режиме тест";

// Why a transfer was broken off, when the log's own line says no more than that it was.
inline constexpr const char* PlayerSilent = "плеер перестал отвечать";
inline constexpr const char* PlayerStopped = "плеер прервал передачу";
inline constexpr const char* TransferFailed = "сбой передачи: ";

// The operator log.
inline constexpr const char* JournalFileLabel = "Журнал загрузок: ";
inline constexpr const char* NotWrittenHead = "Журнал загрузок не записан (";
inline constexpr const char* NotWrittenMiddle = "): ";
inline constexpr const char* NotWrittenTail = ". Загрузки идут дальше; строки будут дописаны при следующей попытке.";
inline constexpr const char* WrittenAgain = "Журнал загрузок снова записывается: ";
inline constexpr const char* TornRowRemoved
    = "В журнале загрузок убрана недописанная строка (программа была прервана во время записи): ";

inline constexpr const char* NoDataFolder = "система не назвала папку данных пользователя";

// Why the journal could not be written, as the system told.
inline constexpr const char* FolderRefused = "нет права записи в папку или файл";
inline constexpr const char* DiskFull = "диск заполнен";
inline constexpr const char* FileHeld = "файл занят другой программой";
inline constexpr const char* WriteFailed = "ошибка записи";

} // namespace quarnel::JournalTexts
