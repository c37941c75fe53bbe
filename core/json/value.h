#pragma once
// JSON values, the strict reader and the writer that every record of the program goes through.
//
// Two ways of reading text:
//  - parse_message: a command's arguments. Inside every object a repeated key keeps its later value
//    and members are held in ascending byte order of their keys (the order record readers walk).
//  - parse_file: a stored file. Members keep the text's order and repeats, so that a record reader
//    can refuse a repeated key; every value remembers where reading it stopped, for error positions.
// Both refuse a byte-order mark, trailing text, invalid UTF-8, control characters in strings and
// nesting deeper than kMaxDepth. Errors read like "EOF while parsing a value at line 1 column 5".
//
// Numbers keep their form: a non-negative integer that fits 64 bits, a negative one that fits, or a
// 64-bit float (anything with a fraction or exponent, or out of both integer ranges).
//
// The Writer produces compact text (commands, events) or pretty text with two-space indentation
// (files). It never depends on the locale, never writes invalid UTF-8 (bad sequences become U+FFFD
// by the policy of core/base/utf8.h) and writes non-finite floats as null. Pure functions; any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"

namespace lumeto::json {

inline constexpr int kMaxDepth = 128;

// 1-based line and column of the last character consumed; {0,0} when unknown.
struct Pos {
  uint32_t line = 0;
  uint32_t column = 0;
};

class Value {
 public:
  enum class Type : uint8_t { null, boolean, uint, sint, real, string, array, object };
  using Member = std::pair<std::string, Value>;

  Value() = default;
  static Value null() { return Value(); }
  static Value boolean(bool b);
  static Value uint(uint64_t u);
  static Value sint(int64_t i);  // negative values; non-negative ones are stored as uint
  static Value real(double d);
  static Value string(std::string s);
  static Value array(std::vector<Value> items = {});
  static Value object(std::vector<Member> members = {});

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::null; }
  bool is_bool() const { return type_ == Type::boolean; }
  bool is_number() const { return type_ == Type::uint || type_ == Type::sint || type_ == Type::real; }
  bool is_integer() const { return type_ == Type::uint || type_ == Type::sint; }
  bool is_string() const { return type_ == Type::string; }
  bool is_array() const { return type_ == Type::array; }
  bool is_object() const { return type_ == Type::object; }

  bool as_bool() const { return b_; }
  uint64_t as_uint() const { return u_; }
  int64_t as_sint() const { return i_; }
  double as_real() const { return d_; }
  // Any number as a double (integers rounded to the nearest double).
  double as_double() const;
  const std::string& as_string() const { return s_; }
  const std::vector<Value>& items() const { return items_; }
  std::vector<Value>& items() { return items_; }
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members() { return members_; }

  // First member with the key, or nullptr.
  const Value* find(std::string_view key) const;

  // Where reading stopped: the last character of a scalar, the closing bracket of a container.
  Pos end;
  // For members of objects read by parse_file: the position of each key's closing quote.
  std::vector<Pos> key_ends;

  bool operator==(const Value& o) const;

 private:
  Type type_ = Type::null;
  bool b_ = false;
  uint64_t u_ = 0;
  int64_t i_ = 0;
  double d_ = 0;
  std::string s_;
  std::vector<Value> items_;
  std::vector<Member> members_;
};

// The error text already carries " at line L column C".
Result<Value, std::string> parse_message(std::string_view text);
Result<Value, std::string> parse_file(std::string_view text);

// Float text: the shortest decimal that reads back to the same value at the given width; whole values
// keep ".0"; exponent form outside 1e-6..1e12 (float) or 1e-5..1e15 (double): 1e+13, 1.5e-7.
std::string format_f32(float f);
std::string format_f64(double d);

class Writer {
 public:
  explicit Writer(bool pretty = false) : pretty_(pretty) {}

  void null();
  void boolean(bool b);
  void uint(uint64_t u);
  void sint(int64_t i);
  void f32(float f);
  void f64(double d);
  void string(std::string_view s);
  void raw(std::string_view json);  // already valid JSON text (compact)
  void begin_object();
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();
  void value(const Value& v);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent();

  struct Level {
    bool object;
    bool empty = true;
  };
  bool pretty_;
  bool after_key_ = false;
  std::vector<Level> stack_;
  std::string out_;
};

std::string to_text(const Value& v, bool pretty = false);

}  // namespace lumeto::json
