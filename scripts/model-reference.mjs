// Makes the model's reference fixtures in core/model/testdata/: a 256×256 RGB picture drawn here
// (a head and shoulders on a shaded wall, reference-input.png) and the output of the embedded
// segmentation model on it as computed by a published TFLite runtime, LiteRT.js (XNNPack in
// WebAssembly), as 65,536 little-endian float32 values (reference-output.f32). The model tests
// compare our executor's output with it. The picture is smooth on purpose: the model amplifies
// float32 rounding strongly in places (a grain on the picture made one spot differ by 2e-4 between
// two correct summation orders), and the comparison is meant to find faults, not rounding.
//
// The runtime (scripts/litert.mjs) is the benchmark's, pinned and installed outside what the tree
// tracks:
//   npm ci --prefix bench/litert
//   node scripts/model-reference.mjs [RUNTIME_FOLDER]
// (after scripts/setup, which installs the model under assets/node_modules).
import fs from 'node:fs';
import path from 'node:path';
import {encodePng} from '../ui/e2e/pictures.mjs';
import {defaultRuntimeDir, loadModel, loadRuntime, root} from './litert.mjs';

const runtimeDir = process.argv[2] ?? defaultRuntimeDir;
const outDir = path.join(root, 'core/model/testdata');
const W = 256, H = 256;

// The picture: every value from integer arithmetic only, so that it is the same wherever it is made.
function drawPicture() {
  const rgb = new Uint8Array(W * H * 3);
  const inEllipse = (x, y, cx, cy, rx, ry) => (x - cx) ** 2 * ry * ry + (y - cy) ** 2 * rx * rx <= rx * rx * ry * ry;
  for (let y = 0; y < H; ++y) {
    for (let x = 0; x < W; ++x) {
      // A wall shaded from top left to bottom right, with a faint weave.
      let r = 150 + ((x + y) >> 3) - ((x * 7 + y * 3) % 5);
      let g = 160 + (y >> 3) - ((x * 3 + y * 5) % 4);
      let b = 175 - (x >> 4);
      const d2 = (cx, cy) => ((x - cx) ** 2 + (y - cy) ** 2) >> 7;
      if (inEllipse(x, y, 128, 262, 118, 80)) {
        // Shoulders in a dark blue shirt, lit from the left, a lighter fold down the middle.
        r = 50 - (x >> 4); g = 62 - (x >> 4); b = 125 - (x >> 3) + (Math.abs(x - 128) < 5 ? 25 : 0);
      } else if (inEllipse(x, y, 128, 186, 26, 34)) {
        r = 196 - (x >> 4); g = 146 - (x >> 4); b = 118 - (x >> 5); // neck
      } else if (inEllipse(x, y, 128, 110, 52, 66)) {
        // A face lit from the left, hair above, darker eyes and a mouth.
        const shade = d2(110, 100);
        r = 236 - shade; g = 188 - shade; b = 160 - shade;
        if (y < 76 || (y < 104 && Math.abs(x - 128) > 44)) { r = 58 + ((x * 5 + y) % 9); g = 40; b = 30; }
        if (inEllipse(x, y, 108, 108, 8, 4) || inEllipse(x, y, 148, 108, 8, 4)) { r = 50; g = 38; b = 36; }
        if (inEllipse(x, y, 128, 128, 4, 10)) { r -= 20; g -= 20; b -= 20; }
        if (inEllipse(x, y, 128, 148, 15, 4)) { r = 176; g = 84; b = 82; }
      }
      const i = (y * W + x) * 3;
      rgb[i] = Math.max(0, Math.min(255, r));
      rgb[i + 1] = Math.max(0, Math.min(255, g));
      rgb[i + 2] = Math.max(0, Math.min(255, b));
    }
  }
  return rgb;
}

const rgb = drawPicture();
const input = new Float32Array(W * H * 3);
for (let i = 0; i < input.length; ++i) input[i] = Math.fround(rgb[i] / 255);

const lr = await loadRuntime(runtimeDir);
const model = await loadModel(lr);
const tensor = new lr.Tensor(input, [1, H, W, 3]);
const results = await model.run(tensor);
const output = results[0].toTypedArray();
if (output.length !== W * H) throw new Error(`unexpected output length ${output.length}`);

fs.mkdirSync(outDir, {recursive: true});
fs.writeFileSync(path.join(outDir, 'reference-input.png'), encodePng(W, H, 3, rgb, 9));
fs.writeFileSync(path.join(outDir, 'reference-output.f32'), Buffer.from(new Float32Array(output).buffer));
let above = 0;
for (const v of output) above += v > 0.5 ? 1 : 0;
console.log(`wrote ${outDir}: ${above} of ${output.length} values above 0.5`);
