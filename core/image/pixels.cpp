/*
 * Converts pictures between sample depths and channel counts, and composites transparent ones onto
 * a plain background. convert_layout splits a request into at most two passes, one that changes
 * the sample depth and one that changes the channel count, and picks their order by whether the
 * samples grow or shrink. Each pass turns run-time depths and counts into template arguments
 * through nested switches, so the pixel loops themselves contain no layout tests. flatten_onto
 * builds on the same conversions and then blends in 8 bits. The passes keep no state between
 * calls; they read one buffer and write a new one.
 */
#include "core/image/pixels.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace lumeto {
namespace {

enum class Depth : uint8_t { u8, u16, f32 };

// Sample size alone identifies the depth, because the only 4-byte samples among the layouts are
// floats.
Depth depth_of(PixelLayout l) {
  switch (bytes_per_sample(l)) {
    case 1: return Depth::u8;
    case 2: return Depth::u16;
    default: return Depth::f32;
  }
}

// The layout with `channels` channels at `depth` (float has only RGB and RGBA; callers never ask
// for float grey, which is widened to RGB first).
PixelLayout layout_of(Depth depth, unsigned channels) {
  // Both tables are indexed by channel count minus one, so their order must stay grey, grey with
  // alpha, RGB, RGBA, and `channels` must be 1 to 4.
  static constexpr PixelLayout k8[] = {PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8, PixelLayout::Rgba8};
  static constexpr PixelLayout k16[] = {PixelLayout::L16, PixelLayout::La16, PixelLayout::Rgb16, PixelLayout::Rgba16};
  switch (depth) {
    case Depth::u8: return k8[channels - 1];
    case Depth::u16: return k16[channels - 1];
    default: return channels == 4 || channels == 2 ? PixelLayout::Rgba32F : PixelLayout::Rgb32F;
  }
}

// Adding 0.5 before the truncating cast rounds half up: 0.5 gives 127.5 + 0.5 = 128. The range
// tests come first because casting a float outside the target's range, or NaN, is undefined.
inline uint8_t f_to_u8(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 255;
  return uint8_t(v * 255.0f + 0.5f);
}
inline uint16_t f_to_u16(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 65535;
  return uint16_t(v * 65535.0f + 0.5f);
}

// 257 is 65535 / 255, so 255 widens to exactly 65535 and every 8-bit value survives the trip to 16
// bits and back. Narrowing adds 128, half of 257 rounded down: 128 gives 256 / 257 = 0, while 129
// gives 257 / 257 = 1.
template <class From, class To>
inline To convert_sample(From v) {
  if constexpr (std::is_same_v<From, To>)
    return v;
  else if constexpr (std::is_same_v<From, uint8_t> && std::is_same_v<To, uint16_t>)
    return uint16_t(v * 257u);
  else if constexpr (std::is_same_v<From, uint8_t>)
    return float(v) * (1.0f / 255.0f);
  else if constexpr (std::is_same_v<From, uint16_t> && std::is_same_v<To, uint8_t>)
    return uint8_t((unsigned(v) + 128u) / 257u);
  else if constexpr (std::is_same_v<From, uint16_t>)
    return float(v) * (1.0f / 65535.0f);
  else if constexpr (std::is_same_v<To, uint8_t>)
    return f_to_u8(v);
  else
    return f_to_u16(v);
}

template <class T>
constexpr T opaque() {
  if constexpr (std::is_same_v<T, uint8_t>)
    return 255;
  else if constexpr (std::is_same_v<T, uint16_t>)
    return 65535;
  else
    return 1.0f;
}

// The integer weights add up to 10000, so equal channels come back unchanged: 77 gives (770000 +
// 5000) / 10000 = 77. Grey that was widened to RGB therefore returns to the same grey. The 5000
// rounds to nearest; pure red 255 gives 547130 / 10000 = 54.
template <class T>
inline T luma(T r, T g, T b) {
  if constexpr (std::is_same_v<T, float>) {
    return 0.2126f * r + 0.7152f * g + 0.0722f * b;
  } else {
    return T((2126ull * r + 7152ull * g + 722ull * b + 5000ull) / 10000ull);
  }
}

// Same depth, different channel count. S and D are the source and destination channel counts.
template <class T, unsigned S, unsigned D>
void map_channels(const T* src, T* dst, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, src += S, dst += D) {
    if constexpr (D <= 2) {
      // S is a constant, so for a grey source the luma branch is never evaluated and src[1] and
      // src[2] are not read as colours.
      dst[0] = S <= 2 ? src[0] : luma(src[0], src[1], src[2]);
    } else {
      T r = src[0], g = S <= 2 ? src[0] : src[1], b = S <= 2 ? src[0] : src[2];
      dst[0] = r;
      dst[1] = g;
      dst[2] = b;
    }
    // Alpha, where a layout has it, is its last channel, hence index 1 for two channels and 3 for
    // four.
    if constexpr (D == 2 || D == 4) dst[D - 1] = (S == 2 || S == 4) ? src[S - 1] : opaque<T>();
  }
}

// Turns the run-time destination count into the template argument D; map_channels_any has already
// fixed S in the same way. A count outside 1 to 3 is taken as 4.
template <class T, unsigned S>
void map_channels_from(const T* src, T* dst, size_t pixels, unsigned d) {
  switch (d) {
    case 1: map_channels<T, S, 1>(src, dst, pixels); break;
    case 2: map_channels<T, S, 2>(src, dst, pixels); break;
    case 3: map_channels<T, S, 3>(src, dst, pixels); break;
    default: map_channels<T, S, 4>(src, dst, pixels); break;
  }
}

template <class T>
void map_channels_any(const T* src, unsigned s, T* dst, unsigned d, size_t pixels) {
  switch (s) {
    case 1: map_channels_from<T, 1>(src, dst, pixels, d); break;
    case 2: map_channels_from<T, 2>(src, dst, pixels, d); break;
    case 3: map_channels_from<T, 3>(src, dst, pixels, d); break;
    default: map_channels_from<T, 4>(src, dst, pixels, d); break;
  }
}

template <class From, class To>
void convert_depth(const uint8_t* src, uint8_t* dst, size_t samples) {
  // Samples are native-endian and the buffers are vector-allocated, hence suitably aligned.
  const From* s = reinterpret_cast<const From*>(src);
  To* d = reinterpret_cast<To*>(dst);
  for (size_t i = 0; i < samples; ++i) d[i] = convert_sample<From, To>(s[i]);
}

template <class From>
void convert_depth_from(const uint8_t* src, uint8_t* dst, size_t samples, Depth to) {
  switch (to) {
    case Depth::u8: convert_depth<From, uint8_t>(src, dst, samples); break;
    case Depth::u16: convert_depth<From, uint16_t>(src, dst, samples); break;
    default: convert_depth<From, float>(src, dst, samples); break;
  }
}

// The loop length comes from the source's channel count, so the target layout must have that same
// count. Grey sent straight to float would get an RGB buffer with only a third of its samples
// written, which is why convert_layout regroups channels first.
Image change_depth(const Image& src, Depth to) {
  Image out(src.width, src.height, layout_of(to, channel_count(src.layout)));
  const size_t samples = src.pixel_count() * channel_count(src.layout);
  switch (depth_of(src.layout)) {
    case Depth::u8: convert_depth_from<uint8_t>(src.data.data(), out.data.data(), samples, to); break;
    case Depth::u16: convert_depth_from<uint16_t>(src.data.data(), out.data.data(), samples, to); break;
    default: convert_depth_from<float>(src.data.data(), out.data.data(), samples, to); break;
  }
  return out;
}

// The target's depth decides how the source bytes are read, so `src` must already have the depth
// of `to`.
Image change_channels(const Image& src, PixelLayout to) {
  Image out(src.width, src.height, to);
  const unsigned s = channel_count(src.layout), d = channel_count(to);
  const size_t n = src.pixel_count();
  switch (depth_of(to)) {
    case Depth::u8: map_channels_any(src.data.data(), s, out.data.data(), d, n); break;
    case Depth::u16:
      map_channels_any(reinterpret_cast<const uint16_t*>(src.data.data()), s,
                       reinterpret_cast<uint16_t*>(out.data.data()), d, n);
      break;
    default:
      map_channels_any(reinterpret_cast<const float*>(src.data.data()), s, reinterpret_cast<float*>(out.data.data()), d,
                       n);
      break;
  }
  return out;
}

}  // namespace

Image convert_layout(Image src, PixelLayout to) {
  // Returning the by-value parameter moves it, so the pixel buffer passes through without a copy.
  if (src.layout == to) return src;
  const Depth from_depth = depth_of(src.layout), to_depth = depth_of(to);
  if (from_depth == to_depth) return change_channels(src, to);
  // Widening: regroup the channels first (float has no grey layouts, so grey must become RGB
  // before it turns float). Narrowing: shrink the samples first, so the channel work is 8-bit.
  if (to_depth == Depth::f32 || (from_depth == Depth::u8 && to_depth == Depth::u16)) {
    // For L8 to Rgba32F this is Rgba8: the grey is repeated and given alpha 255, then each sample
    // is scaled to float. When the counts already match, as for Rgb8 to Rgb16, the depth pass
    // alone is enough.
    const PixelLayout grouped = layout_of(from_depth, channel_count(to));
    if (grouped == src.layout) return change_depth(src, to_depth);
    return change_depth(change_channels(src, grouped), to_depth);
  }
  // For Rgba16 to L8 this yields Rgba8 first, and the luma is then taken from the rounded 8-bit
  // samples, not from the 16-bit ones.
  Image narrow = change_depth(src, to_depth);
  return narrow.layout == to ? narrow : change_channels(narrow, to);
}

Image flatten_onto(Image src, Rgb bg) {
  if (!has_alpha(src.layout)) return to_rgb8(std::move(src));
  Image rgba = to_rgba8(std::move(src));
  Image out(rgba.width, rgba.height, PixelLayout::Rgb8);
  const uint8_t* s = rgba.data.data();
  uint8_t* d = out.data.data();
  const size_t n = rgba.pixel_count();
  for (size_t i = 0; i < n; ++i, s += 4, d += 3) {
    // The two weights add up to 255, so a result stays within 0 to 255, alpha 255 keeps the source
    // and alpha 0 gives the background exactly. With alpha 64, a sample of 100 over 20 gives (6400
    // + 3820) / 255 = 40.
    const unsigned a = s[3], ia = 255 - a;
    d[0] = uint8_t((s[0] * a + bg[0] * ia) / 255);
    d[1] = uint8_t((s[1] * a + bg[1] * ia) / 255);
    d[2] = uint8_t((s[2] * a + bg[2] * ia) / 255);
  }
  return out;
}

}  // namespace lumeto
