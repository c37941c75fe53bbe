#pragma once
// The body shared by the decoder fuzz targets: the input, given its format's signature when it
// lacks one, goes through an in-memory FileSystem into probe_image, open_image, the decode as
// stored and the reduced decode the thumbnails use.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/codec/probe.h"
#include "core/testing/memory_fs.h"

namespace lumeto::testing {

inline int fuzz_decode(const char* name, std::string_view signature, const uint8_t* data, size_t size,
                       std::string_view trailer) {
  std::vector<uint8_t> bytes;
  if (size < signature.size() || std::memcmp(data, signature.data(), signature.size()) != 0) {
    bytes.assign(signature.begin(), signature.end());
  }
  bytes.insert(bytes.end(), data, data + size);
  bytes.insert(bytes.end(), trailer.begin(), trailer.end());
  MemoryFs fs;
  fs.put(name, std::move(bytes));

  auto probed = probe_image(fs, name);
  auto opened = open_image(fs, name);
  if (opened) {
    const Image& img = opened->image;
    if (img.data.size() != img.pixel_count() * bytes_per_pixel(img.layout)) std::abort();
    (void)has_transparency(img);
    if (probed && (probed->width != img.width || probed->height != img.height || probed->format != opened->format)) {
      std::abort();
    }
  }
  if (auto stored = open_image_as_stored(fs, name); stored && opened) {
    if (stored->image.pixel_count() != opened->image.pixel_count()) std::abort();
  }
  if (probed) {
    // A reduction picked from the input itself, so every scale the decoder offers is reached.
    const uint32_t eighths = 1 + (size > 0 ? data[size - 1] % 8u : 0u);
    const DecodeAtLeast at_least{probed->width * eighths / 8, probed->height * eighths / 8};
    auto reduced = open_image(fs, name, at_least);
    if (reduced) {
      const Image& img = reduced->image;
      if (img.data.size() != img.pixel_count() * bytes_per_pixel(img.layout)) std::abort();
      if (opened && (img.width > opened->image.width || img.height > opened->image.height)) std::abort();
    }
  }
  return 0;
}

}  // namespace lumeto::testing
