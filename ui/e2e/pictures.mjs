// Small generated test pictures: the one PNG encoder of the tests and scripts (8-bit, not
// interlaced, Node's own deflate), and a PNG of any size with a gradient and a pattern, so that the
// end-to-end runs need no picture files of their own.
import { copyFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync } from "node:zlib";

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** The PNG of an RGB (channels 3) or RGBA (4) picture whose rows lie one after another in
 * `pixels`; `level` is deflate's. */
export function encodePng(width, height, channels, pixels, level = 1) {
  const stride = width * channels;
  const raw = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y++)
    Buffer.from(pixels.buffer, pixels.byteOffset + y * stride, stride).copy(raw, y * (stride + 1) + 1);
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = channels === 4 ? 6 : 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw, { level })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** An RGB PNG of width × height; `seed` shifts the colours so that pictures differ. */
export function pngBytes(width, height, seed = 0) {
  const rgb = Buffer.alloc(width * 3 * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 3;
      rgb[i] = (x * 255) / width + seed * 37;
      rgb[i + 1] = (y * 255) / height + seed * 11;
      rgb[i + 2] = ((x >> 4) + (y >> 4)) % 2 ? 200 : 60;
    }
  }
  return encodePng(width, height, 3, rgb);
}

/** `count` copies of one picture in `dir`, named photo-001.png and on; returns their paths. */
export function writePictures(dir, count, width, height) {
  const first = join(dir, "photo-001.png");
  writeFileSync(first, pngBytes(width, height, 1));
  const paths = [first];
  for (let i = 2; i <= count; i++) {
    const p = join(dir, `photo-${String(i).padStart(3, "0")}.png`);
    copyFileSync(first, p);
    paths.push(p);
  }
  return paths;
}
