// Times an encoder in ONNX Runtime for Node (the converter tests' oracle,
// fetched by scripts/fetch-model-sources), for asr_real_size_benchmark's
// side-by-side rows:
//   node onnx-runtime-encoder.js MODULES MODEL FEATURES THREADS
// FEATURES holds windows, each a little-endian uint32 frame count F and then
// 128 x F float32 mel values ([1, 128, F], row-major). One untimed call on
// the first window, then one timed call per window. Prints
// "result seconds=<the timed calls' sum> load=<session creation>".
const fs = require('fs');
const path = require('path');
const [modules, model, features, threads] = process.argv.slice(2);
const ort = require(path.join(modules, 'onnxruntime-node'));

function windows(file) {
    const bytes = fs.readFileSync(file);
    const found = [];
    for (let offset = 0; offset < bytes.length;) {
        const frames = bytes.readUInt32LE(offset);
        offset += 4;
        const values = new Float32Array(128 * frames);
        Buffer.from(values.buffer).set(bytes.subarray(offset, offset + values.byteLength));
        offset += values.byteLength;
        found.push({ frames, values });
    }
    return found;
}

async function main() {
    const start = process.hrtime.bigint();
    const session = await ort.InferenceSession.create(model,
        { intraOpNumThreads: Number(threads), interOpNumThreads: 1 });
    const load = Number(process.hrtime.bigint() - start) / 1e9;
    const [signal, length] = session.inputNames;
    const feeds = windows(features).map((w) => ({
        [signal]: new ort.Tensor('float32', w.values, [1, 128, w.frames]),
        [length]: new ort.Tensor('int64', BigInt64Array.from([BigInt(w.frames)]), [1]),
    }));
    const firstStart = process.hrtime.bigint();
    await session.run(feeds[0]);
    const first = Number(process.hrtime.bigint() - firstStart) / 1e9;
    let seconds = 0;
    for (const feed of feeds) {
        const callStart = process.hrtime.bigint();
        await session.run(feed);
        seconds += Number(process.hrtime.bigint() - callStart) / 1e9;
    }
    console.log(`result seconds=${seconds} load=${load} first=${first}`);
}

main().catch((error) => { console.error(String(error)); process.exit(1); });
