// Pictures made by the tests themselves: PNG files written and read with node's zlib alone (8-bit,
// not interlaced), so that no outside picture is needed and the tests can read exported alpha.
import { writeFileSync } from "node:fs";
import { inflateSync } from "node:zlib";
import { encodePng } from "./pictures.mjs";

/** Writes an RGB (channels 3) or RGBA (4) PNG whose pixel (x, y) is `colour(x, y)`. */
export function writePng(path, width, height, channels, colour) {
  const pixels = Buffer.alloc(width * channels * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const c = colour(x, y);
      const at = (y * width + x) * channels;
      for (let k = 0; k < channels; k++) pixels[at + k] = c[k];
    }
  }
  writeFileSync(path, encodePng(width, height, channels, pixels));
}

/** A person-like figure (head and body, in skin and cloth colours) on a plain backdrop. */
export function figure(width, height, seed = 0) {
  const cx = width / 2,
    head = height * 0.12;
  const backdrop = [40 + seed * 30, 120, 200 - seed * 20];
  return (x, y) => {
    const hx = x - cx,
      hy = y - height * 0.25;
    if (hx * hx + hy * hy < head * head) return [224, 172, 140];
    const bw = width * 0.22 * Math.min(1, (y - height * 0.38) / (height * 0.1) + 0.6);
    if (y > height * 0.38 && Math.abs(hx) < bw) return [30, 30, 40 + seed * 40];
    return backdrop;
  };
}

/** Reads an 8-bit PNG (grey, grey+alpha, RGB or RGBA; not interlaced): {width, height, channels, data}. */
export function readPng(buf) {
  let at = 8;
  let width = 0,
    height = 0,
    colourType = 0;
  const idat = [];
  while (at < buf.length) {
    const len = buf.readUInt32BE(at);
    const type = buf.toString("latin1", at + 4, at + 8);
    const data = buf.subarray(at + 8, at + 8 + len);
    if (type === "IHDR") {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0) throw new Error("only 8-bit, not interlaced PNG");
      colourType = data[9];
    } else if (type === "IDAT") idat.push(data);
    at += 12 + len;
  }
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[colourType];
  if (!channels) throw new Error(`PNG colour type ${colourType}`);
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? out[y * stride + i - channels] : 0;
      const b = y > 0 ? out[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? out[(y - 1) * stride + i - channels] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c,
          pa = Math.abs(p - a),
          pb = Math.abs(p - b),
          pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + i] = v & 0xff;
    }
  }
  return { width, height, channels, data: out };
}
