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
// has been read as one that computes on its values alone. That test also
// fails on a name here that none of the first two uses, unless it is in one
// of the two blocks it names as used by neither (kLanguageNotYetUsed,
// kTensorsOfCppModels), so the list cannot widen unseen.

// Node kinds of the language: control flow, constants, attributes, calls,
// containers, raising an error, refining a type, and the built-in functions
// and tensor properties the models use.
const char* const kLanguage = R"(
prim::Constant prim::If prim::Loop prim::GetAttr prim::SetAttr prim::CallMethod prim::CallFunction prim::ListConstruct
prim::ListUnpack prim::TupleConstruct prim::TupleUnpack prim::TupleIndex prim::DictConstruct prim::RaiseException
prim::Uninitialized prim::unchecked_cast prim::max prim::min prim::dtype prim::device prim::tolist
)";

// Node kinds no model uses yet: the compiler emits them for making an object
// of a class, refining a union, an enum's name and value, and indexing a
// module container by a variable.
const char* const kLanguageNotYetUsed = R"(
prim::CreateObject prim::isinstance prim::EnumName prim::EnumValue prim::ModuleContainerIndex
)";

// Operators of "aten", by their names within it. The upsampling and adaptive
// pooling kernels are there because torch.nn.functional.interpolate is compiled
// into an archive whole, every mode's branch with it.
const char* const kTensors = R"(
Bool Float Int __and__ __contains__ __derive_index __getitem__ __is__ __isnot__ __not__ __range_length _set_item
_upsample_bicubic2d_aa _upsample_bilinear2d_aa _upsample_nearest_exact1d _upsample_nearest_exact2d
_upsample_nearest_exact3d abs adaptive_avg_pool1d adaptive_avg_pool2d adaptive_avg_pool3d add add_ amax amin angle
append arange argmax argmin atan batch_norm bitwise_not cat ceil chunk clamp clone contiguous conv1d conv2d conv3d
conv_transpose1d conv_transpose2d conv_transpose3d copy_ cos cumsum dim div einsum embedding eq erf exp expand fill_
flip floor floordiv fmod format frac full gather ge gelu glu gt imag index index_add_ index_put_ index_select insert
instance_norm is_floating_point istft item layer_norm le leaky_relu leaky_relu_ len linear list log log1p log_softmax
logical_and logical_not logical_or logical_xor lstm lt masked_fill matmul maximum mean minimum mul narrow ne neg nonzero
numel ones ones_like pad permute polar pow prod quantized_lstm rand randn real reciprocal relu relu_ remainder repeat
repeat_interleave reshape round rsqrt scatter scatter_add select sigmoid sign silu silu_ sin size slice softmax sort
sorted split sqrt squeeze stack stft sub sum t tan tanh tensor to transpose unsqueeze upsample_bicubic2d
upsample_bilinear2d upsample_linear1d upsample_nearest1d upsample_nearest2d upsample_nearest3d upsample_trilinear3d view
where zeros zeros_like
)";

// Operators of "aten" that only the C++ tests' and benchmarks' models use.
const char* const kTensorsOfCppModels = R"(
bmm convolution dequantize dot equal exp2 full_like isnan log2 max_pool1d sigmoid_ sinc std triu unfold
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
        addWords(words, kLanguageNotYetUsed);
        addWords(words, kTensors, "aten::");
        addWords(words, kTensorsOfCppModels, "aten::");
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
