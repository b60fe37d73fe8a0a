#pragma once

namespace torch::jit {
struct Module;
}

namespace Platform::ml {

// The models' fp32 convolutions, computed the same way at every thread
// count. libtorch sends a 1 × 1 convolution to a kernel of its own on one
// thread and to oneDNN on more, and the two round differently; a dynamically
// quantised (int8) layer downstream turns that last bit into a whole 8-bit
// step, and an int8 encoder's transcript changed with the cores it ran on.
// So a 1 × 1 convolution (stride 1, no padding, one group) is a matrix
// product in the runtime's tiles (see TiledProducts), which is also quicker
// on one thread. Every other 1-d or 2-d one runs on oneDNN where oneDNN
// takes its direct or depthwise kernel for the shape, which split only the
// outputs among threads; a shape it would unfold into a matrix product of its
// own, whose sums it splits by the thread count, is unfolded here and
// multiplied in the tiles (see OneDnnConvolutionKernel). Other element
// types, anything that needs gradients, and shapes libtorch refuses run as
// before.
class Convolutions {
public:
    // Routes the module's conv1d and conv2d as above. Runs before the
    // module's first call.
    static void routeConvolutions(torch::jit::Module& module);
};

} // namespace Platform::ml
