#pragma once
// SHA-256 (FIPS 180-4) of a byte slice, for the model's integrity check before it is read. Pure;
// any thread.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace lumeto {

// One 64-byte block into the running state.
void sha256_compress(std::array<uint32_t, 8>& state, const uint8_t* block);
std::array<uint8_t, 32> sha256_digest(std::span<const uint8_t> bytes);
// The digest as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::span<const uint8_t> bytes);

}  // namespace lumeto
