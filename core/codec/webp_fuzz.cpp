// Fuzz target for WebP probing and decoding (still and animated): any bytes give a picture or a
// CoreError, never a crash, and a picture always matches what probing said of it.
#include "core/testing/decode_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return lumeto::testing::fuzz_decode("x.webp", "RIFF", data, size, "");
}
