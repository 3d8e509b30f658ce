/*
 * Turns parameter text into numbers, one field per call, each call returning where the next field
 * starts.
 */
#include "term/params.h"

namespace term {

const char* ansi_next_param(const char* text, int16_t* result) {
    if (text == nullptr || *text == '\0') return nullptr;
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Capping in each round keeps the next multiplication within int32_t; the cap is 32768 so
        // that -32768 can still be reached.
        if (value > 32768) value = 32768;
    }
    if (negative) value = -value;
    *result = int16_t(value > INT16_MAX ? INT16_MAX : value);
    while (*p != '\0' && *p != ';') ++p;
    if (*p == ';') ++p;
    // The text "5;" ends here with null, so a second parameter keeps the caller's value.
    return *p == '\0' ? nullptr : p;
}

int16_t first_param(const char* text, int16_t fallback) {
    ansi_next_param(text, &fallback);
    return fallback;
}

void first_two_params(const char* text, int16_t* first, int16_t* second) {
    if (const char* rest = ansi_next_param(text, first)) ansi_next_param(rest, second);
}

}  // namespace term
