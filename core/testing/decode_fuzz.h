#pragma once
// The body shared by the decoder fuzz targets: the input, given its format's signature when it
// lacks one, goes through an in-memory FileSystem into probe_image and open_image.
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
  return 0;
}

}  // namespace lumeto::testing
