#pragma once
// Single-register store blocks of the lifted text: "{ uint64_t ea = c->x[B] + OFF; KIND(ea, VALUE); }".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace emit {

struct StoreParts {
    std::string kind;   // the store macro: ST8 .. ST128, STP32 .. STP128
    uint32_t base = 0;  // base register number
    int64_t offset = 0;
    std::string value;  // the macro's arguments after the address

    bool operator==(const StoreParts&) const = default;
};

// StoreParts as views into the text.
struct StoreView {
    std::string_view kind;
    uint32_t base = 0;
    int64_t offset = 0;
    std::string_view value;
};

// The parts of text when it is exactly one store block of the shape above (offset decimal or
// "0x..ull", sign "+ " or "- "); nothing for any other text.
std::optional<StoreParts> store_parts(std::string_view text);
std::optional<StoreView> store_view(std::string_view text);

// Bytes written by a store macro; nothing for a name that is not one.
std::optional<uint64_t> store_bytes(std::string_view kind);

}  // namespace emit
