// The self-check of scripts/fuzz, never part of the program: a target with one planted fault that
// only UndefinedBehaviorSanitizer sees. The input "planted" followed by a byte of 2 or more
// overflows a signed int; everything else is harmless. The fuzz run over it must fail and leave
// that input as its reproducer, or the driver could not report such a finding in a real target.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || std::memcmp(data, "planted", 7) != 0) return 0;
  volatile int base = INT_MAX - 1;
  volatile int sum = base + data[7];
  (void)sum;
  return 0;
}
