// Fuzz target for stored mask groups: any bytes as the meta file and as the mask and starting mask
// PNGs give a state, a mask or a CoreError, never a crash, and a mask that loads matches its seal.
#include <cstdlib>
#include <cstring>

#include "core/mask/store.h"
#include "core/testing/memory_fs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumeto;
  // The first NUL byte splits the input: the meta text before it, the PNG bytes after it (given a
  // signature when they lack one, so that the decoder's inside is reached).
  const auto* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t meta_len = split ? size_t(split - data) : size;
  const std::string meta(reinterpret_cast<const char*>(data), meta_len);
  std::vector<uint8_t> png;
  if (split) {
    static const uint8_t SIG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const uint8_t* rest = split + 1;
    const size_t n = size - meta_len - 1;
    if (n < 8 || std::memcmp(rest, SIG, 8) != 0) png.assign(SIG, SIG + 8);
    png.insert(png.end(), rest, rest + n);
  }
  (void)parse_refine_meta(meta);

  const std::string store = "/data/refine", pic = "/pics/a.jpg", key = refine_key(pic);
  testing::MemoryFs fs;
  fs.put(refine_meta_path(store, key), std::vector<uint8_t>(meta.begin(), meta.end()));
  fs.put(refine_mask_path(store, key), png);
  fs.put(refine_base_path(store, key), png);
  auto saved = load_saved_mask(fs, store, pic);
  if (saved && *saved) {
    const SavedMask& m = **saved;
    if (m.mask.size() != uint64_t(m.meta.w) * m.meta.h) std::abort();
    auto state = load_refine_state(fs, store, pic, m.meta.w, m.meta.h, m.meta.fp);
    if (state) {
      if (const auto* loaded = std::get_if<RefineLoaded>(&*state);
          loaded && loaded->base && loaded->base->size() != m.mask.size())
        std::abort();
    }
  }
  return 0;
}
