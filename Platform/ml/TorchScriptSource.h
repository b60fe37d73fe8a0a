#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace Platform::ml {

// Reads a code file of a TorchScript archive ("code/__torch__.py") as
// libtorch's lexer would, building nothing, to refuse one that its parser
// must not read. That parser, the compiler after it and the destructors of
// the trees they build recurse once for each level a statement nests: each
// bracket, each operator of a chain ("- - x", "x + x + x", "x.a.a",
// "x if c else x if c else x"), each block a line is indented into and each
// "elif"; and its lexer recurses once for each blank line, comment and line
// continuation between two tokens. Some thousands of either overflow a
// thread's stack.
//
// So a code file passes only when its strings close, its brackets close
// only what is open, at most `deepestNesting` line breaks and comments come
// between two tokens, and no token nests deeper than `deepestNesting`,
// counted generously: the columns its line is indented by, one for each
// "elif" above it, and one for each token its statement holds before it,
// leaving out the tokens of items a comma already ended. A bracket already
// closed counts as deep as its deepest token, since what follows it ("(a).b",
// "(a) + b", "(a)(b)") builds on the group it closed, whose depth adds to
// its own. What TorchScript's writer emits nests a few dozen deep.
//
// libtorch compiles a method that another calls within the caller, and loads
// the class an attribute's type names within the class that has it, so a
// chain of methods or classes, each sound, nests as deep as they do
// together. So an archive's code passes only when the deepest token of each
// of its definitions ("def", "class"), added up over all its code files,
// stays within `deepestNestingOfAllDefinitions`.
class TorchScriptSource {
public:
    // Many times what a real model's code nests, far below what overflows
    // a thread's stack in libtorch's recursion.
    static constexpr int deepestNesting = 256;
    // Twice what a real model's definitions nest in all (under 700), under
    // half of what overflows a thread's 8 MB stack: 14 methods each calling
    // the next from blocks nested 240 deep (3,500 counted so), 29 calling it
    // from brackets nested 240 deep, or 1,600 methods or 2,500 classes in a
    // chain.
    static constexpr std::size_t deepestNestingOfAllDefinitions = 1536;

    // Why libtorch must not parse `code`, the next code file of the archive
    // this reads (the first fault found: "a statement nests more than 256
    // deep (line 3)"); nullopt when it may.
    std::optional<std::string> firstFault(std::string_view code);

private:
    std::size_t definitionsNesting_ = 0;
};

} // namespace Platform::ml
