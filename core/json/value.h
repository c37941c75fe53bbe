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
// Memory: every value is a 32-byte node; an array's items and an object's members (64 bytes each)
// take one allocation of exactly their number, counted in a first pass over the text, so reading
// never holds a growing copy beside the result. A string adds one std::string (and its text past
// 15 bytes). So the value of a text of N bytes takes at most about 16 N bytes for numbers and
// containers and 27 N for short strings; reading adds 4 bytes per array or object.
//
// The Writer produces compact text (commands, events) or pretty text with two-space indentation
// (files). It never depends on the locale, never writes invalid UTF-8 (bad sequences become U+FFFD
// by the policy of core/base/utf8.h) and writes non-finite floats as null. Pure functions; any thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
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

// Positions of an object's keys, in member order; kept only for objects read by parse_file.
class KeyEnds {
 public:
  KeyEnds() = default;
  KeyEnds(const KeyEnds& o) : list_(o.list_ ? std::make_unique<std::vector<Pos>>(*o.list_) : nullptr) {}
  KeyEnds(KeyEnds&&) noexcept = default;
  KeyEnds& operator=(const KeyEnds& o) {
    if (this != &o) list_ = o.list_ ? std::make_unique<std::vector<Pos>>(*o.list_) : nullptr;
    return *this;
  }
  KeyEnds& operator=(KeyEnds&&) noexcept = default;
  KeyEnds& operator=(std::vector<Pos> ends) {
    list_ = ends.empty() ? nullptr : std::make_unique<std::vector<Pos>>(std::move(ends));
    return *this;
  }

  bool empty() const { return !list_; }
  size_t size() const { return list_ ? list_->size() : 0; }
  Pos operator[](size_t i) const { return (*list_)[i]; }
  Pos front() const { return list_->front(); }

 private:
  std::unique_ptr<std::vector<Pos>> list_;
};

// One JSON value: a 32-byte tagged node. Scalars sit in the node; a string, an array's items and an
// object's members live in one allocation each, of exactly their size. Accessors of the wrong type
// give an empty or zero answer. Copies are deep.
class Value {
 public:
  enum class Type : uint8_t { null, boolean, uint, sint, real, string, array, object };
  using Member = std::pair<std::string, Value>;

  Value() noexcept = default;
  Value(const Value& o);
  Value(Value&& o) noexcept;
  Value& operator=(const Value& o);
  Value& operator=(Value&& o) noexcept;
  ~Value() { release(); }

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

  bool as_bool() const { return type_ == Type::boolean && p_.b; }
  uint64_t as_uint() const { return type_ == Type::uint ? p_.u : 0; }
  int64_t as_sint() const { return type_ == Type::sint ? p_.i : 0; }
  double as_real() const { return type_ == Type::real ? p_.d : 0; }
  // Any number as a double (integers rounded to the nearest double).
  double as_double() const;
  const std::string& as_string() const;
  std::span<const Value> items() const {
    return is_array() ? std::span<const Value>(p_.items, size_) : std::span<const Value>();
  }
  std::span<Value> items() { return is_array() ? std::span<Value>(p_.items, size_) : std::span<Value>(); }
  std::span<const Member> members() const {
    return is_object() ? std::span<const Member>(p_.members, size_) : std::span<const Member>();
  }
  std::span<Member> members() { return is_object() ? std::span<Member>(p_.members, size_) : std::span<Member>(); }

  // First member with the key, or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  bool operator==(const Value& o) const;

 private:
  friend class Builder;
  void release() noexcept;

  // Copied whole (a union's object representation) when a node moves.
  union Payload {
    bool b;
    uint64_t u;
    int64_t i;
    double d;
    std::string* s;
    Value* items;
    Member* members;
  } p_{.u = 0};

 public:
  // Where reading stopped: the last character of a scalar, the closing bracket of a container.
  Pos end;
  // For members of objects read by parse_file: the position of each key's closing quote.
  KeyEnds key_ends;

 private:
  uint32_t size_ = 0;  // items or members
  Type type_ = Type::null;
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
