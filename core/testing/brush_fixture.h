#pragma once
// The shared brush replay fixture (testdata/brush-replay.json), which the page's editor is checked
// against too: its size, starting mask, operations as JSON, cursor and the mask digest the replay
// must give. Test use only.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/json/value.h"
#include "core/mask/fnv1a.h"
#include "core/testing/tempdir.h"

namespace lumeto::testing {

struct BrushFixture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> start;  // the fill, then each rect [x, y, w, h, value] painted over it
  json::Value ops;
  uint64_t cursor = 0;
  std::string digest;  // FNV-1a 64 of the replayed mask, 16 lower-case hex digits
};

// `dir` is the fixture folder; an unreadable fixture gives width 0.
inline BrushFixture read_brush_fixture(const std::string& dir) {
  BrushFixture f;
  auto doc = json::parse_file(read_file(dir + "/brush-replay.json"));
  if (!doc) return f;
  f.width = uint32_t(doc->find("width")->as_uint());
  f.height = uint32_t(doc->find("height")->as_uint());
  const json::Value& start = *doc->find("start");
  f.start.assign(size_t(f.width) * f.height, uint8_t(start.find("fill")->as_uint()));
  for (const json::Value& r : start.find("rects")->items()) {
    const auto& v = r.items();
    for (uint64_t y = v[1].as_uint(); y < v[1].as_uint() + v[3].as_uint(); ++y) {
      for (uint64_t x = v[0].as_uint(); x < v[0].as_uint() + v[2].as_uint(); ++x) {
        f.start[y * f.width + x] = uint8_t(v[4].as_uint());
      }
    }
  }
  f.ops = *doc->find("ops");
  f.cursor = doc->find("cursor")->as_uint();
  f.digest = doc->find("fnv1a64")->as_string();
  return f;
}

// The digest the fixture names: FNV-1a 64 of the mask's bytes, as the page computes it too.
inline std::string fnv1a64_hex(const std::vector<uint8_t>& bytes) {
  const uint64_t h = fnv1a_plain(FNV1A_OFFSET, bytes.data(), bytes.size());
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

}  // namespace lumeto::testing
