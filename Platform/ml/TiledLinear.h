#pragma once

#include <cstdint>

namespace torch::jit {
struct Module;
}

namespace Platform::ml {

// The models' fp32 linear layers, run as tiles of output columns on the
// runtime's TilePool instead of one multi-threaded matrix product. They are
// most of a transducer encoder's time, and a desktop's other programs take
// cores away from a matrix product mid-way: split statically, the product
// waits for its slowest thread; in tiles, the threads that run take the rest.
// Products too small to share, other element types and anything that needs
// gradients run as before.
class TiledLinear {
public:
    // Routes every linear layer of the module's code through the tiles. Runs
    // before the module's first call: graphs are fixed once they have run.
    static void routeLinearLayers(torch::jit::Module& module);

    // The columns of each tile (the last may be narrower) for a product of
    // `rows` × `depth` by `depth` × `columns` shared by `threads`: all of
    // them when it is too small to share, else two tiles a thread, each a
    // multiple of 16 columns and no narrower than 64 where the product allows.
    static std::int64_t tileColumns(std::int64_t rows, std::int64_t columns, std::int64_t depth, int threads);
};

} // namespace Platform::ml
