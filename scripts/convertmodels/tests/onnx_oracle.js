// Runs an ONNX model with ONNX Runtime for Node, the converter tests' oracle.
// Reads one JSON request on stdin:
//   {"model": path, "runs": [{name: tensor, ...}, ...], "carry": {output: input}}
// where a tensor is {"dtype", "dims", "data": base64 of little-endian values}.
// Each run after the first takes the previous run's outputs named in "carry"
// as its inputs of the mapped names (a recurrent state handed on). Writes
// {"outputs": [{name: tensor, ...}, ...]} on stdout.
const path = require('path');
const ort = require(path.join(process.env.ONNX_ORACLE_MODULES, 'onnxruntime-node'));

const arrays = {
    float32: Float32Array, float64: Float64Array, int64: BigInt64Array,
    int32: Int32Array, int8: Int8Array, uint8: Uint8Array, bool: Uint8Array,
};

function decode(t) {
    const bytes = Buffer.from(t.data, 'base64');
    const Type = arrays[t.dtype];
    const copy = new Uint8Array(bytes);  // aligned for the typed array
    const values = new Type(copy.buffer, 0, copy.byteLength / Type.BYTES_PER_ELEMENT);
    return new ort.Tensor(t.dtype, t.dtype === 'bool' ? Uint8Array.from(values) : values, t.dims);
}

function encode(tensor) {
    const data = tensor.data;
    const bytes = Buffer.from(data.buffer, data.byteOffset, data.byteLength);
    return { dtype: tensor.type, dims: Array.from(tensor.dims), data: bytes.toString('base64') };
}

async function main() {
    const chunks = [];
    for await (const chunk of process.stdin) chunks.push(chunk);
    const request = JSON.parse(Buffer.concat(chunks).toString());
    const session = await ort.InferenceSession.create(request.model, { intraOpNumThreads: 1 });
    const carry = request.carry || {};
    const outputs = [];
    let previous = null;
    for (const run of request.runs) {
        const feeds = {};
        for (const [name, t] of Object.entries(run)) feeds[name] = decode(t);
        if (previous) for (const [out, input] of Object.entries(carry)) feeds[input] = previous[out];
        previous = await session.run(feeds);
        const encoded = {};
        for (const [name, t] of Object.entries(previous)) encoded[name] = encode(t);
        outputs.push(encoded);
    }
    process.stdout.write(JSON.stringify({ outputs }));
}

main().catch((error) => { console.error(String(error)); process.exit(1); });
