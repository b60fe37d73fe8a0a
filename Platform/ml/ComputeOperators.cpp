/*
 * Answers two questions: whether a graph node kind may run, and whether a built-in class may be
 * made. Each is answered by exact membership in a set of names. The node-kind set comes from three
 * lists of names separated by spaces and newlines. Names from kTensors get "aten::" put in front,
 * while the language and quantised lists already carry their namespaces. Both sets are
 * function-local statics, built on the first query and shared by every later call. There is no
 * prefix or pattern matching, so any name not written out in a list is refused.
 */
#include "Platform/ml/ComputeOperators.h"

#include <string>
#include <unordered_set>

namespace Platform::ml {

namespace {

// Node kinds of the language itself, which have no operator behind them or
// one the compiler emits for a construct of the language. Not here:
// prim::Print, prim::fork, prim::Closure, prim::Enter and prim::Exit (with
// statements), prim::id, prim::rpc_*, prim::PythonOp, prim::TimePoint,
// prim::profile and the fusers' groups.
const char* const kLanguage = R"(
prim::Constant prim::If prim::Loop prim::GetAttr prim::SetAttr prim::CallMethod prim::CallFunction prim::CreateObject
prim::ListConstruct prim::ListUnpack prim::TupleConstruct prim::TupleUnpack prim::TupleIndex prim::TupleSlice
prim::DictConstruct prim::DictIndex prim::RaiseException prim::Uninitialized prim::unchecked_cast prim::isinstance
prim::unchecked_unwrap_optional prim::EnumName prim::EnumValue prim::ModuleContainerIndex prim::ConstantChunk
prim::NumToTensor prim::ImplicitTensorToNum prim::StringIndex prim::abs prim::max prim::min prim::dtype prim::device
prim::layout prim::data prim::requires_grad prim::is_cpu prim::is_cuda prim::is_quantized prim::is_sparse
prim::is_sparse_csr prim::is_mkldnn prim::is_meta prim::is_nested prim::is_xpu prim::is_vulkan prim::is_ipu
prim::is_mps prim::is_ort prim::tolist prim::rangelist prim::index prim::name prim::type prim::add_optional
prim::infer_squeeze_size prim::infer_unsqueeze_size
)";

// Operators of "aten", by their names within it. Not here, among others:
// save, from_file, warn, manual_seed, set_grad_enabled, backward, wait, the
// RPC operators, hash, empty and the operators that return memory never
// written (empty_like, new_empty, empty_strided, resize_ ...), set_, and every
// kernel of another device.
const char* const kTensors = R"(
Bool Complex ComplexImplicit Delete Float FloatImplicit Int IntImplicit ScalarImplicit Size __and__ __contains__
__derive_index __getitem__ __iand__ __ilshift__ __interpolate __ior__ __irshift__ __is__ __isnot__ __ixor__
__lshift__ __not__ __or__ __range_length __round_to_zero_floordiv __rshift__ __upsample __upsample_bilinear
__upsample_nearest __xor__ _adaptive_avg_pool2d _adaptive_avg_pool3d _add_relu _add_relu_ _addmm_activation
_aminmax _batch_norm_impl_index _cast_Byte _cast_Char _cast_Double _cast_Float _cast_Half _cast_Int _cast_Long
_cast_Short _cdist_forward _cholesky_solve_helper _choose_qparams_per_tensor _coalesce
_compute_linear_combination _conj _conj_copy _conj_physical _conv_depthwise2d _convert_indices_from_coo_to_csr
_convert_indices_from_csr_to_coo _convolution _convolution_mode _copy_from _copy_from_and_resize _ctc_loss
_cummax_helper _cummin_helper _dimI _dimV _dim_arange _embedding_bag _embedding_bag_forward_only _euclidean_dist
_fake_quantize_learnable_per_channel_affine _fake_quantize_learnable_per_tensor_affine
_fake_quantize_per_tensor_affine_cachemask_tensor_qparams _fft_c2c _fft_c2r _fft_r2c
_flash_scaled_dot_product_attention _fused_dropout _fused_moving_avg_obs_fq_helper
_fused_moving_avg_obs_fq_helper_functional _grid_sampler_2d_cpu_fallback _has_compatible_shallow_copy_type
_has_same_storage_numel _histogramdd_bin_edges _histogramdd_from_bin_cts _histogramdd_from_bin_tensors _indices
_indices_copy _infer_size _is_zerotensor _linalg_check_errors _linalg_det _linalg_eigh _linalg_slogdet
_linalg_solve_ex _linalg_svd _list_to_tensor _local_scalar_dense _log_softmax _logcumsumexp _lu_with_info
_make_per_channel_quantized_tensor _make_per_tensor_quantized_tensor _masked_scale _masked_softmax
_native_decoder_only_multi_head_attention _native_multi_head_attention _ncf_unsqueeze _ncf_view _neg_view
_neg_view_copy _new_zeros_with_same_feature_meta _nnz _pack_padded_sequence _pack_sequence _pad_circular
_pad_enum _pad_packed_sequence _pdist_forward _reshape_from_tensor _rowwise_prune _sample_dirichlet
_saturate_weight_to_fp16 _scaled_dot_product_attention _scaled_dot_product_attention_forward
_scaled_dot_product_attention_math _set_item _shape_as_tensor _size_if_not_equal _slow_conv2d_forward _softmax
_sparse_addmm _sparse_broadcast_to _sparse_broadcast_to_copy _sparse_csr_prod _sparse_csr_sum
_sparse_log_softmax _sparse_mask_helper _sparse_mm _sparse_softmax _sparse_sparse_matmul _sparse_sum _spdiags
_stack _standard_gamma _symeig_helper _tensor_to_list _thnn_fused_gru_cell _thnn_fused_lstm_cell _to_copy
_to_dense _transform_bias_rescale_qkv _transformer_decoder_only_layer_fwd _transformer_encoder_layer_fwd
_trilinear _unique _unique2 _unwrap_optional _upsample_bicubic2d_aa _upsample_bilinear2d_aa
_upsample_nearest_exact1d _upsample_nearest_exact2d _upsample_nearest_exact3d _values _values_copy _weight_norm
_weight_norm_interface abs abs_ absolute absolute_ acos acos_ acosh acosh_ adaptive_avg_pool1d
adaptive_avg_pool2d adaptive_avg_pool3d adaptive_max_pool1d adaptive_max_pool2d adaptive_max_pool3d add add_
addbmm addbmm_ addcdiv addcdiv_ addcmul addcmul_ addmm addmm_ addmv addmv_ addr addr_ adjoint
affine_grid_generator alias alias_copy align_as align_tensors align_to all allclose alpha_dropout alpha_dropout_
amax amin aminmax angle any append arange arccos arccos_ arccosh arccosh_ arcsin arcsin_ arcsinh arcsinh_ arctan
arctan2 arctan2_ arctan_ arctanh arctanh_ argmax argmin argsort argwhere as_strided as_strided_ as_strided_copy
as_strided_scatter as_tensor asin asin_ asinh asinh_ atan atan2 atan2_ atan_ atanh atanh_ atleast_1d atleast_2d
atleast_3d avg_pool1d avg_pool2d avg_pool3d baddbmm baddbmm_ bartlett_window batch_norm batch_norm_elemt
batch_norm_gather_stats batch_norm_gather_stats_with_counts batch_norm_stats batch_norm_update_stats bernoulli
bernoulli_ bilinear bin binary_cross_entropy binary_cross_entropy_with_logits bincount binomial bitwise_and
bitwise_and_ bitwise_left_shift bitwise_left_shift_ bitwise_not bitwise_not_ bitwise_or bitwise_or_
bitwise_right_shift bitwise_right_shift_ bitwise_xor bitwise_xor_ blackman_window block_diag bmm
broadcast_tensors broadcast_to bucketize can_cast capitalize cartesian_prod cat cauchy cauchy_ ccol_indices
ccol_indices_copy cdist ceil ceil_ celu celu_ center chain_matmul chalf channel_shuffle cholesky
cholesky_inverse cholesky_solve choose_qparams_optimized chr chunk clamp clamp_ clamp_max clamp_max_ clamp_min
clamp_min_ clear clip clip_ clone coalesce col2im col_indices col_indices_copy column_stack combinations complex
concat concatenate conj conj_physical conj_physical_ constant_pad_nd contiguous conv1d conv2d conv3d
conv_depthwise3d conv_tbc conv_transpose1d conv_transpose2d conv_transpose3d convolution
convolution_overrideable copy copy_ copy_sparse_to_sparse copy_sparse_to_sparse_ copysign copysign_ corrcoef cos
cos_ cosh cosh_ cosine_embedding_loss cosine_similarity count count_nonzero cov cpu cross cross_entropy_loss
crow_indices crow_indices_copy ctc_loss cummax cummin cumprod cumprod_ cumsum cumsum_ cumulative_trapezoid data
deg2rad deg2rad_ degrees dense_dim dequantize det detach detach_ detach_copy device diag diag_embed diagflat
diagonal diagonal_copy diagonal_scatter dict diff digamma digamma_ dim dist div div_ divide divide_ divmod dot
dropout dropout_ dsplit dstack einsum element_size elu elu_ embedding embedding_bag embedding_renorm
embedding_renorm_ endswith eq eq_ equal erf erf_ erfc erfc_ erfinv erfinv_ exp exp2 exp2_ exp_ expand expand_as
expand_copy expandtabs expm1 expm1_ exponential exponential_ extend eye fabs factorial
fake_quantize_per_channel_affine fake_quantize_per_channel_affine_cachemask fake_quantize_per_tensor_affine
fake_quantize_per_tensor_affine_cachemask fbgemm_linear_fp16_weight fbgemm_linear_fp16_weight_fp32_activation
fbgemm_linear_int8_weight fbgemm_linear_int8_weight_fp32_activation fbgemm_linear_quantize_weight
fbgemm_pack_gemm_matrix_fp16 fbgemm_pack_quantized_matrix feature_alpha_dropout feature_alpha_dropout_
feature_dropout feature_dropout_ fft_fft fft_fft2 fft_fftfreq fft_fftn fft_fftshift fft_hfft fft_hfft2 fft_hfftn
fft_ifft fft_ifft2 fft_ifftn fft_ifftshift fft_ihfft fft_ihfft2 fft_ihfftn fft_irfft fft_irfft2 fft_irfftn
fft_rfft fft_rfft2 fft_rfftfreq fft_rfftn fill fill_ fill_diagonal_ find fix fix_ flatten flatten_dense_tensors
flip fliplr flipud float_power float_power_ floor floor_ floor_divide floor_divide_ floordiv fmax fmin fmod
fmod_ format frac frac_ fractional_max_pool2d fractional_max_pool3d frexp frobenius_norm full full_like
fused_moving_avg_obs_fake_quant gamma gather gcd gcd_ ge ge_ gelu gelu_ geometric geometric_ geqrf ger get
get_device glu gradient greater greater_ greater_equal greater_equal_ grid_sampler grid_sampler_2d
grid_sampler_3d group_norm gru gru_cell gt gt_ hamming_window hann_window hardshrink hardsigmoid hardsigmoid_
hardswish hardswish_ hardtanh hardtanh_ has_torch_function heaviside heaviside_ hex hinge_embedding_loss histc
histogram histogramdd hsplit hspmm hstack huber_loss hypot hypot_ i0 i0_ igamma igamma_ igammac igammac_ im2col
imag index index_add index_add_ index_copy index_copy_ index_fill index_fill_ index_put index_put_ index_reduce
index_reduce_ index_select indices indices_copy inner insert instance_norm int_repr inverse
is_autocast_cpu_enabled is_autocast_enabled is_coalesced is_complex is_conj is_contiguous is_floating_point
is_grad_enabled is_inference is_leaf is_neg is_non_overlapping_and_dense is_nonzero is_same_size is_scripting
is_set_to is_signed is_strides_like_format isalnum isalpha isclose isdecimal isdigit isfinite isidentifier isin
isinf islower isnan isneginf isnumeric isposinf isprintable isreal isspace istft istitle isupper item items join
kaiser_window keys kl_div kron kthvalue l1_loss layer_norm lcm lcm_ ldexp ldexp_ le le_ leaky_relu leaky_relu_
len lerp lerp_ less less_ less_equal less_equal_ lgamma lgamma_ lift lift_fresh lift_fresh_copy linalg_cholesky
linalg_cholesky_ex linalg_cond linalg_cross linalg_det linalg_diagonal linalg_eig linalg_eigh linalg_eigvals
linalg_eigvalsh linalg_householder_product linalg_inv linalg_inv_ex linalg_ldl_factor linalg_ldl_factor_ex
linalg_ldl_solve linalg_lstsq linalg_lu linalg_lu_factor linalg_lu_factor_ex linalg_lu_solve linalg_matmul
linalg_matrix_exp linalg_matrix_norm linalg_matrix_power linalg_matrix_rank linalg_multi_dot linalg_norm
linalg_pinv linalg_qr linalg_slogdet linalg_solve linalg_solve_ex linalg_solve_triangular linalg_svd
linalg_svdvals linalg_tensorinv linalg_tensorsolve linalg_vander linalg_vecdot linalg_vector_norm linear
linspace list ljust log log10 log10_ log1p log1p_ log2 log2_ log_ log_normal log_normal_ log_sigmoid
log_sigmoid_forward log_softmax logaddexp logaddexp2 logcumsumexp logdet logical_and logical_and_ logical_not
logical_not_ logical_or logical_or_ logical_xor logical_xor_ logit logit_ logspace logsumexp lower lstm
lstm_cell lstrip lt lt_ lu_solve lu_unpack mH mT margin_ranking_loss masked_fill masked_fill_ masked_scatter
masked_scatter_ masked_select mathremainder matmul matrix_H matrix_exp matrix_power max max_pool1d
max_pool1d_with_indices max_pool2d max_pool2d_with_indices max_pool3d max_pool3d_with_indices max_unpool2d
max_unpool3d maximum mean median meshgrid min minimum mish mish_ mm mode modf moveaxis movedim mse_loss msort
mul mul_ multi_margin_loss multilabel_margin_loss multilabel_margin_loss_forward multinomial multiply multiply_
mv mvlgamma mvlgamma_ nan_to_num nan_to_num_ nanmean nanmedian nanquantile nansum narrow narrow_copy
native_batch_norm native_channel_shuffle native_dropout native_group_norm native_layer_norm native_norm ne ne_
neg neg_ negative negative_ nested_to_padded_tensor new_full new_ones new_zeros nextafter nextafter_ nll_loss
nll_loss2d nll_loss2d_forward nll_loss_forward nll_loss_nd nonzero nonzero_numpy norm norm_except_dim normal
normal_ normal_functional not_equal not_equal_ nuclear_norm numel numpy_T oct one_hot ones ones_like ord orgqr
ormqr outer output_nr pad pad_sequence pairwise_distance partition pdist percentFormat permute permute_copy
pinverse pixel_shuffle pixel_unshuffle poisson poisson_nll_loss polar polygamma polygamma_ pop popitem positive
pow pow_ prelu prod promote_types put put_ q_per_channel_axis q_per_channel_scales q_per_channel_zero_points
q_scale q_zero_point qr qscheme quantile quantize_per_channel quantize_per_tensor quantize_per_tensor_dynamic
quantized_batch_norm quantized_gru quantized_gru_cell quantized_lstm quantized_lstm_cell quantized_max_pool1d
quantized_max_pool2d quantized_rnn_relu_cell quantized_rnn_tanh_cell rad2deg rad2deg_ radians rand rand_like
randint randint_like randn randn_like random random_ randperm range ravel real reciprocal reciprocal_
refine_names reflection_pad1d reflection_pad2d reflection_pad3d relu relu6 relu6_ relu_ remainder remainder_
remove rename rename_ renorm renorm_ repeat repeat_interleave replace replication_pad1d replication_pad2d
replication_pad3d reshape reshape_as resize_as_sparse resize_as_sparse_ resolve_conj resolve_neg result_type
reverse rfind rindex rjust rnn_relu rnn_relu_cell rnn_tanh rnn_tanh_cell roll rot90 round round_ row_indices
row_indices_copy row_stack rpartition rrelu rrelu_ rrelu_with_noise rrelu_with_noise_ rsplit rsqrt rsqrt_ rstrip
rsub scalar_tensor scatter scatter_ scatter_add scatter_add_ scatter_reduce scatter_reduce_ searchsorted
segment_reduce select select_copy select_scatter selu selu_ setdefault sgn sgn_ sigmoid sigmoid_ sign sign_
signbit silu silu_ sin sin_ sinc sinc_ sinh sinh_ size slice slice_copy slice_scatter slogdet slow_conv3d
slow_conv3d_forward slow_conv_dilated2d slow_conv_dilated3d slow_conv_transpose2d slow_conv_transpose3d smm
smooth_l1_loss soft_margin_loss softmax softplus softshrink sort sorted sparse_bsc_tensor sparse_bsr_tensor
sparse_compressed_tensor sparse_coo_tensor sparse_csc_tensor sparse_csr_tensor sparse_dim sparse_mask
sparse_resize sparse_resize_ sparse_resize_and_clear sparse_resize_and_clear_ sparse_sampled_addmm
special_airy_ai special_bessel_j0 special_bessel_j1 special_bessel_y0 special_bessel_y1
special_chebyshev_polynomial_t special_chebyshev_polynomial_u special_chebyshev_polynomial_v
special_chebyshev_polynomial_w special_digamma special_entr special_erf special_erfc special_erfcx
special_erfinv special_exp2 special_expit special_expm1 special_gammainc special_gammaincc special_gammaln
special_hermite_polynomial_h special_hermite_polynomial_he special_i0 special_i0e special_i1 special_i1e
special_laguerre_polynomial_l special_legendre_polynomial_p special_log1p special_log_ndtr special_log_softmax
special_logit special_logsumexp special_modified_bessel_i0 special_modified_bessel_i1 special_modified_bessel_k0
special_modified_bessel_k1 special_multigammaln special_ndtr special_ndtri special_polygamma special_psi
special_round special_scaled_modified_bessel_k0 special_scaled_modified_bessel_k1
special_shifted_chebyshev_polynomial_t special_shifted_chebyshev_polynomial_u
special_shifted_chebyshev_polynomial_v special_shifted_chebyshev_polynomial_w special_sinc special_softmax
special_spherical_bessel_j0 special_xlog1py special_xlogy special_zeta split split_copy split_with_sizes
split_with_sizes_copy splitlines sqrt sqrt_ square square_ squeeze squeeze_ squeeze_copy sspaddmm stack
startswith std std_mean stft storage_offset str stride strip sub sub_ subtract subtract_ sum sum_to_size svd
swapaxes swapaxes_ swapcase swapdims swapdims_ sym_numel sym_size sym_storage_offset sym_stride symeig t t_
t_copy take take_along_dim tan tan_ tanh tanh_ tensor tensor_split tensordot thnn_conv2d threshold threshold_
tile title to to_dense to_padded_tensor to_sparse to_sparse_bsc to_sparse_bsr to_sparse_csc to_sparse_csr topk
trace transpose transpose_ transpose_copy trapezoid trapz triangular_solve tril tril_ tril_indices
triplet_margin_loss triu triu_ triu_indices true_divide true_divide_ trunc trunc_ type_as unbind unbind_copy
unflatten unflatten_dense_tensors unfold unfold_copy uniform uniform_ unique_consecutive unique_dim
unique_dim_consecutive unsafe_chunk unsafe_split unsafe_split_with_sizes unsqueeze unsqueeze_ unsqueeze_copy
update upper upsample_bicubic2d upsample_bilinear2d upsample_linear1d upsample_nearest1d upsample_nearest2d
upsample_nearest3d upsample_trilinear3d values values_copy vander var var_mean vdot view view_as view_as_complex
view_as_complex_copy view_as_real view_as_real_copy view_copy vsplit vstack where xlogy xlogy_ zero zero_ zeros
zeros_like zfill
)";

// Each entry already names its namespace, either "quantized::" or "_quantized::", so addWords adds
// it with no prefix. A name listed under one namespace does not admit the same name under the
// other.
const char* const kQuantized = R"(
_quantized::add _quantized::conv2d _quantized::conv2d_prepack _quantized::conv2d_relu _quantized::conv3d
_quantized::conv3d_prepack _quantized::conv3d_relu _quantized::conv_transpose1d
_quantized::conv_transpose1d_prepack _quantized::conv_transpose2d _quantized::conv_transpose2d_prepack
_quantized::conv_transpose3d_prepack _quantized::linear _quantized::linear_dynamic _quantized::linear_prepack
_quantized::linear_prepack_fp16 _quantized::linear_prepack_fp16_legacy _quantized::linear_prepack_legacy
quantized::add quantized::add_out quantized::add_relu quantized::add_relu_out quantized::add_scalar
quantized::add_scalar_out quantized::add_scalar_relu quantized::add_scalar_relu_out quantized::batch_norm
quantized::batch_norm1d quantized::batch_norm1d_relu quantized::batch_norm2d quantized::batch_norm2d_relu
quantized::batch_norm3d quantized::batch_norm3d_relu quantized::batch_norm_relu quantized::cat
quantized::cat_out quantized::cat_relu quantized::cat_relu_out quantized::celu quantized::clamp
quantized::conv1d quantized::conv1d_dynamic quantized::conv1d_prepack quantized::conv1d_relu
quantized::conv1d_unpack quantized::conv2d quantized::conv2d_dilation quantized::conv2d_dynamic
quantized::conv2d_groups quantized::conv2d_output_padding quantized::conv2d_padding quantized::conv2d_prepack
quantized::conv2d_relu quantized::conv2d_stride quantized::conv2d_transpose quantized::conv2d_unpack
quantized::conv2d_unpack_sizes quantized::conv3d quantized::conv3d_dilation quantized::conv3d_dynamic
quantized::conv3d_groups quantized::conv3d_output_padding quantized::conv3d_padding quantized::conv3d_prepack
quantized::conv3d_relu quantized::conv3d_stride quantized::conv3d_transpose quantized::conv3d_unpack
quantized::conv_prepack quantized::conv_transpose1d quantized::conv_transpose1d_dynamic
quantized::conv_transpose1d_prepack quantized::conv_transpose1d_unpack quantized::conv_transpose2d
quantized::conv_transpose2d_dilation quantized::conv_transpose2d_dynamic quantized::conv_transpose2d_groups
quantized::conv_transpose2d_output_padding quantized::conv_transpose2d_padding
quantized::conv_transpose2d_prepack quantized::conv_transpose2d_stride quantized::conv_transpose2d_transpose
quantized::conv_transpose2d_unpack quantized::conv_transpose3d quantized::conv_transpose3d_dilation
quantized::conv_transpose3d_dynamic quantized::conv_transpose3d_groups
quantized::conv_transpose3d_output_padding quantized::conv_transpose3d_padding
quantized::conv_transpose3d_prepack quantized::conv_transpose3d_stride quantized::conv_transpose3d_transpose
quantized::conv_transpose3d_unpack quantized::conv_unpack quantized::dropout quantized::elu
quantized::embedding_4bit quantized::embedding_bag_2bit_prepack quantized::embedding_bag_2bit_rowwise_offsets
quantized::embedding_bag_2bit_unpack quantized::embedding_bag_4bit quantized::embedding_bag_4bit_prepack
quantized::embedding_bag_4bit_rowwise_offsets quantized::embedding_bag_4bit_unpack quantized::embedding_bag_byte
quantized::embedding_bag_byte_prepack quantized::embedding_bag_byte_rowwise_offsets
quantized::embedding_bag_byte_unpack quantized::embedding_bag_prepack quantized::embedding_bag_unpack
quantized::embedding_byte quantized::group_norm quantized::hardswish quantized::instance_norm
quantized::layer_norm quantized::leaky_relu quantized::linear quantized::linear_dynamic
quantized::linear_dynamic_fp16 quantized::linear_prepack quantized::linear_prepack_fp16
quantized::linear_prepack_fp16_legacy quantized::linear_prepack_legacy quantized::linear_relu
quantized::linear_relu_dynamic quantized::linear_relu_dynamic_fp16 quantized::linear_unpack
quantized::linear_unpack_fp16 quantized::make_quantized_cell_params
quantized::make_quantized_cell_params_dynamic quantized::make_quantized_cell_params_fp16 quantized::matmul
quantized::max_pool1d quantized::max_pool2d quantized::mul quantized::mul_out quantized::mul_relu
quantized::mul_relu_out quantized::mul_scalar quantized::mul_scalar_out quantized::mul_scalar_relu
quantized::mul_scalar_relu_out quantized::prelu quantized::quantized_gru_cell_dynamic
quantized::quantized_lstm_cell_dynamic quantized::quantized_rnn_relu_cell_dynamic
quantized::quantized_rnn_tanh_cell_dynamic quantized::relu6 quantized::sigmoid quantized::softmax
quantized::threshold
)";

// The built-in classes quantised weights are packed into, and their cells'
// parameters.
const char* const kBuiltInClasses = R"(
__torch__.torch.classes.quantized.LinearPackedParamsBase __torch__.torch.classes.quantized.Conv2dPackedParamsBase
__torch__.torch.classes.quantized.Conv3dPackedParamsBase __torch__.torch.classes.quantized.EmbeddingPackedParamsBase
__torch__.torch.classes.rnn.CellParamsBase
)";

// Splits `text` on spaces and newlines and inserts each word into `words`, with `prefix` in front.
// For example, text "\nabs add_\n" with prefix "aten::" gives "aten::abs" from bytes 1 to 4 and
// "aten::add_" from bytes 5 to 9. Past byte 9 only the newline remains, so the loop stops. Empty
// or blank text inserts nothing, and a word already present leaves the set unchanged. Tabs are not
// separators, so a tab would become part of a word.
void addWords(std::unordered_set<std::string>& words, const char* text, const std::string& prefix = "")
{
    // A view over the literal, so the list's text is not copied before it is split.
    const std::string_view all(text);
    // `at` is either the first byte of a word or npos. Starting from the first non-separator skips
    // the newline that each raw string opens with.
    for (std::size_t at = all.find_first_not_of(" \n"); at != std::string_view::npos;) {
        // find_first_of returns npos when the last word runs to the end of the text with nothing
        // after it. min turns that into the text's size, so the word still ends in range.
        const std::size_t end = std::min(all.find_first_of(" \n", at), all.size());
        // The stored key is prefix plus word. For kTensors' "max" that is "aten::max", which stays
        // distinct from kLanguage's "prim::max".
        words.insert(prefix + std::string(all.substr(at, end - at)));
        // Jumping to the next non-separator skips a run of spaces or newlines at once, so no empty
        // word is inserted. npos here ends the loop.
        at = all.find_first_not_of(" \n", end);
    }
}

// The set of node kinds that `allows` accepts. The lambda fills it the first time this is called.
// A function-local static is initialized once even if several threads arrive first at the same
// time, and it then lasts for the rest of the program.
const std::unordered_set<std::string>& operators()
{
    // The immediately invoked lambda lets the set be const while still being filled in steps from
    // the three lists.
    static const std::unordered_set<std::string> names = [] {
        std::unordered_set<std::string> words;
        // kLanguage entries are already written as "prim::..." and go in unchanged.
        addWords(words, kLanguage);
        // kTensors holds bare names, so each gets "aten::" here. "add" becomes "aten::add", the
        // qualified kind a node reports for that operator.
        addWords(words, kTensors, "aten::");
        // Quantised entries keep their own namespace, so both "quantized::add" and
        // "_quantized::add" are separate keys.
        addWords(words, kQuantized);
        // The filled set becomes the static's value. Later calls skip the lambda entirely.
        return words;
    }();
    // Callers get a const reference, so they read the one shared set and no copy is made per call.
    return names;
}

} // namespace

// A graph node's kind carries the operator's qualified name without its overload name, so one
// entry such as "aten::add" admits every overload of that operator.
bool ComputeOperators::allows(std::string_view name)
{
    // The set's keys are std::string, so the view is copied into a string for the lookup. count is
    // 0 or 1, since keys are unique.
    return operators().count(std::string(name)) != 0;
}

// Uses its own static set, separate from operators(), so a class name never passes as a node kind
// or the reverse. CompiledCodeCheck only asks this about names that start with builtInClassPrefix.
bool ComputeOperators::allowsBuiltInClass(std::string_view name)
{
    // Built once, on the first call, in the same way as operators().
    static const std::unordered_set<std::string> classes = [] {
        std::unordered_set<std::string> words;
        // These entries are full qualified names that already begin with builtInClassPrefix, so no
        // prefix is added.
        addWords(words, kBuiltInClasses);
        return words;
    }();
    // Exact match only: a name that merely starts with a listed class name, or differs in case, is
    // refused.
    return classes.count(std::string(name)) != 0;
}

} // namespace Platform::ml
