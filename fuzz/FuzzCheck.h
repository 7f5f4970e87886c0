// What every fuzz target does when the code under test breaks a promise: say which
// one, then abort, so that libFuzzer keeps the input and a replay run fails loudly.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                                                    \
    do {                                                                                                                         \
        if (!(condition)) {                                                                                                      \
            std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #condition);                                 \
            std::abort();                                                                                                        \
        }                                                                                                                        \
    } while (false)
