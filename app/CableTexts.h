// The lines about the player's cable, from its link to the player's first request; tests
// compare them byte for byte.
#pragma once

namespace quarnel::CableTexts {

// «Связь по кабелю с плеером есть (подключение «Ethernet 2»)»
inline constexpr const char* LinkUpHead = "Связь по кабелю с плеером есть (подключение «";
inline constexpr const char* LinkUpTail = "»)";

// The link has been up for 30 s and no request has come: the causes in order of likelihood.
#ifdef _WIN32
inline constexpr const char* NoRequestHint
    = "Связь с плеером есть уже 30 секунд, а запроса от него нет. Чаще всего плеер включён без зажатых кнопок «ОК» и "
      "«Setup» — выключите его и включите снова, удерживая обе кнопки; если запроса всё равно нет, его не пропускает "
      "брандмауэр или у компьютера не тот адрес — нажмите «IP адрес».";
#else
inline constexpr const char* NoRequestHint
    = "Связь с плеером есть уже 30 секунд, а запроса от него нет. Чаще всего плеер включён без зажатых кнопок «ОК» и "
      "«Setup» — выключите его и включите снова, удерживая обе кнопки; если запроса всё равно нет, проверьте, что "
      "брандмауэр пропускает UDP-порт 69, и нажмите «IP адрес», чтобы задать адрес 192.168.1.16.";
#endif

// «Связь по кабелю с плеером пропала во время загрузки (подключение «Ethernet 2»): …»
inline constexpr const char* LinkLostHead = "Связь по кабелю с плеером пропала во время загрузки (подключение «";
inline constexpr const char* LinkLostTail = "»): проверьте кабель и питание плеера.";

} // namespace quarnel::CableTexts
