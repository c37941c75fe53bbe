// lumeto-contract: build tool that writes the contract between the shell and the page, taken from
// the C++ declarations themselves (the command table and the json::Record / EnumNames / Tagged
// declarations), from which the page's types of its records, commands and events are written.
//
//   lumeto-contract <output .json>
//
// The output (pretty JSON; objects' keys sorted, commands sorted by name):
//   {
//     "commands": [{"name": "scan_paths",
//                   "args": [{"key": "paths", "type": "array<string>", "required": true}, ...],
//                   "result": "ScanResult"}, ...],
//     "events":   [{"name": "lumeto-batch", "payload": "BatchProgressPayload"}, ...],
//     "records":  {"JobRecord": {"keys": ["id", "startedAt", ...],
//                                "fields": [{"key": "id", "type": "u64", "presence": "required"}, ...]}, ...},
//     "enums":    {"FitMode": ["fit", "fill", "pad"], ...},
//     "variants": {"CropAspect": {"tag": "kind", "tags": ["free", "ratio"], "records": ["Free", "Ratio"]}, ...}
//   }
// - args: a command's JSON arguments in the order they are read; "required": false for an argument
//   that may be absent (absent or null is none). Arguments the shell supplies itself are not listed.
//   result: the type of the answer on success, "null" for a command that answers nothing.
// - events: every event the program sends the page (app/page_events.h), in declaration order,
//   with the type of its payload.
// - records: every record that crosses to the page (arguments, answers, event payloads) and every
//   record they hold; "keys" in declaration order, which is also the order of the array form and the
//   order in which the program writes them. presence: "required", "defaulted" (absent gives the
//   default) or "optional" (absent or null gives none).
// - enums: the names of the values in order. variants: internally tagged, {"<tag>": "<one of tags>",
//   ...the fields of the record at the same position}.
// - type words (core/json/schema.h): "boolean", "string", "u8" "u16" "u32" "u64" "i32" "i64" "usize",
//   "f32" "f64", "any", "json", "array<T>", "array<T,N>" (exactly N), "optional<T>" (T or null), or
//   the name of a record, enum or variant listed in the same file; "null" as a result alone.
//
// Exit 1 with a line on standard error when two different shapes share a name or the file cannot
// be written; the file is replaced whole (replace_file), so a failed run leaves no half file behind.
#include <algorithm>
#include <iostream>
#include <span>
#include <tuple>

#include "app/dispatcher.h"
#include "app/page_events.h"
#include "core/io/replace_file.h"
#include "core/records/mask_ops.h"

namespace {

using namespace lumeto;

// Records that cross to the page besides the commands' and the events': what the page keeps of a
// session. Everything they hold is added with them.
void describe_page_records(json::Schema& s) { json::describe<RefineSession>(s); }

void write_strings(json::Writer& w, const std::vector<std::string>& xs) {
  w.begin_array();
  for (const std::string& x : xs) w.string(x);
  w.end_array();
}

std::string contract_text(const CommandTable& table, json::Schema& s) {
  std::vector<const CommandTable::Entry*> commands;
  for (const CommandTable::Entry& e : table.entries()) commands.push_back(&e);
  std::sort(commands.begin(), commands.end(), [](const auto* a, const auto* b) { return a->name < b->name; });

  json::Writer w(true);
  w.begin_object();
  w.key("commands");
  w.begin_array();
  for (const CommandTable::Entry* e : commands) {
    w.begin_object();
    w.key("name");
    w.string(e->name);
    w.key("args");
    w.begin_array();
    for (const ArgShape& a : e->args) {
      w.begin_object();
      w.key("key");
      w.string(a.key);
      w.key("type");
      w.string(a.describe(s));
      w.key("required");
      w.boolean(a.required);
      w.end_object();
    }
    w.end_array();
    w.key("result");
    w.string(e->result(s));
    w.end_object();
  }
  w.end_array();

  w.key("events");
  w.begin_array();
  std::apply(
      [&](const auto&... event) {
        (
            [&] {
              using Payload = typename std::remove_cvref_t<decltype(event)>::payload;
              w.begin_object();
              w.key("name");
              w.string(event.name);
              w.key("payload");
              w.string(json::describe<Payload>(s));
              w.end_object();
            }(),
            ...);
      },
      kPageEvents);
  w.end_array();

  describe_page_records(s);
  w.key("records");
  w.begin_object();
  for (const auto& [name, fields] : s.records) {
    w.key(name);
    w.begin_object();
    w.key("keys");
    w.begin_array();
    for (const json::FieldShape& f : fields) w.string(f.key);
    w.end_array();
    w.key("fields");
    w.begin_array();
    for (const json::FieldShape& f : fields) {
      w.begin_object();
      w.key("key");
      w.string(f.key);
      w.key("type");
      w.string(f.type);
      w.key("presence");
      w.string(json::presence_word(f.presence));
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_object();
  w.key("enums");
  w.begin_object();
  for (const auto& [name, names] : s.enums) {
    w.key(name);
    write_strings(w, names);
  }
  w.end_object();
  w.key("variants");
  w.begin_object();
  for (const auto& [name, v] : s.variants) {
    w.key(name);
    w.begin_object();
    w.key("tag");
    w.string(v.tag);
    w.key("tags");
    write_strings(w, v.tags);
    w.key("records");
    write_strings(w, v.alternatives);
    w.end_object();
  }
  w.end_object();
  w.end_object();
  std::string text = w.take();
  text += '\n';
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: lumeto-contract <output .json>\n";
    return 2;
  }
  json::Schema schema;
  const std::string text = contract_text(command_table(), schema);
  if (!schema.clashes.empty()) {
    for (const std::string& name : schema.clashes)
      std::cerr << "lumeto-contract: two different shapes are both named " << name << "\n";
    return 1;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  if (auto written = replace_file(argv[1], std::span<const uint8_t>(bytes, text.size())); !written) {
    std::cerr << "lumeto-contract: cannot write " << argv[1] << ": " << written.error().message << "\n";
    return 1;
  }
  return 0;
}
