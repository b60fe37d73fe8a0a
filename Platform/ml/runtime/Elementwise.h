#pragma once

namespace torch::jit {
struct Module;
}

namespace Platform::ml {

// The models' fp32 sigmoids, exponentials and other transcendental functions
// of one tensor, computed the same way at every thread count. libtorch splits
// an element-wise operator into one slice per thread; each slice runs the
// vector kernel and leaves its last few elements, which do not fill a vector,
// to the scalar function, which rounds differently. So which elements are
// rounded which way changed with the cores, and a dynamically quantised
// (int8) layer downstream turned that last bit into a whole 8-bit step.
// Here the slices are a fixed number of elements that fills whole vectors,
// and the threads share the slices. Other element types, tensors that are
// not contiguous or that need gradients, and tensors too small to share run
// as before.
class Elementwise {
public:
    // Routes the module's sigmoid, silu, tanh, exp, log, sin, cos, rsqrt and
    // erf (and the in-place forms of the first four) as above. Runs before the
    // module's first call.
    static void routeElementwise(torch::jit::Module& module);
};

} // namespace Platform::ml
