#pragma once
// Standard Base64 (A-Z, a-z, 0-9, "+", "/", "=" padding, no line breaks) and the data URL that
// carries an encoded picture to the page. Pure functions; any thread.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lumeto {

std::string base64_encode(std::span<const uint8_t> bytes);

// "data:" + mime + ";base64," + the bytes in Base64.
std::string data_url(std::string_view mime, std::span<const uint8_t> bytes);

}  // namespace lumeto
