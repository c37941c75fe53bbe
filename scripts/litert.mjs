// LiteRT.js (@litertjs/core, the published TFLite runtime: XNNPack in WebAssembly) loaded under
// Node, for the model's reference fixtures (scripts/model-reference.mjs) and the benchmark that
// times it beside our executor (scripts/bench-model-peer.mjs). The runtime is pinned by
// bench/litert/package-lock.json and installed outside what the tree tracks:
//   npm ci --prefix bench/litert
// Its single-threaded WebAssembly build is the one loaded.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import {createRequire} from 'node:module';
import {fileURLToPath, pathToFileURL} from 'node:url';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const defaultRuntimeDir = path.join(root, 'bench/litert');
export const modelFile = path.join(
  root,
  'assets/node_modules/@mediapipe/selfie_segmentation/selfie_segmentation.tflite',
);

// The runtime's module, ready to compile models. LiteRT.js is written for browsers: it loads its
// WebAssembly glue as a script; these few globals let it do that under Node.
export async function loadRuntime(runtimeDir = defaultRuntimeDir) {
  const wasmDir = path.join(runtimeDir, 'node_modules/@litertjs/core/wasm/');
  globalThis.self = globalThis;
  globalThis.require = createRequire(path.join(wasmDir, 'x.js'));
  globalThis.__dirname = wasmDir;
  globalThis.__filename = path.join(wasmDir, 'x.js');
  globalThis.importScripts = (url) => {
    const file = String(url).replace(/^file:\/\//, '');
    vm.runInThisContext(fs.readFileSync(file, 'utf8'), {filename: file});
  };
  const lr = await import(pathToFileURL(path.join(runtimeDir, 'node_modules/@litertjs/core/dist/index.js')));
  await lr.loadLiteRt(wasmDir, {threads: false});
  return lr;
}

// The embedded segmentation model compiled for the CPU, on one thread.
export async function loadModel(lr) {
  return lr.loadAndCompile(new Uint8Array(fs.readFileSync(modelFile)), {
    accelerator: 'wasm',
    cpuOptions: {numThreads: 1},
  });
}
