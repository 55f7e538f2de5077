/*
 * Converts between QString and Windows-1252 bytes: code points below 0x80 and from 0xA0 to 0xFF
 * are the same byte in both directions, and only 0x80 to 0x9F go through the kHigh table, searched
 * slot by slot when encoding and indexed directly when decoding.
 */
#include "Windows1252.h"

namespace orbalin {

namespace {
// The characters of 0x80 … 0x9F; 0 where the code page has none.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};
} // namespace

QByteArray ToWindows1252(const QString& text, char replacement) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        // U+00E9, for example, is written as the byte 0xE9 unchanged; anything above U+00FF, or in
        // 0x80 to 0x9F, has to be looked up.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(static_cast<char>(u));
            continue;
        }
        char mapped = replacement;
        // A character found in none of the 32 slots, such as any CJK character, is written as
        // `replacement`.
        for (int i = 0; i < 32; ++i) {
            // The unassigned bytes stand for the control character of their own number.
            if ((kHigh[i] != 0 && kHigh[i] == u) || (kHigh[i] == 0 && u == 0x80 + i)) {
                mapped = static_cast<char>(0x80 + i);
                break;
            }
        }
        out.append(mapped);
    }
    return out;
}

QString FromWindows1252(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        const auto c = static_cast<unsigned char>(b);
        // A byte whose slot is 0 decodes to the character of its own number, which the encoder
        // turns back into the same byte.
        if (c >= 0x80 && c <= 0x9F && kHigh[c - 0x80] != 0)
            out.append(QChar(kHigh[c - 0x80]));
        else
            out.append(QChar(char16_t(c)));
    }
    return out;
}

} // namespace orbalin
