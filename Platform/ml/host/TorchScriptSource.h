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
// So a code file passes only when its strings close, each bracket closes the
// one open last and every one closes, at most `deepestNesting` line breaks
// and comments come between two tokens, and no token nests deeper than
// `deepestNesting`, counted generously: the columns its line is indented by,
// one for each "elif" above it, and one for each token its statement holds
// before it, leaving out the tokens of items a comma already ended. A bracket
// already closed counts as deep as its deepest token, since what follows it
// ("(a).b", "(a) + b", "(a)(b)") builds on the group it closed, whose depth
// adds to its own. What TorchScript's writer emits nests a few dozen deep.
//
// That bounds the recursion of one file's statements. libtorch also compiles
// a method another calls within the caller, and loads the class an
// attribute's type names within the class that has it, so a chain of sound
// definitions recurses as deep as they do together: no bound on each file
// catches that, nor one on all of them that a model of many classes would
// not exceed. The load in a process of its own, under limits, does (see
// ModelHost).
class TorchScriptSource {
public:
    // Many times what a real model's code nests, far below what overflows
    // a thread's stack in libtorch's recursion.
    static constexpr int deepestNesting = 256;

    // Why libtorch must not parse `code`, a code file of an archive (the
    // first fault found: "a statement nests more than 256 deep (line 3)");
    // nullopt when it may.
    static std::optional<std::string> firstFault(std::string_view code);
};

} // namespace Platform::ml
