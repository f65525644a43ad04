/*
 * Answers the translator's queries from public fields that a test sets beforehand. Each query
 * first appends its name to Calls, so a test can count what was asked through CallCount. Shader
 * code is kept as bytes and served from an offset, while sampler and format answers come from
 * tables keyed by constant buffer slot and handle. Setting a Plan changes the shared memory and
 * mesh stage answers.
 */
#include "tests/support/TestGpuAccessor.h"

#include <algorithm>

namespace Vesmorn::Graphics::Shader::Testing {

// Replaces the code, where AppendCodeWords extends it.
void TestGpuAccessor::SetCodeWords(const std::vector<uint64_t>& words) {
    Code.clear();
    AppendCodeWords(words);
}

void TestGpuAccessor::AppendCodeWords(const std::vector<uint64_t>& words) {
    for (uint64_t word : words) {
        for (int i = 0; i < 8; i++) {
            // The lowest byte goes first whatever the host's byte order: 0x1122334455667788 is
            // stored as 88 77 66 and so on up to 11.
            Code.push_back(static_cast<uint8_t>(word >> (i * 8)));
        }
    }
}

// The 20 header words take 80 bytes, so the first instruction word starts at byte offset 80.
void TestGpuAccessor::SetGraphicsCode(const std::array<uint32_t, 20>& header,
                                      const std::vector<uint64_t>& instructions) {
    Code.clear();
    for (size_t i = 0; i < header.size(); i += 2) {
        // The word with the lower index goes into the low half; since low bytes are written first,
        // the header words come out in their original order.
        AppendCodeWords({uint64_t{header[i + 1]} << 32 | header[i]});
    }
    AppendCodeWords(instructions);
}

void TestGpuAccessor::SetSamplerType(int32_t handle, SamplerType type, int32_t cbufSlot) {
    // The key holds the slot first, the reverse of the parameter order. Setting the same pair
    // again overwrites the earlier type.
    SamplerTypes[{cbufSlot, handle}] = type;
}

void TestGpuAccessor::SetTextureFormat(int32_t handle, TextureFormat format, int32_t cbufSlot) {
    TextureFormats[{cbufSlot, handle}] = format;
}

int32_t TestGpuAccessor::CallCount(const std::string& name) const {
    return static_cast<int32_t>(std::count(Calls.begin(), Calls.end(), name));
}

// An entry for the exact slot wins over one stored under AnySlot. An empty result leaves the
// default to the caller, as the queries do not share one.
template <class V>
std::optional<V> TestGpuAccessor::Lookup(const std::map<std::pair<int32_t, int32_t>, V>& table, int32_t handle,
                                         int32_t cbufSlot) {
    auto it = table.find({cbufSlot, handle});
    if (it == table.end()) {
        it = table.find({AnySlot, handle});
    }
    if (it == table.end()) {
        return std::nullopt;
    }
    return it->second;
}

CodeWords TestGpuAccessor::GetCode(uint64_t byteOffset, int32_t minimumBytes) {
    (void)minimumBytes;
    Calls.push_back("GetCode");
    // Only the low 32 bits select the position, so 0x100000050 reads from 0x50.
    const uint64_t offset = byteOffset & 0xFFFFFFFFu;
    // An offset at or past the end gives an empty result, which also keeps the subtraction below
    // from wrapping.
    if (offset >= Code.size()) {
        return CodeWords();
    }
    // Everything from the offset to the end is offered, whatever minimum was asked for. The count
    // is in whole 8-byte words, so 20 remaining bytes give 2.
    return CodeWords(Code.data() + offset, (Code.size() - offset) / 8);
}

int32_t TestGpuAccessor::ConstantBuffer1Read(int32_t byteOffset) {
    Calls.push_back("ConstantBuffer1Read");
    // The bounds check is done in 64 bits because byteOffset + 4 could overflow an int32_t. A read
    // that does not fit entirely returns 0.
    const int64_t size = int64_t{4} * static_cast<int64_t>(ConstantBuffer1Words.size());
    if (byteOffset < 0 || int64_t{byteOffset} + 4 > size) {
        return 0;
    }
    // Any alignment: assemble the little-endian word from its bytes.
    uint32_t value = 0;
    // Goes from the highest byte down, so each step shifts the earlier ones up. With the words
    // 0x44332211 and 0x88776655, offset 2 collects 66, 55, 44, 33 and gives 0x66554433.
    for (int i = 3; i >= 0; i--) {
        const int64_t at = int64_t{byteOffset} + i;
        const auto word = static_cast<uint32_t>(ConstantBuffer1Words[static_cast<size_t>(at / 4)]);
        value = value << 8 | ((word >> ((at % 4) * 8)) & 0xFFu);
    }
    return static_cast<int32_t>(value);
}

int32_t TestGpuAccessor::ConstantBuffer1Size() {
    Calls.push_back("ConstantBuffer1Size");
    // The size is in bytes, four for each stored word.
    return static_cast<int32_t>(ConstantBuffer1Words.size() * 4);
}

SamplerType TestGpuAccessor::QuerySamplerType(int32_t handle, int32_t cbufSlot) {
    Calls.push_back("QuerySamplerType");
    return Lookup(SamplerTypes, handle, cbufSlot).value_or(DefaultSamplerType);
}

TextureFormat TestGpuAccessor::QueryTextureFormat(int32_t handle, int32_t cbufSlot) {
    Calls.push_back("QueryTextureFormat");
    return Lookup(TextureFormats, handle, cbufSlot).value_or(DefaultTextureFormat);
}

TextureFormat TestGpuAccessor::QueryAnsweredImageFormat(int32_t handle, int32_t cbufSlot) {
    Calls.push_back("QueryAnsweredImageFormat");
    // Unlike the two queries above, the fallback here is fixed and not a field a test can set.
    return Lookup(AnsweredImageFormats, handle, cbufSlot).value_or(TextureFormat::Unknown);
}

int32_t TestGpuAccessor::Local(int32_t axis) {
    Calls.push_back("Local");
    // An axis outside 0..2 answers 1.
    return axis >= 0 && axis < 3 ? LocalSize[axis] : 1;
}

int32_t TestGpuAccessor::QueryComputeSharedMemorySize() {
    Calls.push_back("QueryComputeSharedMemorySize");
    // With a Plan set, its StageMemory takes precedence and the SharedMemorySize field is ignored.
    return Plan ? Plan->StageMemory : SharedMemorySize;
}

GpuGraphicsState TestGpuAccessor::QueryGraphicsState() {
    Calls.push_back("QueryGraphicsState");
    return GraphicsState;
}

bool TestGpuAccessor::QueryHostSupportsShaderFloat64() {
    Calls.push_back("QueryHostSupportsShaderFloat64");
    return SupportsShaderFloat64;
}

int32_t TestGpuAccessor::QueryHostGatherBiasPrecision() {
    Calls.push_back("QueryHostGatherBiasPrecision");
    return GatherBiasPrecision;
}

bool TestGpuAccessor::QueryHostReducedPrecision() {
    Calls.push_back("QueryHostReducedPrecision");
    return ReducedPrecision;
}

bool TestGpuAccessor::QueryHasUnalignedStorageBuffer() {
    Calls.push_back("QueryHasUnalignedStorageBuffer");
    return UnalignedStorageBuffer;
}

int32_t TestGpuAccessor::QueryHostStorageBufferOffsetAlignment() {
    Calls.push_back("QueryHostStorageBufferOffsetAlignment");
    return StorageBufferOffsetAlignment;
}

int32_t TestGpuAccessor::QueryHostSubgroupSize() {
    Calls.push_back("QueryHostSubgroupSize");
    return SubgroupSize;
}

bool TestGpuAccessor::QueryMotionPrevious() {
    Calls.push_back("QueryMotionPrevious");
    return MotionPrevious;
}

// Only the latest attribute and bank mask are kept; the counter shows whether there were earlier
// calls.
void TestGpuAccessor::SetMotionPrevious(int32_t attribute, uint32_t bankMask) {
    Calls.push_back("SetMotionPrevious");
    MotionPreviousAttribute = attribute;
    MotionPreviousBanks = bankMask;
    SetMotionPreviousCalls++;
}

bool TestGpuAccessor::QueryZeroLocals() {
    Calls.push_back("QueryZeroLocals");
    return ZeroLocals;
}

bool TestGpuAccessor::QueryHostSupportsFloatAtomicAdd() {
    Calls.push_back("QueryHostSupportsFloatAtomicAdd");
    return FloatAtomicAdd;
}

bool TestGpuAccessor::QueryHostSupportsCooperativeMatrix() {
    Calls.push_back("QueryHostSupportsCooperativeMatrix");
    return CooperativeMatrix;
}

bool TestGpuAccessor::QueryHostSupportsCooperativeMatrixKhr() {
    Calls.push_back("QueryHostSupportsCooperativeMatrixKhr");
    return CooperativeMatrixKhr;
}

bool TestGpuAccessor::QueryGlobalMemoryMap() {
    Calls.push_back("QueryGlobalMemoryMap");
    return GlobalMemoryMap;
}

std::optional<std::vector<int32_t>> TestGpuAccessor::QueryAmpereComputeC0Layout() {
    Calls.push_back("QueryAmpereComputeC0Layout");
    return AmpereComputeC0Layout;
}

::Vesmorn::Graphics::Shader::MeshStage* TestGpuAccessor::MeshStage() {
    Calls.push_back("MeshStage");
    // Points at the stored plan itself, so changes made through the pointer are visible in Plan
    // afterwards.
    return Plan ? &*Plan : nullptr;
}

// Reserves count consecutive numbers and returns the first: with NextBinding at 3, a count of 2
// returns 3 and the next call returns 5.
int32_t TestGpuAccessor::CreateBinding(int32_t count) {
    Calls.push_back("CreateBinding");
    const int32_t binding = NextBinding;
    // Added as unsigned because signed overflow would be undefined behaviour.
    NextBinding = static_cast<int32_t>(static_cast<uint32_t>(NextBinding) + static_cast<uint32_t>(count));
    return binding;
}

void TestGpuAccessor::Log(const std::string& message) {
    Calls.push_back("Log");
    // The text goes to LogLines, while Calls receives just the name.
    LogLines.push_back(message);
}

}  // namespace Vesmorn::Graphics::Shader::Testing
