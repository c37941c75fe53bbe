// Fuzz target for the JSON reader: any bytes either fail cleanly or parse; what parses is written,
// and the written text reads back to the same value and writes to the same text (a fixed point).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/utf8.h"
#include "core/json/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumeto::json;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool file : {false, true}) {
    auto v = file ? parse_file(text) : parse_message(text);
    if (!v) continue;
    for (bool pretty : {false, true}) {
      const std::string once = to_text(*v, pretty);
      if (!lumeto::utf8_is_valid(once)) std::abort();
      auto again = file ? parse_file(once) : parse_message(once);
      if (!again) std::abort();
      if (to_text(*again, pretty) != once) std::abort();
    }
  }
  return 0;
}
