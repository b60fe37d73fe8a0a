"""TorchScript helpers that translated graphs call where an ONNX operator's
meaning differs from the nearest torch call. Each is compiled into the saved
module, so model.pt needs nothing from this file at run time."""
from typing import List, Optional, Tuple

import torch
import torch.nn.functional as F
from torch import Tensor


def ints(x: Tensor) -> List[int]:
    r: List[int] = x.reshape(-1).to(torch.int64).tolist()
    return r


def floats(x: Tensor) -> List[float]:
    r: List[float] = x.reshape(-1).to(torch.float64).tolist()
    return r


def axis_of(axis: int, rank: int) -> int:
    return axis + rank if axis < 0 else axis


def axes_of(axes: List[int], rank: int) -> List[int]:
    return [axis_of(a, rank) for a in axes]


def wrap_indices(indices: Tensor, size: int) -> Tensor:
    indices = indices.to(torch.int64)
    return torch.where(indices < 0, indices + size, indices)


def div(a: Tensor, b: Tensor) -> Tensor:
    if a.is_floating_point():
        return a / b
    return torch.div(a, b, rounding_mode="trunc")


def pow(a: Tensor, b: Tensor) -> Tensor:
    return torch.pow(a, b).to(a.dtype)


def mod(a: Tensor, b: Tensor, fmod: int) -> Tensor:
    if fmod == 1 or a.is_floating_point():
        return torch.fmod(a, b)
    return torch.remainder(a, b)


def fold(xs: List[Tensor], kind: str) -> Tensor:
    """Max, Min or Sum over any number of broadcast inputs."""
    r = xs[0]
    for x in xs[1:]:
        if kind == "Max":
            r = torch.maximum(r, x)
        elif kind == "Min":
            r = torch.minimum(r, x)
        else:
            r = r + x
    return r


def clip(x: Tensor, low: Optional[Tensor], high: Optional[Tensor]) -> Tensor:
    if low is not None:
        x = torch.maximum(x, low.to(x.dtype))
    if high is not None:
        x = torch.minimum(x, high.to(x.dtype))
    return x


def shape_of(x: Tensor, start: int, end: Optional[int]) -> Tensor:
    dims: List[int] = list(x.shape)
    rank = len(dims)
    s = min(max(axis_of(start, rank), 0), rank)
    e = rank if end is None else min(max(axis_of(end, rank), 0), rank)
    return torch.tensor(dims[s:e], dtype=torch.int64)


def gather(x: Tensor, indices: Tensor, axis: int) -> Tensor:
    axis = axis_of(axis, x.dim())
    flat = wrap_indices(indices, x.shape[axis]).reshape(-1)
    picked = torch.index_select(x, axis, flat)
    shape: List[int] = list(x.shape[:axis]) + list(indices.shape) + list(x.shape[axis + 1:])
    return picked.reshape(shape)


def gather_elements(x: Tensor, indices: Tensor, axis: int) -> Tensor:
    axis = axis_of(axis, x.dim())
    return torch.gather(x, axis, wrap_indices(indices, x.shape[axis]))


def unsqueeze(x: Tensor, axes: List[int]) -> Tensor:
    rank = x.dim() + len(axes)
    for a in sorted(axes_of(axes, rank)):
        x = x.unsqueeze(a)
    return x


def squeeze(x: Tensor, axes: Optional[List[int]]) -> Tensor:
    if axes is None:
        return x.squeeze()
    dims = sorted(axes_of(axes, x.dim()))
    for a in dims[::-1]:
        x = x.squeeze(a)
    return x


def reshape(x: Tensor, shape: List[int], allowzero: int) -> Tensor:
    target: List[int] = []
    for i, d in enumerate(shape):
        target.append(x.shape[i] if d == 0 and allowzero == 0 else d)
    return x.reshape(target)


def flatten(x: Tensor, axis: int) -> Tensor:
    axis = axis_of(axis, x.dim())
    outer = 1
    for d in x.shape[:axis]:
        outer *= d
    inner = 1
    for d in x.shape[axis:]:
        inner *= d
    return x.reshape([outer, inner])


def broadcast_shape(a: List[int], b: List[int]) -> List[int]:
    rank = max(len(a), len(b))
    a = [1] * (rank - len(a)) + a
    b = [1] * (rank - len(b)) + b
    return [a[i] if b[i] == 1 else b[i] for i in range(rank)]


def expand(x: Tensor, shape: List[int]) -> Tensor:
    return x.expand(broadcast_shape(list(x.shape), shape))


def slice_indices(size: int, start: int, end: int, step: int) -> Tensor:
    if start < 0:
        start += size
    if end < 0:
        end += size
    if step > 0:
        start = min(max(start, 0), size)
        end = min(max(end, 0), size)
    else:
        start = min(max(start, -1), size - 1)
        end = min(max(end, -1), size - 1)
    return torch.arange(start, end, step, dtype=torch.int64)


def slice(x: Tensor, starts: List[int], ends: List[int], axes: Optional[List[int]],
          steps: Optional[List[int]]) -> Tensor:
    for i in range(len(starts)):
        axis = i if axes is None else axis_of(axes[i], x.dim())
        step = 1 if steps is None else steps[i]
        size = x.shape[axis]
        if step == 1:
            s = starts[i] + size if starts[i] < 0 else starts[i]
            e = ends[i] + size if ends[i] < 0 else ends[i]
            s = min(max(s, 0), size)
            e = min(max(e, s), size)
            x = x.narrow(axis, s, e - s)
        else:
            x = torch.index_select(x, axis, slice_indices(size, starts[i], ends[i], step))
    return x


def split_sizes(size: int, split: Optional[List[int]], parts: int) -> List[int]:
    if split is not None:
        return split
    each = (size + parts - 1) // parts
    sizes: List[int] = []
    left = size
    for _ in range(parts):
        sizes.append(min(each, left))
        left -= min(each, left)
    return sizes


def split(x: Tensor, axis: int, split: Optional[List[int]], parts: int) -> List[Tensor]:
    axis = axis_of(axis, x.dim())
    return list(torch.split(x, split_sizes(x.shape[axis], split, parts), axis))


def split_to_sequence(x: Tensor, split: Optional[Tensor], axis: int, keepdims: int) -> List[Tensor]:
    axis = axis_of(axis, x.dim())
    if split is None:
        parts = list(torch.split(x, 1, axis))
        if keepdims == 0:
            return [p.squeeze(axis) for p in parts]
        return parts
    if split.dim() == 0:
        return list(torch.split(x, int(split), axis))
    return list(torch.split(x, ints(split), axis))


def concat_from_sequence(xs: List[Tensor], axis: int, new_axis: int) -> Tensor:
    if new_axis == 1:
        return torch.stack(xs, axis_of(axis, xs[0].dim() + 1))
    return torch.cat(xs, axis_of(axis, xs[0].dim()))


def sequence_insert(xs: List[Tensor], x: Tensor, position: Optional[Tensor]) -> List[Tensor]:
    out = list(xs)
    if position is None:
        out.append(x)
    else:
        p = int(position)
        out.insert(p + len(out) if p < 0 else p, x)
    return out


def sequence_at(xs: List[Tensor], position: Tensor) -> Tensor:
    return xs[int(position)]


def arange(start: Tensor, limit: Tensor, delta: Tensor) -> Tensor:
    if start.is_floating_point():
        n = int(torch.ceil((limit - start) / delta).clamp(min=0))
        return (start + delta * torch.arange(n, dtype=torch.float64)).to(start.dtype)
    return torch.arange(int(start), int(limit), int(delta), dtype=start.dtype)


def edge_indices(size: int, before: int, after: int, mode: str) -> Tensor:
    i = torch.arange(-before, size + after, dtype=torch.int64)
    if mode == "edge":
        return i.clamp(0, size - 1)
    period = 2 * (size - 1)
    i = torch.remainder(i, period)
    return torch.where(i >= size, period - i, i)


def pad(x: Tensor, pads: List[int], mode: str, value: Optional[Tensor], axes: Optional[List[int]]) -> Tensor:
    rank = x.dim()
    dims = list(range(rank)) if axes is None else axes_of(axes, rank)
    n = len(dims)
    if mode == "constant":
        flat: List[int] = [0] * (2 * rank)
        for k in range(n):
            flat[2 * (rank - 1 - dims[k])] = pads[k]
            flat[2 * (rank - 1 - dims[k]) + 1] = pads[k + n]
        fill = 0.0 if value is None or value.numel() == 0 else float(value.reshape(-1)[0])
        return F.pad(x, flat, "constant", fill)
    for k in range(n):
        if pads[k] != 0 or pads[k + n] != 0:
            x = torch.index_select(x, dims[k], edge_indices(x.shape[dims[k]], pads[k], pads[k + n], mode))
    return x


def constant_of_shape(shape: List[int], value: Tensor) -> Tensor:
    return torch.full(shape, 0, dtype=value.dtype).fill_(value.reshape(-1)[0])


def cumsum(x: Tensor, axis: int, exclusive: int, reverse: int) -> Tensor:
    axis = axis_of(axis, x.dim())
    if reverse == 1:
        x = x.flip([axis])
    y = torch.cumsum(x, axis).to(x.dtype)
    if exclusive == 1:
        y = y - x
    if reverse == 1:
        y = y.flip([axis])
    return y


def reduce_axes(x: Tensor, axes: Optional[List[int]], noop_with_empty_axes: int) -> Optional[List[int]]:
    if axes is None or len(axes) == 0:
        if noop_with_empty_axes == 1:
            return None
        return list(range(x.dim()))
    return axes_of(axes, x.dim())


def reduce(x: Tensor, kind: str, axes: Optional[List[int]], keepdims: int, noop_with_empty_axes: int) -> Tensor:
    dims = reduce_axes(x, axes, noop_with_empty_axes)
    if dims is None:
        return x
    keep = keepdims == 1
    if kind == "sum":
        return torch.sum(x, dims, keep).to(x.dtype)
    if kind == "mean":
        return torch.mean(x, dims, keep)
    if kind == "max":
        return torch.amax(x, dims, keep)
    if kind == "min":
        return torch.amin(x, dims, keep)
    if kind == "sumsquare":
        return torch.sum(x * x, dims, keep).to(x.dtype)
    if kind == "l2":
        return torch.sqrt(torch.sum(x * x, dims, keep)).to(x.dtype)
    # product: torch reduces one axis at a time
    for d in dims:
        x = torch.prod(x, d, True)
    return x if keep else squeeze(x, dims)


def argextreme(x: Tensor, axis: int, keepdims: int, select_last_index: int, largest: bool) -> Tensor:
    axis = axis_of(axis, x.dim())
    keep = keepdims == 1
    if select_last_index == 1:
        flipped = x.flip([axis])
        i = torch.argmax(flipped, axis, keep) if largest else torch.argmin(flipped, axis, keep)
        return x.shape[axis] - 1 - i
    return torch.argmax(x, axis, keep) if largest else torch.argmin(x, axis, keep)


def topk(x: Tensor, k: int, axis: int, largest: int, ordered: int) -> Tuple[Tensor, Tensor]:
    axis = axis_of(axis, x.dim())
    # torch does not promise the lower index first among equal values; a
    # stable sort does.
    values, indices = torch.sort(x, stable=True, dim=axis, descending=largest == 1)
    return values.narrow(axis, 0, k), indices.narrow(axis, 0, k)


def softmax(x: Tensor, axis: int, opset: int, log: bool) -> Tensor:
    axis = axis_of(axis, x.dim())
    if opset >= 13:
        return torch.log_softmax(x, axis) if log else torch.softmax(x, axis)
    flat = flatten(x, axis)
    y = torch.log_softmax(flat, 1) if log else torch.softmax(flat, 1)
    return y.reshape(x.shape)


def gemm(a: Tensor, b: Tensor, c: Optional[Tensor], alpha: float, beta: float, trans_a: int, trans_b: int) -> Tensor:
    if trans_a == 1:
        a = a.t()
    if trans_b == 1:
        b = b.t()
    y = torch.matmul(a, b) * alpha
    if c is not None:
        y = y + c * beta
    return y.to(a.dtype)


def same_pads(sizes: List[int], kernel: List[int], strides: List[int], dilations: List[int],
              upper: bool) -> List[int]:
    n = len(sizes)
    pads: List[int] = [0] * (2 * n)
    for i in range(n):
        out = (sizes[i] + strides[i] - 1) // strides[i]
        need = max((out - 1) * strides[i] + (kernel[i] - 1) * dilations[i] + 1 - sizes[i], 0)
        small = need // 2
        pads[i] = need - small if not upper else small
        pads[i + n] = small if not upper else need - small
    return pads


def pad_spatial(x: Tensor, pads: List[int]) -> Tensor:
    n = len(pads) // 2
    flat: List[int] = []
    for i in range(n - 1, -1, -1):
        flat.append(pads[i])
        flat.append(pads[i + n])
    return F.pad(x, flat)


def conv(x: Tensor, w: Tensor, b: Optional[Tensor], strides: List[int], pads: List[int],
         dilations: List[int], group: int, auto_pad: str) -> Tensor:
    n = x.dim() - 2
    kernel: List[int] = list(w.shape[2:])
    strides = strides if len(strides) > 0 else [1] * n
    dilations = dilations if len(dilations) > 0 else [1] * n
    if auto_pad == "SAME_UPPER" or auto_pad == "SAME_LOWER":
        pads = same_pads(list(x.shape[2:]), kernel, strides, dilations, auto_pad == "SAME_UPPER")
    elif auto_pad == "VALID" or len(pads) == 0:
        pads = [0] * (2 * n)
    symmetric = pads[:n] == pads[n:]
    padding = pads[:n] if symmetric else [0] * n
    if not symmetric:
        x = pad_spatial(x, pads)
    if n == 1:
        return F.conv1d(x, w, b, strides, padding, dilations, group)
    if n == 2:
        return F.conv2d(x, w, b, strides, padding, dilations, group)
    return F.conv3d(x, w, b, strides, padding, dilations, group)


def conv_transpose(x: Tensor, w: Tensor, b: Optional[Tensor], strides: List[int], pads: List[int],
                   dilations: List[int], group: int, auto_pad: str, output_padding: List[int],
                   output_shape: List[int]) -> Tensor:
    n = x.dim() - 2
    kernel: List[int] = list(w.shape[2:])
    strides = strides if len(strides) > 0 else [1] * n
    dilations = dilations if len(dilations) > 0 else [1] * n
    output_padding = output_padding if len(output_padding) > 0 else [0] * n
    pads = pads if len(pads) > 0 else [0] * (2 * n)
    sizes: List[int] = list(x.shape[2:])
    full: List[int] = [(sizes[i] - 1) * strides[i] + (kernel[i] - 1) * dilations[i] + 1 for i in range(n)]
    if len(output_shape) > 0 or auto_pad == "SAME_UPPER" or auto_pad == "SAME_LOWER":
        wanted = output_shape[-n:] if len(output_shape) > 0 else [sizes[i] * strides[i] for i in range(n)]
        pads = [0] * (2 * n)
        for i in range(n):
            excess = full[i] + output_padding[i] - wanted[i]
            # Halved toward zero, as the operator's reference does, so that
            # a negative excess (a larger output) grows the end.
            half = int(excess / 2)
            first = half if auto_pad != "SAME_LOWER" else excess - half
            pads[i] = first
            pads[i + n] = excess - first
    elif auto_pad == "VALID":
        pads = [0] * (2 * n)
    if n == 1:
        y = F.conv_transpose1d(x, w, None, strides, 0, 0, group, dilations)
    elif n == 2:
        y = F.conv_transpose2d(x, w, None, strides, 0, 0, group, dilations)
    else:
        y = F.conv_transpose3d(x, w, None, strides, 0, 0, group, dilations)
    y = pad_spatial(y, [-p for p in pads[:n]] + [output_padding[i] - pads[i + n] for i in range(n)])
    if b is not None:
        y = y + b.reshape([1, -1] + [1] * n)
    return y


def layer_norm(x: Tensor, scale: Tensor, bias: Optional[Tensor], axis: int, epsilon: float
               ) -> Tuple[Tensor, Tensor, Tensor]:
    dims = list(range(axis_of(axis, x.dim()), x.dim()))
    xf = x.to(torch.float32) if x.dtype != torch.float64 else x
    mean = xf.mean(dims, True)
    inv_std = torch.rsqrt((xf - mean).pow(2).mean(dims, True) + epsilon)
    y = (xf - mean) * inv_std * scale
    if bias is not None:
        y = y + bias
    return y.to(x.dtype), mean, inv_std


def layer_norm_last(x: Tensor, scale: Tensor, bias: Optional[Tensor], epsilon: float) -> Tensor:
    """ONNX's layer normalisation over the last axis (its first output)."""
    size = x.shape[-1]
    if x.dtype == torch.float32 and scale.shape == [size] and (bias is None or bias.shape == [size]):
        return F.layer_norm(x, [size], scale, bias, epsilon)
    return layer_norm(x, scale, bias, -1, epsilon)[0]


def onnx_gates_to_torch(w: Tensor) -> Tensor:
    """ONNX orders an LSTM's gates input, output, forget, cell; torch input,
    forget, cell, output. Takes weights [dirs, 4H, n] or biases [dirs, 8H]
    (input biases, then recurrent ones)."""
    if w.dim() == 2:
        wi, wo, wf, wc, ri, ro, rf, rc = w.chunk(8, 1)
        return torch.cat([wi, wf, wc, wo, ri, rf, rc, ro], 1)
    i, o, f, c = w.chunk(4, 1)
    return torch.cat([i, f, c, o], 1)


def initial_state(state: Optional[Tensor], dirs: int, batch: int, hidden: int, dtype: torch.dtype,
                  layout: int) -> Tensor:
    if state is None:
        return torch.zeros([dirs, batch, hidden], dtype=dtype)
    return state.transpose(0, 1).contiguous() if layout == 1 else state.contiguous()


def lstm(x: Tensor, w: Tensor, r: Tensor, b: Optional[Tensor], h0: Optional[Tensor], c0: Optional[Tensor],
         direction: str, layout: int) -> Tuple[Tensor, Tensor, Tensor]:
    """w, r: [dirs, 4H, I] and [dirs, 4H, H] in torch's gate order; b: [dirs, 8H]
    (input then recurrent biases) in torch's order too."""
    if layout == 1:
        x = x.transpose(0, 1)
    dirs = w.shape[0]
    hidden = r.shape[2]
    batch = x.shape[1]
    h0 = initial_state(h0, dirs, batch, hidden, x.dtype, layout)
    c0 = initial_state(c0, dirs, batch, hidden, x.dtype, layout)
    if b is None:
        b = torch.zeros([dirs, 8 * hidden], dtype=x.dtype)
    params: List[Tensor] = []
    for d in range(dirs):
        params += [w[d], r[d], b[d, :4 * hidden], b[d, 4 * hidden:]]
    reverse = direction == "reverse"
    if reverse:
        x = x.flip([0])
    y, h, c = torch.lstm(x, [h0, c0], params, True, 1, 0.0, False, dirs == 2, False)
    if reverse:
        y = y.flip([0])
    y = y.reshape([y.shape[0], batch, dirs, hidden]).transpose(1, 2)
    if layout == 1:
        return y.permute(2, 0, 1, 3), h.transpose(0, 1), c.transpose(0, 1)
    return y, h, c


def source_coordinates(out_size: int, in_size: int, scale: float, mode: str) -> Tensor:
    # align_corners divides by the unrounded resized length (in_size * scale).
    x = torch.arange(out_size, dtype=torch.float64)
    if mode == "half_pixel":
        return (x + 0.5) / scale - 0.5
    if mode == "pytorch_half_pixel":
        return (x + 0.5) / scale - 0.5 if out_size > 1 else torch.zeros_like(x)
    if mode == "align_corners":
        resized = in_size * scale
        return x * (in_size - 1) / (resized - 1) if out_size > 1 else torch.zeros_like(x)
    if mode == "tf_half_pixel_for_nn":
        return (x + 0.5) / scale
    return x / scale


def nearest_indices(x: Tensor, mode: str) -> Tensor:
    if mode == "round_prefer_ceil":
        return torch.floor(x + 0.5)
    if mode == "floor":
        return torch.floor(x)
    if mode == "ceil":
        return torch.ceil(x)
    return torch.ceil(x - 0.5)


def resize_axis(x: Tensor, axis: int, out_size: int, scale: float, coordinate_mode: str, mode: str,
                nearest_mode: str) -> Tensor:
    in_size = x.shape[axis]
    pos = source_coordinates(out_size, in_size, scale, coordinate_mode)
    if mode == "nearest":
        i = nearest_indices(pos, nearest_mode).to(torch.int64).clamp(0, in_size - 1)
        return torch.index_select(x, axis, i)
    low = torch.floor(pos)
    t = (pos - low).to(x.dtype)
    i0 = low.to(torch.int64).clamp(0, in_size - 1)
    i1 = (low.to(torch.int64) + 1).clamp(0, in_size - 1)
    shape: List[int] = [1] * x.dim()
    shape[axis] = out_size
    t = t.reshape(shape)
    return torch.index_select(x, axis, i0) * (1 - t) + torch.index_select(x, axis, i1) * t


def resize(x: Tensor, scales: Optional[List[float]], sizes: Optional[List[int]], coordinate_mode: str,
           mode: str, nearest_mode: str) -> Tensor:
    for axis in range(x.dim()):
        in_size = x.shape[axis]
        out_size = in_size
        scale = 1.0
        if sizes is not None:
            out_size = sizes[axis]
            scale = out_size / in_size
        elif scales is not None:
            scale = scales[axis]
            out_size = int(in_size * scale)
        if out_size != in_size or coordinate_mode != "asymmetric" or scale != 1.0:
            x = resize_axis(x, axis, out_size, scale, coordinate_mode, mode, nearest_mode)
    return x


def scatter_nd(data: Tensor, indices: Tensor, updates: Tensor, reduction: str) -> Tensor:
    k = indices.shape[-1]
    lead: List[int] = list(data.shape[:k])
    stride = 1
    flat = torch.zeros(indices.shape[:-1], dtype=torch.int64)
    for j in range(k - 1, -1, -1):
        flat = flat + wrap_indices(indices[..., j], lead[j]) * stride
        stride *= lead[j]
    rows = flat.reshape(-1)
    out = data.clone().reshape([stride] + list(data.shape[k:]))
    upd = updates.reshape([rows.shape[0]] + list(data.shape[k:]))
    if reduction == "add":
        out.index_add_(0, rows, upd)
    elif reduction == "mul":
        for n in range(rows.shape[0]):
            out[rows[n]] = out[rows[n]] * upd[n]
    else:
        out.index_put_([rows], upd)
    return out.reshape(data.shape)


def scatter_elements(data: Tensor, indices: Tensor, updates: Tensor, axis: int, reduction: str) -> Tensor:
    axis = axis_of(axis, data.dim())
    indices = wrap_indices(indices, data.shape[axis])
    if reduction == "add":
        return data.scatter_add(axis, indices, updates)
    if reduction == "mul":
        return data.scatter(axis, indices, updates, reduce="multiply")
    return data.scatter(axis, indices, updates)


def stack_scan(xs: List[Tensor]) -> Tensor:
    return torch.stack(xs, 0)


def gather_nd(x: Tensor, indices: Tensor, batch_dims: int) -> Tensor:
    k = indices.shape[-1]
    batch = 1
    for d in x.shape[:batch_dims]:
        batch *= d
    picked_dims: List[int] = list(x.shape[batch_dims:batch_dims + k])
    rest: List[int] = list(x.shape[batch_dims + k:])
    rows = torch.zeros([batch, indices.numel() // (batch * k)], dtype=torch.int64)
    index = indices.reshape([batch, -1, k])
    stride = 1
    for j in range(k - 1, -1, -1):
        rows = rows + wrap_indices(index[:, :, j], picked_dims[j]) * stride
        stride *= picked_dims[j]
    table = x.reshape([batch, stride] + rest)
    out = table[torch.arange(batch).unsqueeze(1), rows]
    return out.reshape(list(indices.shape[:-1]) + rest)
