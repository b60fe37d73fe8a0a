#pragma once

#include <filesystem>
#include <string>

namespace c10 {
struct IValue;
}

namespace torch::jit {
struct Function;
}

namespace Platform::ml {

// Checks that the values a model's pickles give its objects are of the types
// their classes declare. libtorch's reader sets an object's attributes from
// the pickle without comparing them with its class, and the compiled code
// trusts the class: an object of another class, read with this one's slot
// numbers, or a list whose members are not what its type says, reads memory
// that is not what the code takes it for.
//
// A value conforms, member by member, as far as any object, list or
// dictionary it holds reaches: a list's or dictionary's own type must be the
// one declared, its members of its member type (whatever that type says, as
// libtorch sets it from the declaration); a tuple has the declared number of
// members, each of its declared type; an object is of the declared class or
// one that implements the declared interface, and its own attributes conform
// to its class; under Any, each list, dictionary and object conforms to its
// own type.
class PickledValueTypes {
public:
    // Raises ModelLoadFailure for `file` when a value reachable from
    // `object` (an object of a saved class) does not conform to the type its
    // class declares for it, naming the value from `name` as TorchScript
    // code would reach it ("self.layer.w[0] is a __torch__.A where
    // __torch__.B is declared").
    static void checkAttributes(const c10::IValue& object, const std::string& name, const std::filesystem::path& file);

    // The same of the state a class's __setstate__ is about to be given,
    // against the type it takes, named from `name`.
    static void checkState(const torch::jit::Function& setState, const c10::IValue& state, const std::string& name,
        const std::filesystem::path& file);
};

} // namespace Platform::ml
