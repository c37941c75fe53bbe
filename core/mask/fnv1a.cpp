#include "core/mask/fnv1a.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace lumeto {

uint64_t fnv1a_plain(uint64_t hash, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * FNV1A_PRIME;
  return hash;
}

#if defined(__x86_64__)
namespace {

// Why a block can be hashed without waiting byte by byte. Write l for the hash's low byte and x for
// l ^ byte. Then hash ^ byte = hash + (x - l), so the next hash is hash × P + (x - l) × P: over a
// block of N bytes, hash × P^N plus the sum of (x_i - l_i) × P^(N - i), independent products. Only
// the low bytes form a chain, l' = x × 179 mod 256 (P mod 256 = 0xb3), and bit k of that depends on
// bits 0..k of x alone: bit k of l' is bit k of x plus (mod 2) bit k of 179 × (x mod 2^k). So
// bit k of every l_i in the block is a running XOR (a carry-less multiply by all ones) of terms
// known once the lower bits of every x_i are, and the block's eight bit planes are found one after
// the other, 64 bytes to a word.
constexpr size_t BLOCK = 256;

struct BlockPowers {
  alignas(32) uint32_t low[BLOCK];   // of P^(BLOCK - i)
  alignas(32) uint32_t high[BLOCK];  // its upper half
  uint64_t whole;                    // P^BLOCK
  uint64_t bias;                     // 256 × the sum of P^(BLOCK - i), taken off the biased sum
};

BlockPowers make_block_powers() {
  BlockPowers b{};
  uint64_t power = 1, sum = 0;
  for (size_t i = BLOCK; i-- > 0;) {
    power *= FNV1A_PRIME;
    b.low[i] = uint32_t(power), b.high[i] = uint32_t(power >> 32);
    sum += power;
  }
  b.whole = power;
  b.bias = sum * 256;
  return b;
}

const BlockPowers& block_powers() {
  static const BlockPowers b = make_block_powers();
  return b;
}

#define LUMETO_FNV_TARGET __attribute__((target("avx2,pclmul")))

// Bit k of each of the 32 bytes.
LUMETO_FNV_TARGET inline uint32_t bit_plane(__m256i v, int k) {
  return uint32_t(_mm256_movemask_epi8(_mm256_sll_epi16(v, _mm_cvtsi32_si128(7 - k))));
}

// 0xff in each of the 32 bytes whose bit is set in `mask`, 0 in the others.
LUMETO_FNV_TARGET inline __m256i bytes_of_bits(uint32_t mask) {
  const __m256i pick = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3,
                                        3, 3, 3, 3, 3);
  const __m256i bit = _mm256_set1_epi64x(int64_t(0x8040201008040201ull));
  const __m256i spread = _mm256_shuffle_epi8(_mm256_set1_epi32(int(mask)), pick);
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, bit), bit);
}

// 179 × v mod 256 in each byte, from its two nibbles.
LUMETO_FNV_TARGET inline __m256i times_179(__m256i v) {
  const __m256i low_table = _mm256_setr_epi8(0, -77, 102, 25, -52, 127, 50, -27, -104, 75, -2, -79, 100, 23, -54, 125,
                                             0, -77, 102, 25, -52, 127, 50, -27, -104, 75, -2, -79, 100, 23, -54, 125);
  const __m256i high_table = _mm256_setr_epi8(0, 48, 96, -112, -64, -16, 32, 80, -128, -80, -32, 16, 64, 112, -96, -48,
                                              0, 48, 96, -112, -64, -16, 32, 80, -128, -80, -32, 16, 64, 112, -96, -48);
  const __m256i nibble = _mm256_set1_epi8(15);
  return _mm256_add_epi8(_mm256_shuffle_epi8(low_table, _mm256_and_si256(v, nibble)),
                         _mm256_shuffle_epi8(high_table, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
}

LUMETO_FNV_TARGET uint64_t fnv1a_blocks(uint64_t hash, const uint8_t* bytes, size_t blocks) {
  const BlockPowers& powers = block_powers();
  const __m256i bias = _mm256_set1_epi32(256);
  for (size_t block = 0; block < blocks; ++block, bytes += BLOCK) {
    __m256i b[8], x[8];
    for (int v = 0; v < 8; ++v) {
      b[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * v));
      x[v] = _mm256_setzero_si256();
    }
    const auto low = uint32_t(hash & 255);
    _Pragma("GCC unroll 8") for (int k = 0; k < 8; ++k) {
      uint64_t carried = (low >> k) & 1 ? ~uint64_t{0} : 0;  // bit k of l at the word's first byte
      const __m256i bit_k = _mm256_set1_epi8(char(1 << k));
      _Pragma("GCC unroll 4") for (int w = 0; w < 4; ++w) {
        const uint64_t byte_bits = bit_plane(b[2 * w], k) | uint64_t{bit_plane(b[2 * w + 1], k)} << 32;
        const uint64_t product_bits = k == 0 ? 0
                                             : bit_plane(times_179(x[2 * w]), k) |
                                                   uint64_t{bit_plane(times_179(x[2 * w + 1]), k)} << 32;
        const __m128i steps = _mm_cvtsi64_si128(int64_t(byte_bits ^ product_bits));
        const auto running = uint64_t(_mm_cvtsi128_si64(_mm_clmulepi64_si128(steps, _mm_set1_epi64x(-1), 0)));
        const uint64_t x_bits = ((running << 1) ^ carried) ^ byte_bits;
        carried ^= uint64_t{0} - (running >> 63);
        x[2 * w] = _mm256_or_si256(x[2 * w], _mm256_and_si256(bytes_of_bits(uint32_t(x_bits)), bit_k));
        x[2 * w + 1] = _mm256_or_si256(x[2 * w + 1], _mm256_and_si256(bytes_of_bits(uint32_t(x_bits >> 32)), bit_k));
      }
    }
    // The sum of (x_i - l_i + 256) × P^(BLOCK - i): the lower halves of the powers by 64-bit
    // products, the upper halves only modulo 2^32, as they count shifted up by 32.
    __m256i sum_low = _mm256_setzero_si256(), sum_high = _mm256_setzero_si256();
    for (int v = 0; v < 8; ++v) {
      const __m256i l = _mm256_xor_si256(x[v], b[v]);
      const __m128i xa = _mm256_castsi256_si128(x[v]), xb = _mm256_extracti128_si256(x[v], 1);
      const __m128i la = _mm256_castsi256_si128(l), lb = _mm256_extracti128_si256(l, 1);
      const __m128i xs[4] = {xa, _mm_srli_si128(xa, 8), xb, _mm_srli_si128(xb, 8)};
      const __m128i ls[4] = {la, _mm_srli_si128(la, 8), lb, _mm_srli_si128(lb, 8)};
      for (int q = 0; q < 4; ++q) {
        const __m256i d = _mm256_add_epi32(_mm256_sub_epi32(_mm256_cvtepu8_epi32(xs[q]), _mm256_cvtepu8_epi32(ls[q])),
                                           bias);
        const size_t at = size_t(32 * v + 8 * q);
        const __m256i lo = _mm256_load_si256(reinterpret_cast<const __m256i*>(powers.low + at));
        const __m256i hi = _mm256_load_si256(reinterpret_cast<const __m256i*>(powers.high + at));
        sum_high = _mm256_add_epi32(sum_high, _mm256_mullo_epi32(d, hi));
        sum_low = _mm256_add_epi64(sum_low, _mm256_mul_epu32(d, lo));
        sum_low = _mm256_add_epi64(sum_low, _mm256_mul_epu32(_mm256_srli_epi64(d, 32), _mm256_srli_epi64(lo, 32)));
      }
    }
    alignas(32) uint64_t lows[4];
    alignas(32) uint32_t highs[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lows), sum_low);
    _mm256_store_si256(reinterpret_cast<__m256i*>(highs), sum_high);
    uint32_t high = 0;
    for (uint32_t h : highs) high += h;
    hash = hash * powers.whole + (lows[0] + lows[1] + lows[2] + lows[3] + (uint64_t{high} << 32) - powers.bias);
  }
  return hash;
}

bool blocks_supported() {
  static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul");
  return yes;
}

}  // namespace
#endif

uint64_t fnv1a(uint64_t hash, const uint8_t* bytes, size_t n) {
#if defined(__x86_64__)
  if (n >= BLOCK && blocks_supported()) {
    const size_t blocks = n / BLOCK;
    hash = fnv1a_blocks(hash, bytes, blocks);
    bytes += blocks * BLOCK;
    n -= blocks * BLOCK;
  }
#endif
  return fnv1a_plain(hash, bytes, n);
}

}  // namespace lumeto
