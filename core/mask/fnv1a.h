#pragma once
// FNV-1a 64 over bytes: for each byte, hash = (hash ^ byte) × 0x100000001b3, modulo 2^64. The value
// is the textbook one on every processor (stored mask groups name and check their pictures by it);
// only the speed differs. Each step waits for the one before, so the plain loop takes about four
// cycles a byte; on x86-64 with AVX2 and carry-less multiply, runs of 256 bytes and more are hashed
// a block at a time, many steps side by side (core/mask/fnv1a.cpp says how). Pure; any thread may
// call it.
#include <cstddef>
#include <cstdint>

namespace lumeto {

inline constexpr uint64_t FNV1A_OFFSET = 0xcbf29ce484222325ull;
inline constexpr uint64_t FNV1A_PRIME = 0x100000001b3ull;

// The hash after `n` more bytes from `hash` (FNV1A_OFFSET for a fresh one).
uint64_t fnv1a(uint64_t hash, const uint8_t* bytes, size_t n);

// The same by the plain loop alone, the reference the faster form is checked against.
uint64_t fnv1a_plain(uint64_t hash, const uint8_t* bytes, size_t n);

}  // namespace lumeto
