#include "core/mask/fnv1a.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumeto {
namespace {

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  return v;
}

TEST(Fnv1a, TheTextbookValues) {
  const uint8_t a[] = {'a'}, foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
  EXPECT_EQ(fnv1a(FNV1A_OFFSET, nullptr, 0), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a(FNV1A_OFFSET, a, 1), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a(FNV1A_OFFSET, foobar, 6), 0x85944171f73967e8ull);
}

// Every length around the block size, at every alignment, from starting hashes whose low bytes
// differ, and the runs that stress the bit planes' carries (all zeros, all ones, alternating).
TEST(Fnv1a, TheBlockFormIsThePlainLoop) {
  const std::vector<uint8_t> bytes = noise(70000, 7);
  for (const uint64_t start : {FNV1A_OFFSET, uint64_t{0}, ~uint64_t{0}, uint64_t{0x0123456789abcd80}})
    for (const size_t at : {0, 1, 31, 33})
      for (const size_t n : {0, 1, 255, 256, 257, 511, 512, 513, 4096 + 17, 65536}) {
        EXPECT_EQ(fnv1a(start, bytes.data() + at, n), fnv1a_plain(start, bytes.data() + at, n))
            << "start " << start << " at " << at << " length " << n;
      }
  for (const uint8_t fill : {uint8_t{0}, uint8_t{255}, uint8_t{0x55}, uint8_t{0x80}}) {
    const std::vector<uint8_t> run(3000, fill);
    EXPECT_EQ(fnv1a(FNV1A_OFFSET, run.data(), run.size()), fnv1a_plain(FNV1A_OFFSET, run.data(), run.size()))
        << int(fill);
  }
  // In pieces, as a picture is hashed while it is decoded.
  uint64_t pieces = FNV1A_OFFSET;
  for (size_t at = 0; at < bytes.size();) {
    const size_t n = std::min<size_t>(bytes.size() - at, 300 + at % 1000);
    pieces = fnv1a(pieces, bytes.data() + at, n);
    at += n;
  }
  EXPECT_EQ(pieces, fnv1a_plain(FNV1A_OFFSET, bytes.data(), bytes.size()));
}

}  // namespace
}  // namespace lumeto
