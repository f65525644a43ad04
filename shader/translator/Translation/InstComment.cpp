/*
 * Formats a decoded instruction as one line of text: address, encoding in hex, then a name the
 * caller passes in, such as one from InstNameText.
 */
#include "shader/translator/Translation/InstComment.h"

#include <array>
#include <cstdint>

#include "shader/translator/EnumText.h"

namespace Vesmorn::Graphics::Shader::Translation {

namespace {
// Appends value as upper-case hex with at least digits digits.
void AppendHex(std::string& text, std::uint64_t value, int digits) {
    char reversed[16];
    int count = 0;
    do {
        reversed[count++] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    // For 0x1A8 and six digits, count is 3, so three zeros precede the digits: 0001A8. Longer
    // values are not cut.
    for (int i = count; i < digits; i++) {
        text.push_back('0');
    }
    while (count > 0) {
        text.push_back(reversed[--count]);
    }
}
}  // namespace

std::string_view InstNameText(Decoders::InstName name) {
    static_assert(sizeof(Decoders::InstName) == 1);
    // Filled once, on the first call; the returned views point into this table, so they outlive
    // the call.
    static const auto names = [] {
        std::array<std::string, 256> table;
        for (std::size_t i = 0; i < table.size(); i++) {
            table[i] = EnumToString(static_cast<Decoders::InstName>(i));
        }
        return table;
    }();
    return names[static_cast<std::uint8_t>(name)];
}

void FormatInstComment(std::string& text, const Decoders::InstOp& op, std::string_view name, bool wide) {
    text.assign("0x");
    AppendHex(text, op.Address, 6);
    text.append(": 0x");
    if (wide) {
        // High word first, both padded to 16 digits, so the two read as one 128-bit number.
        AppendHex(text, op.HighWord, 16);
    }
    AppendHex(text, op.Word, 16);
    text.push_back(' ');
    text.append(name);
}

}  // namespace Vesmorn::Graphics::Shader::Translation
