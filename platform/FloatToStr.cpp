#include "platform/FloatToStr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/FormatC.h"

namespace platform {

namespace {

constexpr int Precision = 15;

std::size_t Copy(const char* text, char* out, std::size_t size) {
    if (size == 0)
        return 0;
    std::size_t n = std::strlen(text);
    if (n >= size)
        n = size - 1;
    std::memcpy(out, text, n);
    out[n] = '\0';
    return n;
}

}  // namespace

std::size_t FloatToStr(double value, char* out, std::size_t size) {
    if (std::isnan(value))
        return Copy("NAN", out, size);
    if (std::isinf(value))
        return Copy(value > 0 ? "INF" : "-INF", out, size);
    if (value == 0)
        return Copy("0", out, size);

    // "d.dddddddddddddde-xx": the value rounded to 15 significant digits.
    char sci[32];
    FormatCInto(sci, sizeof sci, "%.*e", Precision - 1, std::fabs(value));
    char digits[Precision + 1];
    int count = 0;
    const char* p = sci;
    for (; *p != 'e'; ++p)
        if (*p != '.')
            digits[count++] = *p;
    const int e = std::atoi(p + 1);
    while (count > 1 && digits[count - 1] == '0')
        --count;

    char text[48];
    int n = 0;
    if (value < 0)
        text[n++] = '-';
    const int intDigits = e + 1;  // digits before the point
    if (intDigits <= Precision && intDigits >= -4) {
        if (intDigits <= 0) {
            text[n++] = '0';
            text[n++] = '.';
            for (int i = 0; i < -intDigits; ++i)
                text[n++] = '0';
            for (int i = 0; i < count; ++i)
                text[n++] = digits[i];
        } else {
            for (int i = 0; i < intDigits; ++i)
                text[n++] = i < count ? digits[i] : '0';
            if (count > intDigits) {
                text[n++] = '.';
                for (int i = intDigits; i < count; ++i)
                    text[n++] = digits[i];
            }
        }
        text[n] = '\0';
    } else {
        text[n++] = digits[0];
        if (count > 1) {
            text[n++] = '.';
            for (int i = 1; i < count; ++i)
                text[n++] = digits[i];
        }
        FormatCInto(text + n, sizeof text - n, "E%d", e);
    }
    return Copy(text, out, size);
}

std::string FloatToStr(double value) {
    char text[48];
    const std::size_t n = FloatToStr(value, text, sizeof text);
    return std::string(text, n);
}

}  // namespace platform
