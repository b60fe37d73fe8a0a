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
// A value conforms when it is of the declared type or one that conforms to
// it (an object of the declared class, or of a class that implements the
// declared interface; a list or dictionary of the type its pickle tags it
// with, which libtorch never compares with its members), and its parts
// conform in turn: a list's members to its member type, a dictionary's keys
// and values to its key and value types, a tuple's members, as many as
// declared, to the declared member types, an object's attributes to the
// types its class declares. Under Any any value conforms, its parts to their
// own types. Archives of a format before version 3 give a dictionary, or a
// list of other than tensors, ints, floats or bools, no type: such a value
// conforms only where Any is declared.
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
