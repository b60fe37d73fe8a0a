#pragma once

#include <cstdint>

namespace at {
class Tensor;
}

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
// to share, other element types, other broadcasting and anything that needs
// gradients run as before.
//
// A product's tiles are the same at every thread count: the matrix library
// rounds a column differently in a call of another width, and a dynamically
// quantised (int8) layer downstream turns that last bit into a whole 8-bit
// step, so an int8 set's transcript would change with the cores.
class TiledProducts {
public:
    // Routes every linear layer and matrix product of the module's code
    // through the tiles. Runs before the module's first call: graphs are
    // fixed once they have run.
    static void routeProducts(torch::jit::Module& module);

    // input · weightᵀ + bias (bias may be undefined) in tiles: a linear
    // layer as the routed graphs compute it.
    static at::Tensor linear(const at::Tensor& input, const at::Tensor& weight, const at::Tensor& bias);

    // left · right in tiles: a matrix product as the routed graphs compute it.
    static at::Tensor matmul(const at::Tensor& left, const at::Tensor& right);

    // The columns of each tile (the last may be narrower) for `batches`
    // products of `rows` × `depth` by `depth` × `columns`: all of them when
    // one is too small to share, else at most 16 tiles in all (two for each
    // of eight threads), each a multiple of 16 columns and no narrower than
    // 64 where the product allows. The thread count plays no part.
    static std::int64_t tileColumns(std::int64_t batches, std::int64_t rows, std::int64_t columns, std::int64_t depth);
};

} // namespace Platform::ml
