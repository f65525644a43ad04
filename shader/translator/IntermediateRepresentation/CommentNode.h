#pragma once
// A comment in the IR (debug mode): instruction Comment, no operands.
#include <cstddef>
#include <string>
#include <string_view>

#include "shader/translator/IntermediateRepresentation/Operation.h"

namespace Vesmorn::Graphics::Shader::IntermediateRepresentation {

// Read-only text held by the arena; reads like a string (converts to std::string and
// std::string_view, compares with and appends to strings).
class CommentText {
public:
    CommentText() = default;
    CommentText(const char* data, std::size_t size) : data_(data), size_(size) {}

    const char* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view View() const { return {data_, size_}; }
    operator std::string_view() const { return View(); }
    operator std::string() const { return std::string(View()); }

    friend bool operator==(const CommentText& a, std::string_view b) { return a.View() == b; }
    friend std::string operator+(const char* a, const CommentText& b) { return std::string(a).append(b.View()); }
    friend std::string operator+(const std::string& a, const CommentText& b) { return std::string(a).append(b.View()); }
    friend std::string operator+(const CommentText& a, const char* b) { return std::string(a.View()).append(b); }
    friend std::string operator+(const CommentText& a, const std::string& b) { return std::string(a.View()).append(b); }

private:
    const char* data_ = "";
    std::size_t size_ = 0;
};

class CommentNode : public Operation {
public:
    CommentText Comment;

    // The text is copied into the arena's text.
    static CommentNode* New(IrArena& arena, std::string_view comment);
    // Shares text that arena holds or takes over (IrArena::AdoptText).
    static CommentNode* NewShared(IrArena& arena, CommentText comment);

    static bool IsKind(NodeKind kind) { return kind == NodeKind::CommentNode; }

private:
    friend class IrArena;
    explicit CommentNode(IrArena& arena);
};

}  // namespace Vesmorn::Graphics::Shader::IntermediateRepresentation
