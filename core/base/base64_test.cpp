/*
 * Checks the encoder against known strings for each possible remainder of the length by three, and
 * the data URL's prefix.
 */
#include "core/base/base64.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumeto {
namespace {

TEST(Base64, StandardAlphabetWithPadding) {
  // The last input splits into 62, 63, 62, 63, reaching the alphabet's final two characters.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff\xbf", "+/+/"}};
  for (const auto& [in, want] : cases) {
    const std::vector<uint8_t> bytes(in.begin(), in.end());
    EXPECT_EQ(base64_encode(bytes), want) << in;
  }
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G'};
  EXPECT_EQ(data_url("image/png", png), "data:image/png;base64,iVBORw==");
}

}  // namespace
}  // namespace lumeto
