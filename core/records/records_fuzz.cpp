// Fuzz target for the record readers: any text read as a command argument or as the history file
// either fails with a sentence or gives a record, and a record always writes valid UTF-8 that reads
// as JSON again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/utf8.h"
#include "core/json/value.h"
#include "core/records/job_record.h"
#include "core/records/mask_ops.h"
#include "core/records/options.h"
#include "core/records/report_input.h"

namespace {

template <class T>
void read_and_write(const lumeto::json::Value& v) {
  using namespace lumeto::json;
  auto r = Codec<T>::read(v);
  if (!r) {
    if (r.error().message.empty()) std::abort();
    return;
  }
  for (bool pretty : {false, true}) {
    const std::string text = to_json(*r, pretty);
    if (!lumeto::utf8_is_valid(text) || !parse_file(text)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumeto;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto v = json::parse_message(text)) {
    read_and_write<EditOptions>(*v);
    read_and_write<ResizeOptions>(*v);
    read_and_write<std::vector<OpDto>>(*v);
    read_and_write<ReportInput>(*v);
  }
  auto history = read_history(text);
  if (history && !json::parse_file(write_history_pretty(*history))) std::abort();
  return 0;
}
