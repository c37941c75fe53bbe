// LiteRT.js's side of the model benchmark (bench/model_bench.cpp says how the two are timed):
// the embedded model on a 256x256x3 float32 tensor, WARMUP runs first, then RUNS runs timed alone.
// Prints "wall cpu", seconds per run (a monotonic clock; the process's user and system CPU), and
// writes the last run's output as float32 values.
//   node scripts/bench-model-peer.mjs IN.f32 OUT.f32 WARMUP RUNS
import fs from 'node:fs';
import {performance} from 'node:perf_hooks';
import {loadModel, loadRuntime} from './litert.mjs';

const [inPath, outPath, warmupText, runsText] = process.argv.slice(2);
const warmup = Number(warmupText), runs = Number(runsText);
if (!inPath || !outPath || !(warmup >= 1) || !(runs > 0)) {
  console.error('usage: node scripts/bench-model-peer.mjs IN.f32 OUT.f32 WARMUP RUNS');
  process.exit(2);
}
const bytes = fs.readFileSync(inPath);
const input = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
if (input.length !== 256 * 256 * 3) throw new Error(`${inPath} is not a 256x256x3 float32 tensor`);

const lr = await loadRuntime();
const model = await loadModel(lr);
const tensor = new lr.Tensor(input, [1, 256, 256, 3]);
// One run as a user of the runtime makes it: the input in, the mask read back out.
const once = async () => {
  const results = await model.run(tensor);
  const output = results[0].toTypedArray();
  for (const r of results) r.delete();
  return output;
};
let output;
for (let r = 0; r < warmup; ++r) output = await once();
const wall0 = performance.now();
const cpu0 = process.cpuUsage();
for (let r = 0; r < runs; ++r) output = await once();
const cpu = process.cpuUsage(cpu0);
const wall = (performance.now() - wall0) / 1000;
if (output.length !== 256 * 256) throw new Error(`unexpected output length ${output.length}`);
fs.writeFileSync(outPath, Buffer.from(new Float32Array(output).buffer));
console.log(`${(wall / runs).toFixed(9)} ${((cpu.user + cpu.system) / 1e6 / runs).toFixed(9)}`);
