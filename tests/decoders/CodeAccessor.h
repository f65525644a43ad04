#pragma once

// A GPU accessor over a byte array of code and constant buffer 1, recording what the decoder
// asks for. Reads past the end give no words; constant-buffer reads outside the buffer give 0.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "shader/translator/IGpuAccessor.h"

namespace QarnTest {

class CodeAccessor : public Vesmorn::Graphics::Shader::IGpuAccessor {
public:
    explicit CodeAccessor(std::vector<std::uint8_t> code, std::vector<std::uint32_t> cb1 = {})
        : code_(std::move(code)), cb1_(std::move(cb1)) {}

    Vesmorn::Graphics::Shader::CodeWords GetCode(std::uint64_t byteOffset, std::int32_t) override {
        CodeRequests.push_back(byteOffset);
        if (byteOffset >= code_.size()) {
            return {};
        }
        return Vesmorn::Graphics::Shader::CodeWords(code_.data() + byteOffset, (code_.size() - byteOffset) / 8);
    }

    std::int32_t ConstantBuffer1Read(std::int32_t byteOffset) override {
        Cb1Reads.push_back(byteOffset);
        if (byteOffset < 0 || static_cast<std::size_t>(byteOffset) + 4 > cb1_.size() * 4) {
            return 0;
        }
        std::uint32_t value = 0;
        std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(cb1_.data()) + byteOffset, 4);
        return static_cast<std::int32_t>(value);
    }

    std::int32_t CreateBinding(std::int32_t count) override {
        std::int32_t first = nextBinding_;
        nextBinding_ += count;
        return first;
    }

    void Log(const std::string& message) override { LogLines.push_back(message); }

    std::vector<std::uint64_t> CodeRequests;
    std::vector<std::int32_t> Cb1Reads;
    std::vector<std::string> LogLines;

private:
    std::vector<std::uint8_t> code_;
    std::vector<std::uint32_t> cb1_;
    std::int32_t nextBinding_ = 1;
};

}  // namespace QarnTest
