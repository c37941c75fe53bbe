// Fuzz target for JPEG probing and decoding: any bytes give a picture or a CoreError, never a
// crash, and a picture always matches what probing said of it.
#include "core/testing/decode_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Start and end markers are supplied, so the fuzzer spends its time inside the format.
  return lumeto::testing::fuzz_decode("x.jpg", "\xff\xd8\xff", data, size, "\xff\xd9");
}
