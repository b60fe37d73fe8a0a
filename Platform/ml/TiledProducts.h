#pragma once

#include <cstdint>

namespace torch::jit {
struct Module;
}

namespace Platform::ml {

// The models' fp32 matrix products (linear layers, and batched products of
// matrices such as attention's), run as tiles on the runtime's TilePool
// instead of as one multi-threaded product. They are most of a transducer
// encoder's time, and a desktop's other programs take cores away from a
// product mid-way: split in fixed shares, the product waits for its slowest
// thread; in tiles, the threads that run take the rest. Products too small
// to share, other element types, broadcasting and anything that needs
// gradients run as before.
class TiledProducts {
public:
    // Routes every linear layer and matrix product of the module's code
    // through the tiles. Runs before the module's first call: graphs are
    // fixed once they have run.
    static void routeProducts(torch::jit::Module& module);

    // The columns of each tile (the last may be narrower) for a product of
    // `rows` × `depth` by `depth` × `columns` shared by `threads`: all of
    // them when it is too small to share, else two tiles a thread, each a
    // multiple of 16 columns and no narrower than 64 where the product allows.
    static std::int64_t tileColumns(std::int64_t rows, std::int64_t columns, std::int64_t depth, int threads);
};

} // namespace Platform::ml
