/*
 * Answers a shader translator's questions from a code blob and a JSON job: code words, constants,
 * texture and image types, graphics state and host abilities. Texture and image queries turn a
 * handle into a slot with TexSlot, remember which slots were asked for, and look them up in the
 * job's tables. Missing entries generally lead to a default, in some cases with a note, while
 * several kinds of malformed entry throw. Many answers depend on whether the job's arch is sm86,
 * which the constructor settles once.
 */
#include "tools/qarn_xlate/Accessor.h"

#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "shader/translator/TranslatorException.h"

namespace DorlXlate {

using Shader::AttributeType;
using Shader::SamplerType;
using Shader::TextureFormat;

Accessor::Accessor(std::vector<std::uint8_t> code, const Json& job, std::optional<Shader::MeshStage> plan)
    : code_(std::move(code)), job_(job), meshStage_(std::move(plan)) {
    // Without a c1 member the buffer is empty, so ConstantBuffer1Read then answers 0 with a note
    // for every offset.
    c1_ = ReadHex(Member(job_, "c1"), "c1").value_or(std::vector<std::uint8_t>{});
    isAmpere_ = StringOf(job_, "arch") == "sm86";
}

Shader::CodeWords Accessor::GetCode(std::uint64_t byteOffset, std::int32_t minimumBytes) {
    (void)minimumBytes;
    // Only the low 32 bits of the offset count: 0x100000010 reads at 0x10.
    const std::uint64_t address = static_cast<std::uint32_t>(byteOffset);
    const std::uint64_t length = code_.size();
    if (address >= length) {
        // An offset exactly at the end gives an empty result on either arch. One beyond it throws,
        // except on sm86, where it is empty too.
        if (address > length && !isAmpere_) {
            Shader::ThrowArgumentOutOfRange("address");
        }
        return {};
    }
    // The length is in whole eight-byte words, so a shorter tail is dropped: 20 bytes left give 2
    // words.
    return Shader::CodeWords(code_.data() + address, static_cast<std::size_t>((length - address) / 8));
}

std::int32_t Accessor::ConstantBuffer1Read(std::int32_t byteOffset) {
    // Widened so that adding 4 cannot overflow for an offset near the 32-bit maximum.
    const std::int64_t offset = byteOffset;
    if (offset >= 0 && offset + 4 <= static_cast<std::int64_t>(c1_.size())) {
        const std::uint8_t* p = c1_.data() + offset;
        // Put together byte by byte, lowest first, so neither the host's byte order nor the
        // alignment of the offset matters.
        const std::uint32_t word =
            std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
        return static_cast<std::int32_t>(word);
    }
    notes_.push_back(fmt::format("c1 读越界 +{:X}（c1 长 {}）", static_cast<std::uint32_t>(byteOffset), c1_.size()));
    return 0;
}

// Turns a handle into a slot number, or -1 if it fits no known range. The handle's low 14 bits
// count four-byte words: 0x5C becomes byte offset 0x170, which is slot 1 of the first range.
std::int32_t Accessor::TexSlot(std::int32_t handle, std::int32_t cbufSlot, bool image) const {
    const std::int32_t off = (handle & 0x3FFF) * 4;
    // A negative cbufSlot skips this check; otherwise its low 16 bits must be 2.
    if (cbufSlot >= 0 && (cbufSlot & 0xFFFF) != 2) {
        return -1;
    }
    // Valid on both archs, giving slots 0 to 127. An offset off the eight-byte grid falls through
    // and ends as -1.
    if (off >= 0x168 && off <= 0x567 && (off - 0x168) % 8 == 0) {
        return (off - 0x168) / 8;
    }
    if (!isAmpere_ || off % 8 != 0) {
        return -1;
    }
    // These offsets give slots 0 to 31, counted from zero again.
    if (off >= 0x20 && off <= 0x11F) {
        return (off - 0x20) / 8;
    }
    // Accepted only when the caller asks for an image, giving slots 0 to 8. QuerySamplerType
    // relies on this to tell the two kinds apart.
    if (image && off >= 0x120 && off <= 0x167) {
        return (off - 0x120) / 8;
    }
    return -1;
}

// An entry may be a bare string or an object whose "type" member holds the text. A missing table
// or entry gives nullopt, and an entry of another kind throws.
std::optional<std::string> Accessor::Get(const char* table, std::int32_t slot) const {
    const Json* entries = ObjectMember(job_, table);
    if (entries == nullptr) {
        return std::nullopt;
    }
    const std::string name = std::to_string(slot);
    const Json* entry = Member(*entries, name);
    if (entry == nullptr) {
        return std::nullopt;
    }
    if (entry->is_string()) {
        return entry->get<std::string>();
    }
    if (entry->is_object()) {
        return StringOf(*entry, "type");
    }
    Shader::ThrowArgument(fmt::format("job \"{}\" entry {} is neither a string nor an object", table, name));
}

std::optional<std::string> Accessor::ImageFormatText(std::int32_t slot) const {
    const Json* entries = ObjectMember(job_, "img");
    // Lets QueryTextureFormat hand over the -1 from TexSlot without checking it first.
    if (entries == nullptr || slot < 0) {
        return std::nullopt;
    }
    const Json* entry = ObjectMember(*entries, std::to_string(slot));
    if (entry == nullptr) {
        return std::nullopt;
    }
    return StringOf(*entry, "fmt");
}

namespace {

struct TypeName {
    std::string_view Name;
    SamplerType Type;
};

// Names must match exactly, case included. "2d" is not listed because QuerySamplerType falls back
// to Texture2D.
constexpr TypeName SamplerTypeNames[] = {
    {"1d", SamplerType::Texture1D},
    {"buffer", SamplerType::TextureBuffer},
    {"3d", SamplerType::Texture3D},
    {"cube", SamplerType::TextureCube},
    {"1darray", SamplerType::Texture1D | SamplerType::Array},
    {"2darray", SamplerType::Texture2D | SamplerType::Array},
    {"cubearray", SamplerType::TextureCube | SamplerType::Array},
    {"2dms", SamplerType::Texture2D | SamplerType::Multisample},
    {"2dmsarray", SamplerType::Texture2D | SamplerType::Array | SamplerType::Multisample},
};

std::optional<TextureFormat> ParseFormat(const std::string& text) {
    return Shader::EnumTryParse<TextureFormat>(text, true);
}

}  // namespace

SamplerType Accessor::QuerySamplerType(std::int32_t handle, std::int32_t cbufSlot) {
    std::int32_t slot = TexSlot(handle, cbufSlot, false);
    std::optional<std::string> type;
    if (slot >= 0) {
        texQueried_.insert(slot);
        type = Get("tex", slot);
        // A slot without a type among the textures may still be described as an image.
        if (!type) {
            type = Get("img", slot);
        }
    } else if (isAmpere_) {
        // The first attempt failed with image false, so only the image-only offsets 0x120 to 0x167
        // can succeed here.
        const std::int32_t s = TexSlot(handle, cbufSlot, true);
        if (s >= 0) {
            slot = s;
            imgQueried_.insert(s);
            type = Get("img", s);
        }
    }
    if (!type) {
        notes_.push_back(fmt::format("贴图句柄 {:X}（常量段 {}，槽 {}）无 PC 类型，按 2D",
                                     static_cast<std::uint32_t>(handle), cbufSlot, slot));
        return SamplerType::Texture2D;
    }
    std::string_view name = *type;
    // Only the shape matters here: "2darray_depth" is looked up as "2darray".
    if (name.ends_with("_depth")) {
        name.remove_suffix(6);
    }
    for (const TypeName& entry : SamplerTypeNames) {
        if (entry.Name == name) {
            return entry.Type;
        }
    }
    // Reached by "2d" and by any unlisted name, without a note, unlike a type that is missing
    // altogether.
    return SamplerType::Texture2D;
}

TextureFormat Accessor::QueryTextureFormat(std::int32_t handle, std::int32_t cbufSlot) {
    const std::int32_t slot = TexSlot(handle, cbufSlot, true);
    if (slot >= 0) {
        imgQueried_.insert(slot);
    }
    const std::optional<std::string> text = ImageFormatText(slot);
    if (!text) {
        notes_.push_back(
            fmt::format("图像句柄 {:X} 槽 {} 无 PC 格式，按 R8G8B8A8Unorm", static_cast<std::uint32_t>(handle), slot));
        return TextureFormat::R8G8B8A8Unorm;
    }
    // Text that does not parse gets the same default as missing text, but leaves no note.
    return ParseFormat(*text).value_or(TextureFormat::R8G8B8A8Unorm);
}

// Unlike QueryTextureFormat it never substitutes a format: whatever cannot be answered comes back
// as Unknown, without a note.
TextureFormat Accessor::QueryAnsweredImageFormat(std::int32_t handle, std::int32_t cbufSlot) {
    if (!isAmpere_) {
        return TextureFormat::Unknown;
    }
    const std::int32_t slot = TexSlot(handle, cbufSlot, true);
    if (slot < 0) {
        return TextureFormat::Unknown;
    }
    imgQueried_.insert(slot);
    const std::optional<std::string> text = ImageFormatText(slot);
    if (!text) {
        return TextureFormat::Unknown;
    }
    return ParseFormat(*text).value_or(TextureFormat::Unknown);
}

// Axes the job does not give count as 1: with "local" as [8, 4], axis 0 gives 8 and axis 2 gives
// 1.
std::int32_t Accessor::Local(std::int32_t axis) {
    const Json* local = ArrayMember(job_, "local");
    if (local == nullptr || axis < 0 || static_cast<std::size_t>(axis) >= local->size()) {
        return 1;
    }
    return ReadInt(&(*local)[static_cast<std::size_t>(axis)], "local").value_or(1);
}

std::int32_t Accessor::QueryComputeSharedMemorySize() {
    // A mesh stage plan takes precedence over the job's "shared" value.
    if (meshStage_) {
        return meshStage_->StageMemory;
    }
    return IntOr(job_, "shared", 0);
}

namespace {

// A decimal member name with optional blanks around it and an optional sign.
std::optional<std::int64_t> ParseIndexName(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    // from_chars accepts a minus but no plus, so the plus is removed by hand. The second check
    // refuses "+-3", which would otherwise read as -3.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "1x" is refused rather than read as 1.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// A missing type and any text other than "sint" or "uint" count as Float.
AttributeType Accessor::Attr(const std::optional<std::string>& type) const {
    if (type == "sint") {
        return AttributeType::Sint;
    }
    if (type == "uint") {
        return AttributeType::Uint;
    }
    return AttributeType::Float;
}

Shader::GpuGraphicsState Accessor::QueryGraphicsState() {
    Shader::GpuGraphicsState state = DefaultGraphicsState();
    // Generic because the two arrays have different types; the permitted index range comes from
    // the array passed in. A name that is no number or lies outside that range throws, so a
    // mistyped job entry is not silently ignored.
    auto fill = [this](const char* key, auto& types) {
        const Json* entries = ObjectMember(job_, key);
        if (entries == nullptr) {
            return;
        }
        for (auto it = entries->begin(); it != entries->end(); ++it) {
            const std::optional<std::int64_t> index = ParseIndexName(it.key());
            if (!index || *index < 0 || *index >= static_cast<std::int64_t>(types.size())) {
                Shader::ThrowArgument(
                    fmt::format("job \"{}\" member \"{}\" is no index 0..{}", key, it.key(), types.size() - 1));
            }
            const std::optional<std::string> type = ReadString(&it.value(), key);
            types[static_cast<std::size_t>(*index)] = Attr(type);
        }
    };
    fill("attr", state.AttributeTypes);
    fill("fout", state.FragmentOutputTypes);
    state.EarlyFragmentTests = ReadLenientBool(Member(job_, "early_fragment_tests"));
    return state;
}

// The job names the need for emulation, so the answer is its opposite.
bool Accessor::QueryHostSupportsShaderFloat64() { return !ReadLenientBool(Member(job_, "softfloat64")); }
std::int32_t Accessor::QueryHostGatherBiasPrecision() { return IntOr(job_, "gather_bias", 0); }
bool Accessor::QueryHostReducedPrecision() {
    return ReadStrictBool(Member(job_, "reduced"), "reduced").value_or(false);
}
// Only the member's presence counts, not its number. The alignment query below answers 16 when it
// is left out.
bool Accessor::QueryHasUnalignedStorageBuffer() { return Member(job_, "sbuf_align") != nullptr; }
std::int32_t Accessor::QueryHostStorageBufferOffsetAlignment() { return IntOr(job_, "sbuf_align", 16); }
std::int32_t Accessor::QueryHostSubgroupSize() { return IntOr(job_, "subgroup", 32); }
bool Accessor::QueryMotionPrevious() { return !isAmpere_ && ReadLenientBool(Member(job_, "mvprev")); }

void Accessor::SetMotionPrevious(std::int32_t attribute, std::uint32_t bankMask) {
    motionPreviousAttribute_ = attribute;
    motionPreviousBanks_ = bankMask;
}

bool Accessor::QueryZeroLocals() { return ReadLenientBool(Member(job_, "zero_locals")); }
bool Accessor::QueryHostSupportsFloatAtomicAdd() { return ReadLenientBool(Member(job_, "float_atomics")); }
bool Accessor::QueryHostSupportsCooperativeMatrix() { return ReadLenientBool(Member(job_, "coop_matrix")); }
// Stricter than the query above: only the string "khr" will do, so a plain true does not count.
bool Accessor::QueryHostSupportsCooperativeMatrixKhr() {
    const Json* value = Member(job_, "coop_matrix");
    return value != nullptr && value->is_string() && value->get<std::string>() == "khr";
}
bool Accessor::QueryGlobalMemoryMap() { return ReadLenientBool(Member(job_, "gmem_map")); }

std::optional<std::vector<std::int32_t>> Accessor::QueryAmpereComputeC0Layout() {
    const Json* layout = ArrayMember(job_, "nvn2_cs");
    // An empty array still yields an empty list, which callers can tell from nullopt.
    if (!isAmpere_ || layout == nullptr) {
        return std::nullopt;
    }
    std::vector<std::int32_t> words;
    for (const Json& element : *layout) {
        const std::optional<std::int32_t> word = ReadInt(&element, "nvn2_cs");
        // Skipping a null would move the words after it to wrong positions, so it throws instead.
        if (!word) {
            Shader::ThrowArgument("job value \"nvn2_cs\" holds a null element");
        }
        words.push_back(*word);
    }
    return words;
}

// Reserves count consecutive numbers and returns the first: with 5 next, a count of 3 returns 5
// and leaves 8. The sum is done unsigned because signed overflow would be undefined.
std::int32_t Accessor::CreateBinding(std::int32_t count) {
    const std::int32_t binding = nextBinding_;
    nextBinding_ =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(nextBinding_) + static_cast<std::uint32_t>(count));
    return binding;
}

// Messages are kept, with a prefix that marks their source, only on sm86; otherwise they are
// dropped.
void Accessor::Log(const std::string& message) {
    if (isAmpere_) {
        notes_.push_back("translator: " + message);
    }
}

}  // namespace DorlXlate
