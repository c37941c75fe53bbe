#pragma once
// Test helpers: read a record from command-argument text or from file text and give either the
// record or the reader's error sentence.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json/record.h"

namespace lumeto::testing {

template <class T>
json::ReadResult<T> read_message(std::string_view text) {
  auto v = json::parse_message(text);
  if (!v) return json::ReadError{"not JSON: " + v.error(), {}};
  return json::Codec<T>::read(*v);
}

// The error of reading `text` as T; "" (and a test failure) when it reads.
template <class T>
std::string read_error(std::string_view text) {
  auto r = read_message<T>(text);
  EXPECT_FALSE(r.ok()) << text;
  return r ? std::string() : r.error().message;
}

template <class T>
T read_ok(std::string_view text) {
  auto r = read_message<T>(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r ? "" : r.error().message);
  return r ? *r : T{};
}

}  // namespace lumeto::testing
