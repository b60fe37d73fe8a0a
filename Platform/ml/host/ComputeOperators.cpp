#include "Platform/ml/host/ComputeOperators.h"

#include <string>
#include <unordered_set>

namespace Platform::ml {

namespace {

// The operators the code of the project's own models uses, and no other: the
// models scripts/convert-models writes, those the writers of bench/ and
// Platform/ml/testing/tools/ write, and those the C++ tests and benchmarks
// build. Platform/ml/testing/tools/list-model-operators.py prints what the
// first two use, and a test fails when one of those is missing here; a C++
// test's model that uses one fails to load. An operator is added only once it
// has been read as one that computes on its values alone. Only the C++ tests'
// and benchmarks' models use aten's bmm, convolution, dequantize, dot, equal,
// exp2, full_like, isnan, log2, max_pool1d, sigmoid_, sinc, std, triu and unfold.

// Node kinds of the language: control flow, constants, attributes, calls,
// objects, containers, raising an error, refining a type, enums, and the
// built-in functions and tensor properties the models use. CreateObject,
// isinstance, EnumName, EnumValue and ModuleContainerIndex no model uses yet:
// the compiler emits them for making an object of a class, refining a union,
// an enum's name and value, and indexing a module container by a variable.
const char* const kLanguage = R"(
prim::Constant prim::If prim::Loop prim::GetAttr prim::SetAttr prim::CallMethod prim::CallFunction prim::CreateObject
prim::ListConstruct prim::ListUnpack prim::TupleConstruct prim::TupleUnpack prim::TupleIndex prim::DictConstruct
prim::RaiseException prim::Uninitialized prim::unchecked_cast prim::isinstance prim::EnumName prim::EnumValue
prim::ModuleContainerIndex prim::abs prim::max prim::min prim::dtype prim::device prim::tolist
)";

// Operators of "aten", by their names within it. The upsampling and adaptive
// pooling kernels are there because torch.nn.functional.interpolate is compiled
// into an archive whole, every mode's branch with it.
const char* const kTensors = R"(
Bool Float Int __and__ __contains__ __derive_index __getitem__ __is__ __isnot__ __not__ __range_length _set_item
_upsample_bicubic2d_aa _upsample_bilinear2d_aa _upsample_nearest_exact1d _upsample_nearest_exact2d
_upsample_nearest_exact3d abs adaptive_avg_pool1d adaptive_avg_pool2d adaptive_avg_pool3d add add_ amax amin angle
append arange argmax argmin atan batch_norm bitwise_not bmm cat ceil chunk clamp clone contiguous conv1d conv2d conv3d
conv_transpose1d conv_transpose2d conv_transpose3d convolution copy_ cos cumsum dequantize dim div dot einsum embedding
eq equal erf exp exp2 expand fill_ flip floor floordiv fmod format frac full full_like gather ge gelu glu gt imag index
index_add_ index_put_ index_select insert instance_norm is_floating_point isnan istft item layer_norm le leaky_relu
leaky_relu_ len linear list log log1p log2 log_softmax logical_and logical_not logical_or logical_xor lstm lt
masked_fill matmul max_pool1d maximum mean minimum mul narrow ne neg nonzero numel ones ones_like pad permute polar pow
prod quantized_lstm rand randn real reciprocal relu relu_ remainder repeat repeat_interleave reshape round rsqrt scatter
scatter_add select sigmoid sigmoid_ sign silu silu_ sin sinc size slice softmax sort sorted split sqrt squeeze stack std
stft sub sum t tan tanh tensor to transpose triu unfold unsqueeze upsample_bicubic2d upsample_bilinear2d
upsample_linear1d upsample_nearest1d upsample_nearest2d upsample_nearest3d upsample_trilinear3d view where zeros
zeros_like
)";

// The dynamically quantised linear layers of the int8 models: their products,
// and the packing and unpacking of their weights that their modules' code
// holds (the fp16 variants in a branch for fp16 weights).
const char* const kQuantized = R"(
quantized::linear_dynamic quantized::linear_dynamic_fp16 quantized::linear_prepack quantized::linear_prepack_fp16
quantized::linear_unpack quantized::linear_unpack_fp16
)";

// The built-in classes the int8 models' weights are packed into: a linear
// layer's, and a quantised LSTM cell's parameters.
const char* const kBuiltInClasses = R"(
__torch__.torch.classes.quantized.LinearPackedParamsBase __torch__.torch.classes.rnn.CellParamsBase
)";

void addWords(std::unordered_set<std::string>& words, const char* text, const std::string& prefix = "")
{
    const std::string_view all(text);
    for (std::size_t at = all.find_first_not_of(" \n"); at != std::string_view::npos;) {
        const std::size_t end = std::min(all.find_first_of(" \n", at), all.size());
        words.insert(prefix + std::string(all.substr(at, end - at)));
        at = all.find_first_not_of(" \n", end);
    }
}

const std::unordered_set<std::string>& operators()
{
    static const std::unordered_set<std::string> names = [] {
        std::unordered_set<std::string> words;
        addWords(words, kLanguage);
        addWords(words, kTensors, "aten::");
        addWords(words, kQuantized);
        return words;
    }();
    return names;
}

} // namespace

bool ComputeOperators::allows(std::string_view name)
{
    return operators().count(std::string(name)) != 0;
}

bool ComputeOperators::allowsBuiltInClass(std::string_view name)
{
    static const std::unordered_set<std::string> classes = [] {
        std::unordered_set<std::string> words;
        addWords(words, kBuiltInClasses);
        return words;
    }();
    return classes.count(std::string(name)) != 0;
}

} // namespace Platform::ml
