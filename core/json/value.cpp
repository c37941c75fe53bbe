/*
 * Holds the JSON tree, reads text into it, writes it back out and words the errors that readers
 * report. Parsing takes two passes over the same text: the first counts the elements of the
 * containers in opening order, the second descends recursively and claims those counts in the same
 * order, so both must agree on what opens a container. Parse functions return false after storing
 * a message and position, and the false travels up to `run`, which turns it into one line of text.
 * A Value owns its string, items or members through a raw pointer, with `type_` and `size_`
 * telling what to free, so those fields must match the storage whenever something can throw.
 * Writer appends to one output string and keeps a stack of open containers plus a flag for a key
 * still waiting for its value.
 */
#include "core/json/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "core/base/utf8.h"
#include "core/json/record.h"

namespace lumeto::json {

// ---- Value ------------------------------------------------------------------------------------

static_assert(sizeof(Value) == 32, "a JSON node stays compact: large messages hold millions of them");

// The one place that lays out a node's storage: blocks of exactly n elements (or more while the
// parser grows one for text that is not what its first pass counted), freed unsized.
class Builder {
 public:
  template <class T>
  static T* allocate(size_t n) {
    // Zero elements get no block at all, so an empty container holds a null pointer; `free`
    // accepts that, because destroying zero elements and deleting null both do nothing.
    return n == 0 ? nullptr : static_cast<T*>(::operator new(n * sizeof(T)));
  }
  template <class T>
  static void free(T* p, size_t n) noexcept {
    // `n` must be the count of constructed elements, not the capacity: destroying a slot that was
    // never constructed is undefined. The unsized delete is what lets the capacity go unrecorded
    // in the node.
    std::destroy_n(p, n);
    ::operator delete(p);
  }
  template <class T>
  static T* copy(const T* src, size_t n) {
    // The block is raw memory, so elements are constructed in place. If one copy throws,
    // `uninitialized_copy_n` destroys those already built, which leaves just the block itself to
    // give back before rethrowing.
    T* p = allocate<T>(n);
    try {
      std::uninitialized_copy_n(src, n, p);
    } catch (...) {
      ::operator delete(p);
      throw;
    }
    return p;
  }
  template <class T>
  static T* take(std::vector<T>& from) {
    // The elements are moved out, but the vector still holds its emptied shells and destroys them
    // itself; the new block is exactly as long as the vector, without its spare capacity.
    T* p = allocate<T>(from.size());
    std::uninitialized_move_n(from.begin(), from.size(), p);
    return p;
  }
  // Moves the n elements of `block` into one of `capacity` elements.
  template <class T>
  static T* regrow(T* block, size_t n, size_t capacity) {
    // The allocation comes first, so if it throws, the old block is untouched and still belongs to
    // the node. The old block is dead once this returns, so the caller must store the new pointer
    // at once. `capacity` must be at least `n`, and may be less than the old capacity, which is
    // how a finished container is trimmed.
    T* p = allocate<T>(capacity);
    std::uninitialized_move_n(block, n, p);
    free(block, n);
    return p;
  }

  // An empty array or object whose storage holds `capacity` elements; the caller constructs them
  // in place and counts each in `size_` as soon as it exists, so that a failed read frees them.
  static void start_array(Value& v, size_t capacity) {
    // Resetting first frees whatever the node held. The type is set before the allocation, with
    // `size_` at zero, so the node can be released at any later moment: release destroys exactly
    // the elements counted so far.
    v = Value();
    v.type_ = Value::Type::array;
    v.p_.items = allocate<Value>(capacity);
  }
  static void start_object(Value& v, size_t capacity) {
    v = Value();
    v.type_ = Value::Type::object;
    v.p_.members = allocate<Value::Member>(capacity);
  }
  static Value* items(Value& v) { return v.p_.items; }
  static Value::Member* members(Value& v) { return v.p_.members; }
  static uint32_t& size(Value& v) { return v.size_; }
  static void set_items(Value& v, Value* p) { v.p_.items = p; }
  static void set_members(Value& v, Value::Member* p) { v.p_.members = p; }
};

namespace {
// `as_string` returns a reference, so for other types it needs a string that outlives the call.
const std::string kNoString;

// Sizes are stored in 32 bits to keep the node small; a longer container must be refused here,
// since the cast alone would wrap 4294967296 to 0 and lose track of the elements.
uint32_t checked_size(size_t n) {
  if (n > std::numeric_limits<uint32_t>::max()) throw std::length_error("JSON container too large");
  return static_cast<uint32_t>(n);
}
}  // namespace

// The payload is first copied bit by bit, which is the whole job for numbers and booleans but
// leaves a borrowed pointer for the owning types; the switch replaces it with a deep copy. Should
// that allocation throw, the destructor of this unfinished object does not run, so the source's
// storage is not freed through the borrowed pointer.
Value::Value(const Value& o) : p_(o.p_), end(o.end), key_ends(o.key_ends), size_(o.size_), type_(o.type_) {
  switch (type_) {
    case Type::string: p_.s = new std::string(*o.p_.s); break;
    case Type::array: p_.items = Builder::copy(o.p_.items, size_); break;
    case Type::object: p_.members = Builder::copy(o.p_.members, size_); break;
    default: break;
  }
}

Value::Value(Value&& o) noexcept
    : p_(o.p_), end(o.end), key_ends(std::move(o.key_ends)), size_(o.size_), type_(o.type_) {
  // Both nodes hold the same pointer at this point. Turning the source into null makes this node
  // the sole owner; without it the storage would be freed twice.
  o.type_ = Type::null;
  o.size_ = 0;
}

Value& Value::operator=(const Value& o) {
  // The full copy is made in a temporary and then moved in. An allocation failure therefore leaves
  // this value as it was, and a source that lies inside this value's own tree is read before that
  // tree is freed.
  if (this != &o) *this = Value(o);
  return *this;
}

Value& Value::operator=(Value&& o) noexcept {
  if (this != &o) {
    // Old storage goes before the fields are overwritten, or its pointer would be lost.
    // Precondition: `o` must not be a descendant of this value, as the release would destroy it
    // before it is read. Self-move is caught by the test above.
    release();
    p_ = o.p_;
    end = o.end;
    key_ends = std::move(o.key_ends);
    size_ = o.size_;
    type_ = o.type_;
    o.type_ = Type::null;
    o.size_ = 0;
  }
  return *this;
}

// Frees what the node owns, the elements' own destructors taking care of nested values, and leaves
// a null node, so that a second call does nothing. `end` and `key_ends` are not touched.
void Value::release() noexcept {
  switch (type_) {
    case Type::string: delete p_.s; break;
    case Type::array: Builder::free(p_.items, size_); break;
    case Type::object: Builder::free(p_.members, size_); break;
    default: break;
  }
  type_ = Type::null;
  size_ = 0;
}

Value Value::boolean(bool b) {
  Value v;
  v.type_ = Type::boolean;
  v.p_.b = b;
  return v;
}
Value Value::uint(uint64_t u) {
  Value v;
  v.type_ = Type::uint;
  v.p_.u = u;
  return v;
}
Value Value::sint(int64_t i) {
  // Non-negative numbers are stored as uint, so through this function 5 has one representation
  // whichever factory made it. Equality compares types first and depends on this: a sint 5 would
  // differ from a uint 5.
  if (i >= 0) return uint(static_cast<uint64_t>(i));
  Value v;
  v.type_ = Type::sint;
  v.p_.i = i;
  return v;
}
Value Value::real(double d) {
  Value v;
  v.type_ = Type::real;
  v.p_.d = d;
  return v;
}
Value Value::string(std::string s) {
  Value v;
  // The type is set after the allocation: if `new` throws, `v` is still null and its destructor
  // does not delete an unset pointer.
  v.p_.s = new std::string(std::move(s));
  v.type_ = Type::string;
  return v;
}
Value Value::array(std::vector<Value> items) {
  Value v;
  // The size check precedes the allocation, and the type comes last, so a throw from either leaves
  // a null node whose `size_` is ignored on release.
  v.size_ = checked_size(items.size());
  v.p_.items = Builder::take(items);
  v.type_ = Type::array;
  return v;
}
Value Value::object(std::vector<Member> members) {
  Value v;
  v.size_ = checked_size(members.size());
  v.p_.members = Builder::take(members);
  v.type_ = Type::object;
  return v;
}

const std::string& Value::as_string() const { return type_ == Type::string ? *p_.s : kNoString; }

// Integers beyond 2^53 lose their low digits here, since a double cannot hold them all. Types that
// are not numbers give 0, which the caller cannot tell from a real zero.
double Value::as_double() const {
  switch (type_) {
    case Type::uint: return static_cast<double>(p_.u);
    case Type::sint: return static_cast<double>(p_.i);
    case Type::real: return p_.d;
    default: return 0;
  }
}

// A linear scan that returns the first match. For text read with `parse_file`, which keeps
// repeated keys, that is the earliest of them; `parse_message` has already reduced them to the
// last. The pointer is into the node's storage and dies with it.
const Value* Value::find(std::string_view key) const {
  for (const auto& m : members())
    if (m.first == key) return &m.second;
  return nullptr;
}

Value* Value::find(std::string_view key) {
  for (auto& m : members())
    if (m.first == key) return &m.second;
  return nullptr;
}

// Structural equality: positions (`end`, `key_ends`) do not count, but the order of members does.
// The type must match too, so uint 1 and real 1.0 are unequal.
bool Value::operator==(const Value& o) const {
  if (type_ != o.type_) return false;
  switch (type_) {
    case Type::null: return true;
    case Type::boolean: return p_.b == o.p_.b;
    case Type::uint: return p_.u == o.p_.u;
    case Type::sint: return p_.i == o.p_.i;
    // Two NaNs count as equal here, unlike in plain floating-point comparison, so that a copy of a
    // tree holding one still equals its source. 0.0 and -0.0 compare equal.
    case Type::real: return p_.d == o.p_.d || (std::isnan(p_.d) && std::isnan(o.p_.d));
    case Type::string: return *p_.s == *o.p_.s;
    case Type::array: return std::ranges::equal(items(), o.items());
    case Type::object: return std::ranges::equal(members(), o.members());
  }
  return false;
}

// ---- Parser -----------------------------------------------------------------------------------

namespace {

struct ParseFail {
  std::string message;
  Pos pos;
};

class Parser {
 public:
  Parser(std::string_view text, bool keep_order) : t_(text), keep_order_(keep_order) {}

  // One use per Parser: the counts, the container index and the read position are not reset, which
  // is why the entry points build a new one for each text.
  Result<Value, std::string> run() {
    count_elements();
    // A byte-order mark is not JSON: refuse it rather than silently skip it.
    skip_ws();
    Value v;
    if (!parse_value(v, 0)) return fail_text();
    skip_ws();
    if (i_ < t_.size()) {
      set_fail("trailing characters", peek_pos());
      return fail_text();
    }
    return v;
  }

 private:
  // The first pass: the number of elements of every array and object, in the order they open. It
  // trusts the text to be valid JSON (the second pass checks it), counting a value where one may
  // start: after an opening bracket or a comma, and in objects only keys. So text that is not JSON
  // can never be counted larger than its values, and a long run of commas counts nothing.
  void count_elements() {
    // `index` is the container's slot in `counts_`. For `[1,{"a":2,"b":3}]` the result is 2 and 2:
    // the array opens first and counts `1` and the object, then the object counts its two keys.
    struct Level {
      uint32_t index;
      bool object;
      bool want;  // the next value (or key) to start is a new element
    };
    std::vector<Level> open;
    // Room for the deepest nesting that the check below lets in, so the stack does not reallocate
    // during the scan.
    open.reserve(kMaxDepth + 1);
    const size_t n = t_.size();
    for (size_t k = 0; k < n; ++k) {
      const char c = t_[k];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == ':') continue;
      Level* top = open.empty() ? nullptr : &open.back();
      if (c == ',') {
        if (top) top->want = true;
        continue;
      }
      if (c == ']' || c == '}') {
        // A closing bracket with nothing open means the text is broken. Containers past this point
        // simply have no count, and `counted_elements` answers 0 for them.
        if (!top) return;
        open.pop_back();
        continue;
      }
      // Clearing `want` makes an element count once, at its first character: in `123` the `1`
      // counts and the `2` and `3` do not. In an object only a quote counts, and the flag stays
      // off until the next comma, so a string used as a member's value is not taken for a key.
      if (top && top->want && (c == '"' || !top->object)) {
        ++counts_[top->index];
        top->want = false;
      }
      if (c == '"') {
        // Brackets and commas inside strings must not count. Stepping over the character after a
        // backslash keeps an escaped quote from ending the string early. `k` stops on the closing
        // quote and the outer loop moves past it.
        for (++k; k < n && t_[k] != '"'; ++k)
          if (t_[k] == '\\') ++k;
      } else if (c == '[' || c == '{') {
        if (open.size() > static_cast<size_t>(kMaxDepth)) return;  // the second pass refuses the depth
        open.push_back({static_cast<uint32_t>(counts_.size()), c == '{', true});
        counts_.push_back(0);
      }
    }
  }

  std::string fail_text() const {
    return fail_.message + " at line " + std::to_string(fail_.pos.line) + " column " + std::to_string(fail_.pos.column);
  }
  bool set_fail(std::string msg, Pos p) {
    fail_ = {std::move(msg), p};
    return false;
  }
  // Column of the last byte consumed, counted from 1, or 0 when nothing on the line has been
  // consumed. Columns are bytes, not characters. Errors about a byte already stepped over use this
  // one; errors about the byte still ahead use `peek_pos`.
  Pos consumed_pos() const { return {line_, static_cast<uint32_t>(i_ - line_start_)}; }
  Pos peek_pos() const { return {line_, static_cast<uint32_t>(i_ - line_start_ + 1)}; }
  bool eof() const { return i_ >= t_.size(); }
  char peek() const { return t_[i_]; }

  // The only place that advances the line counter. That suffices because a raw newline is legal
  // only between tokens; inside a string it is refused as a control character.
  void skip_ws() {
    while (i_ < t_.size()) {
      const char c = t_[i_];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else if (c == '\n') {
        ++i_;
        ++line_;
        line_start_ = i_;
      } else {
        break;
      }
    }
  }

  bool parse_value(Value& out, int depth) {
    skip_ws();
    if (eof()) return set_fail("EOF while parsing a value", consumed_pos());
    const char c = peek();
    switch (c) {
      case 'n': return literal("null", out, Value::null());
      case 't': return literal("true", out, Value::boolean(true));
      case 'f': return literal("false", out, Value::boolean(false));
      case '"': {
        // `parse_string` appends, so the shared buffer must be emptied first. Reusing it saves
        // regrowing a buffer for each string value.
        scratch_.clear();
        if (!parse_string(scratch_)) return false;
        out = Value::string(std::string(scratch_));  // exactly as long as the text, not as the buffer grew
        out.end = consumed_pos();
        return true;
      }
      // `depth` is the number of containers already open around this value; the callee receives
      // its own level, so the outermost array or object is at 1 and level `kMaxDepth` is still
      // accepted.
      case '[': return parse_array(out, depth + 1);
      case '{': return parse_object(out, depth + 1);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number(out);
        return set_fail("expected value", peek_pos());
    }
  }

  // What follows the word is not looked at: in `nullx` the word is accepted and the caller then
  // stumbles over the `x`. The offending byte is consumed before the error, so `nulx` is reported
  // at column 4.
  bool literal(std::string_view word, Value& out, Value v) {
    for (size_t k = 0; k < word.size(); ++k) {
      if (eof()) return set_fail("EOF while parsing a value", consumed_pos());
      if (peek() != word[k]) {
        ++i_;
        return set_fail(k == 0 ? "expected value" : "expected ident", consumed_pos());
      }
      ++i_;
    }
    out = std::move(v);
    // Must follow the move, which overwrites `out.end` with that of the temporary.
    out.end = consumed_pos();
    return true;
  }

  // Checks the JSON grammar by hand before converting, because `from_chars` is more lenient: it
  // would take `01` or `1.`, which JSON forbids. On the way it learns whether a fraction or
  // exponent makes the number a real.
  bool parse_number(Value& out) {
    const size_t start = i_;
    const bool neg = peek() == '-';
    if (neg) ++i_;
    if (eof()) return set_fail("EOF while parsing a value", consumed_pos());
    if (peek() == '0') {
      ++i_;
      if (!eof() && peek() >= '0' && peek() <= '9') {
        ++i_;
        return set_fail("invalid number", consumed_pos());
      }
    } else if (peek() >= '1' && peek() <= '9') {
      while (!eof() && peek() >= '0' && peek() <= '9') ++i_;
    } else {
      ++i_;
      return set_fail("invalid number", consumed_pos());
    }
    bool is_float = false;
    if (!eof() && peek() == '.') {
      is_float = true;
      ++i_;
      if (eof()) return set_fail("EOF while parsing a value", consumed_pos());
      if (!(peek() >= '0' && peek() <= '9')) {
        ++i_;
        return set_fail("invalid number", consumed_pos());
      }
      while (!eof() && peek() >= '0' && peek() <= '9') ++i_;
    }
    if (!eof() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++i_;
      if (!eof() && (peek() == '+' || peek() == '-')) ++i_;
      if (eof()) return set_fail("EOF while parsing a value", consumed_pos());
      if (!(peek() >= '0' && peek() <= '9')) {
        ++i_;
        return set_fail("invalid number", consumed_pos());
      }
      while (!eof() && peek() >= '0' && peek() <= '9') ++i_;
    }
    const std::string_view text = t_.substr(start, i_ - start);
    if (!is_float) {
      if (!neg) {
        uint64_t u = 0;
        // Fails with out of range above 18446744073709551615; the text is then converted again
        // below as a double, so 18446744073709551616 becomes a real rather than an error.
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), u);
        if (ec == std::errc() && p == text.data() + text.size()) {
          out = Value::uint(u);
          out.end = consumed_pos();
          return true;
        }
      } else {
        int64_t s = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), s);
        if (ec == std::errc() && p == text.data() + text.size()) {
          out = Value::sint(s);
          out.end = consumed_pos();
          return true;
        }
      }
      // Out of both integer ranges: the number is held as a float.
    }
    double d = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    // `from_chars` reports both directions with the same code and leaves `d` unset, so the sign of
    // the exponent decides: `1e-400` reads as zero with its sign kept, while `1e400` is refused.
    if (ec == std::errc::result_out_of_range) {
      // Underflow reads as zero; overflow is refused.
      const size_t e = text.find_first_of("eE");
      const bool tiny = e != std::string_view::npos && text.substr(e + 1).find('-') == 0;
      if (!tiny) return set_fail("number out of range", consumed_pos());
      d = neg ? -0.0 : 0.0;
    } else if (ec != std::errc() || p != text.data() + text.size()) {
      return set_fail("invalid number", consumed_pos());
    }
    out = Value::real(d);
    out.end = consumed_pos();
    return true;
  }

  bool hex4(uint32_t& v) {
    v = 0;
    for (int k = 0; k < 4; ++k) {
      if (eof()) return set_fail("EOF while parsing a string", consumed_pos());
      const char c = peek();
      ++i_;
      uint32_t d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return set_fail("invalid escape", consumed_pos());
      v = v * 16 + d;
    }
    return true;
  }

  // Appends the decoded text to `s`; the caller must stand on the opening quote. The loop
  // alternates between copying a run of plain ASCII and handling the one byte that stopped it:
  // closing quote, control character, multi-byte character or escape.
  bool parse_string(std::string& s) {
    ++i_;  // opening quote
    for (;;) {
      // Copy the plain run in one go.
      const size_t run = i_;
      while (i_ < t_.size()) {
        const unsigned char c = static_cast<unsigned char>(t_[i_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++i_;
      }
      s.append(t_.substr(run, i_ - run));
      if (eof()) return set_fail("EOF while parsing a string", consumed_pos());
      const unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) {
        ++i_;
        return set_fail("control character (\\u0000-\\u001F) found while parsing a string", consumed_pos());
      }
      if (c >= 0x80) {
        // Multi-byte characters are validated before being copied, so the bytes of a string are
        // not passed on unchecked. On failure one byte is consumed so that the column points at
        // it.
        const Utf8Unit u = utf8_decode(t_, i_);
        if (!u.valid) {
          ++i_;
          return set_fail("invalid unicode code point", consumed_pos());
        }
        s.append(t_.substr(i_, u.len));
        i_ += u.len;
        continue;
      }
      // Backslash escape.
      ++i_;
      if (eof()) return set_fail("EOF while parsing a string", consumed_pos());
      const char e = peek();
      ++i_;
      switch (e) {
        case '"': s += '"'; break;
        case '\\': s += '\\'; break;
        case '/': s += '/'; break;
        case 'b': s += '\b'; break;
        case 'f': s += '\f'; break;
        case 'n': s += '\n'; break;
        case 'r': s += '\r'; break;
        case 't': s += '\t'; break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return set_fail("invalid unicode code point", consumed_pos());
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i_ + 1 >= t_.size() || t_[i_] != '\\' || t_[i_ + 1] != 'u') {
              return set_fail("lone leading surrogate in hex escape", consumed_pos());
            }
            i_ += 2;
            uint32_t lo;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return set_fail("lone leading surrogate in hex escape", consumed_pos());
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          utf8_append(s, cp);
          break;
        }
        default: return set_fail("invalid escape", consumed_pos());
      }
    }
  }

  // Containers take their storage at once in the size that count_elements found, so that reading
  // never holds a growing copy beside the value; text that differs from that count (it will fail)
  // grows the storage as it goes.
  uint32_t counted_elements() {
    // Must be called exactly once per container, at its opening bracket and before its children
    // are read; otherwise every later container would pick up a neighbour's count.
    const size_t k = next_container_++;
    return k < counts_.size() ? counts_[k] : 0;
  }

  template <class T>
  static T* room_for_one_more(T* block, uint32_t size, size_t& capacity) {
    // With a correct count this returns at once and nothing is moved. Otherwise the capacity goes
    // from 0 to 4 and then doubles to 8, 16 and so on, which keeps the total cost of moving
    // linear.
    if (size < capacity) return block;
    capacity = capacity < 4 ? 4 : capacity * 2;
    return Builder::regrow(block, size, capacity);
  }

  bool too_many(uint32_t size) {
    if (size < std::numeric_limits<uint32_t>::max()) return false;
    return set_fail("too many elements", consumed_pos());
  }

  bool parse_array(Value& out, int depth) {
    if (depth > kMaxDepth) return set_fail("recursion limit exceeded", consumed_pos());
    ++i_;  // [
    size_t capacity = counted_elements();
    Builder::start_array(out, capacity);
    // A reference to the node's own counter, so that each increment is seen at once by the
    // destructor. It stays valid because `out` itself is not moved while its children are read.
    uint32_t& size = Builder::size(out);
    skip_ws();
    if (eof()) return set_fail("EOF while parsing a list", consumed_pos());
    if (peek() == ']') {
      ++i_;
    } else {
      for (;;) {
        if (too_many(size)) return false;
        Value* items = room_for_one_more(Builder::items(out), size, capacity);
        // Stored before anything else can fail: a regrow has freed the old block, and the node
        // must not keep pointing at it.
        Builder::set_items(out, items);
        // Construct, count, then parse, in this order. If the child fails half-way, it is already
        // a counted element and is freed with the array; counting first would have destroyed a
        // slot that holds no object.
        Value* v = new (items + size) Value();
        ++size;
        if (!parse_value(*v, depth)) return false;
        skip_ws();
        if (eof()) return set_fail("EOF while parsing a list", consumed_pos());
        const char c = peek();
        ++i_;
        if (c == ']') break;
        if (c != ',') return set_fail("expected `,` or `]`", consumed_pos());
        skip_ws();
        // Checked here to give `[1,]` its own message; without this test the loop would try to
        // read `]` as a value and report that instead.
        if (!eof() && peek() == ']') {
          ++i_;
          return set_fail("trailing comma", consumed_pos());
        }
      }
    }
    // Spare room exists only when the count did not match. It is trimmed because the node records
    // no capacity and should not hold memory it cannot use.
    if (capacity > size) Builder::set_items(out, Builder::regrow(Builder::items(out), size, size));
    out.end = consumed_pos();
    return true;
  }

  bool parse_object(Value& out, int depth) {
    if (depth > kMaxDepth) return set_fail("recursion limit exceeded", consumed_pos());
    ++i_;  // {
    size_t capacity = counted_elements();
    Builder::start_object(out, capacity);
    uint32_t& size = Builder::size(out);
    // Kept in a local vector and handed to the node at the end; when order is kept it gains one
    // entry per member, in step with the members. After sorting and dropping repeats such
    // positions would no longer line up, so in that mode it stays empty.
    std::vector<Pos> key_ends;
    if (keep_order_) key_ends.reserve(capacity);
    skip_ws();
    if (eof()) return set_fail("EOF while parsing an object", consumed_pos());
    if (peek() == '}') {
      ++i_;
    } else {
      for (;;) {
        skip_ws();
        if (eof()) return set_fail("EOF while parsing an object", consumed_pos());
        if (peek() != '"') {
          // A `}` is possible here only after a comma, since an empty object was dealt with above.
          if (peek() == '}') {
            ++i_;
            return set_fail("trailing comma", consumed_pos());
          }
          ++i_;
          return set_fail("key must be a string", consumed_pos());
        }
        if (too_many(size)) return false;
        Value::Member* members = room_for_one_more(Builder::members(out), size, capacity);
        Builder::set_members(out, members);
        // As in arrays, the member is constructed and counted before its key is read, so a bad key
        // or value leaves nothing unowned.
        Value::Member* m = new (members + size) Value::Member();
        ++size;
        if (!parse_string(m->first)) return false;
        if (keep_order_) key_ends.push_back(consumed_pos());
        skip_ws();
        if (eof()) return set_fail("EOF while parsing an object", consumed_pos());
        if (peek() != ':') {
          ++i_;
          return set_fail("expected `:`", consumed_pos());
        }
        ++i_;
        if (!parse_value(m->second, depth)) return false;
        skip_ws();
        if (eof()) return set_fail("EOF while parsing an object", consumed_pos());
        const char c = peek();
        ++i_;
        if (c == '}') break;
        if (c != ',') return set_fail("expected `,` or `}`", consumed_pos());
      }
    }
    std::span<Value::Member> members(Builder::members(out), size);
    if (!keep_order_) {
      // A command's argument object: the later of repeated keys wins, members in ascending byte order.
      std::stable_sort(members.begin(), members.end(),
                       [](const Value::Member& a, const Value::Member& b) { return a.first < b.first; });
      // `kept` is the length of the finished prefix. The sort is stable, so equal keys stand in
      // text order and each later one overwrites the one before: `{"b":1,"a":2,"b":3}` sorts to
      // a:2, b:1, b:3 and ends as a:2, b:3.
      size_t kept = 0;
      for (size_t k = 0; k < members.size(); ++k) {
        if (kept > 0 && members[kept - 1].first == members[k].first) {
          members[kept - 1] = std::move(members[k]);
        } else {
          if (kept != k) members[kept] = std::move(members[k]);
          ++kept;
        }
      }
      // The tail holds moved-from members that are still live objects. They must be destroyed
      // here, before `size` shrinks, because afterwards nothing counts them any more.
      std::destroy(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
      size = static_cast<uint32_t>(kept);
    }
    if (capacity > size) Builder::set_members(out, Builder::regrow(Builder::members(out), size, size));
    out.key_ends = std::move(key_ends);
    out.end = consumed_pos();
    return true;
  }

  std::string_view t_;
  bool keep_order_;
  std::vector<uint32_t> counts_;
  size_t next_container_ = 0;
  std::string scratch_;
  size_t i_ = 0;
  uint32_t line_ = 1;
  size_t line_start_ = 0;
  ParseFail fail_;
};

}  // namespace

// Repeated keys collapse to the last and members come out sorted; key positions are not recorded.
Result<Value, std::string> parse_message(std::string_view text) { return Parser(text, false).run(); }
// Keeps the members as written, repeats included, with the position of each key, so that a reader
// can still report a duplicate at its place.
Result<Value, std::string> parse_file(std::string_view text) { return Parser(text, true).run(); }

// ---- Float text -------------------------------------------------------------------------------

namespace {

// Formats from the shortest round-trip digits. `lo`/`hi`: the range of decimal exponents of the
// first significant digit that stay in plain notation.
template <class F>
std::string format_float(F f, int lo, int hi) {
  // JSON has no spelling for NaN or infinity, so they are written as null and come back as null,
  // not as a number.
  if (!std::isfinite(f)) return "null";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits += c;
  int exp = 0;
  // The exponent arrives as `+03` or `-07`; `from_chars` accepts a minus but not a plus, hence the
  // step over it. For 1234.5 this leaves digits `12345` and exponent 3.
  std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+'), sci.data() + sci.size(), exp);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Zero is settled early, with its sign already written, so -0.0 gives `-0.0`.
  if (digits == "0") return out + "0.0";
  const int n = static_cast<int>(digits.size());
  if (exp >= lo && exp <= hi) {
    // The exponent says where the point goes. 0.001 has digit `1` and exponent -3, so two zeros
    // follow `0.`; 100 has exponent 2 and is padded to `100` plus `.0`, which keeps it readable as
    // a real; 1234.5 is split after exponent + 1 = 4 digits.
    if (exp < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exp - 1), '0');
      out += digits;
    } else if (exp + 1 >= n) {
      out += digits;
      out.append(static_cast<size_t>(exp + 1 - n), '0');
      out += ".0";
    } else {
      out += digits.substr(0, static_cast<size_t>(exp + 1));
      out += '.';
      out += digits.substr(static_cast<size_t>(exp + 1));
    }
    return out;
  }
  // Scientific form with one digit before the point, an explicit sign and no padding of the
  // exponent: 1.5e-7 and 1e+20.
  out += digits[0];
  if (n > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  out += exp < 0 ? '-' : '+';
  out += std::to_string(exp < 0 ? -exp : exp);
  return out;
}

}  // namespace

// Works on the float itself, not on a widened double, so 0.1f gives `0.1` and not the longer
// digits of its double value. The plain range differs from that of doubles: 0.000001 is written
// out here, but as `1e-6` by `format_f64`.
std::string format_f32(float f) { return format_float(f, -6, 12); }
std::string format_f64(double d) { return format_float(d, -5, 15); }

// ---- Writer -----------------------------------------------------------------------------------

namespace {

void append_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Takes a whole multi-byte unit and advances by the length it reports, so the `++i` at the
      // end of the loop must be skipped.
      i += utf8_copy_unit(out, s, i);
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

}  // namespace

// Two spaces for each container open at the moment of the call, so whether a level is pushed or
// popped before or after calling this decides the indentation.
void Writer::newline_indent() {
  out_ += '\n';
  out_.append(stack_.size() * 2, ' ');
}

void Writer::before_value() {
  // `key` has already written the separator and the indentation for this member, so its value
  // follows directly and just clears the flag.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!stack_.empty()) {
    Level& l = stack_.back();
    if (!l.empty) out_ += ',';
    l.empty = false;
    if (pretty_) newline_indent();
  }
}

void Writer::null() {
  before_value();
  out_ += "null";
}
void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}
void Writer::uint(uint64_t u) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out_.append(buf, r.ptr);
}
void Writer::sint(int64_t i) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out_.append(buf, r.ptr);
}
void Writer::f32(float f) {
  before_value();
  out_ += format_f32(f);
}
void Writer::f64(double d) {
  before_value();
  out_ += format_f64(d);
}
void Writer::string(std::string_view s) {
  before_value();
  append_escaped(out_, s);
}
// The text goes in unchecked and is not re-indented; the caller must pass one complete JSON value,
// or the whole output is broken.
void Writer::raw(std::string_view json) {
  before_value();
  out_ += json;
}
void Writer::begin_object() {
  before_value();
  out_ += '{';
  stack_.push_back({true});
}
void Writer::key(std::string_view k) {
  // An object must be open: with an empty stack `back()` is undefined. Exactly one value must
  // follow each key, as the flag set below makes that value skip its own separator.
  Level& l = stack_.back();
  if (!l.empty) out_ += ',';
  l.empty = false;
  if (pretty_) newline_indent();
  append_escaped(out_, k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}
void Writer::end_object() {
  const bool empty = stack_.back().empty;
  // Popped before the newline, so that the closing brace is indented like the line that opened the
  // object. An object without members stays `{}` even in pretty mode.
  stack_.pop_back();
  if (pretty_ && !empty) newline_indent();
  out_ += '}';
}
void Writer::begin_array() {
  before_value();
  out_ += '[';
  stack_.push_back({false});
}
void Writer::end_array() {
  const bool empty = stack_.back().empty;
  stack_.pop_back();
  if (pretty_ && !empty) newline_indent();
  out_ += ']';
}

// Walks the tree recursively, going through the same public calls as hand-written output, so
// separators and indentation are decided in one place. Members are written in stored order,
// repeats included.
void Writer::value(const Value& v) {
  switch (v.type()) {
    case Value::Type::null: null(); break;
    case Value::Type::boolean: boolean(v.as_bool()); break;
    case Value::Type::uint: uint(v.as_uint()); break;
    case Value::Type::sint: sint(v.as_sint()); break;
    case Value::Type::real: f64(v.as_real()); break;
    case Value::Type::string: string(v.as_string()); break;
    case Value::Type::array:
      begin_array();
      for (const Value& item : v.items()) value(item);
      end_array();
      break;
    case Value::Type::object:
      begin_object();
      for (const auto& [k, item] : v.members()) {
        key(k);
        value(item);
      }
      end_object();
      break;
  }
}

std::string to_text(const Value& v, bool pretty) {
  Writer w(pretty);
  w.value(v);
  return w.take();
}

// ---- Reader errors ----------------------------------------------------------------------------

namespace {

// A string as error texts quote it: quotation marks, backslashes and control characters escaped.
std::string quote_for_error(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 16) out += kHex[c >> 4];
          out += kHex[c & 15];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

// Names the kind of value and, for scalars, the value itself, as in "integer `5`". Strings are cut
// to an excerpt before quoting, so the escaping cannot be split by the cut; containers are named
// without their content.
std::string describe_found(const Value& v) {
  switch (v.type()) {
    case Value::Type::null: return "null";
    case Value::Type::boolean: return std::string("boolean `") + (v.as_bool() ? "true" : "false") + "`";
    case Value::Type::uint: return "integer `" + std::to_string(v.as_uint()) + "`";
    case Value::Type::sint: return "integer `" + std::to_string(v.as_sint()) + "`";
    case Value::Type::real: return "floating point `" + format_f64(v.as_real()) + "`";
    case Value::Type::string: return "string " + quote_for_error(quoted_value_excerpt(v.as_string()));
    case Value::Type::array: return "sequence";
    case Value::Type::object: return "map";
  }
  return "value";
}

// Reports the position where the value ends, not where it starts, since that is the one a node
// carries.
ReadError invalid_type(const Value& v, std::string_view expected) {
  return {"invalid type: " + describe_found(v) + ", expected " + std::string(expected), v.end};
}
ReadError invalid_value(const Value& v, std::string_view expected) {
  return {"invalid value: " + describe_found(v) + ", expected " + std::string(expected), v.end};
}
ReadError invalid_length(size_t len, std::string_view expected, Pos pos) {
  return {"invalid length " + std::to_string(len) + ", expected " + std::string(expected), pos};
}
ReadError missing_field(std::string_view key, Pos pos) { return {"missing field `" + std::string(key) + "`", pos}; }
ReadError duplicate_field(std::string_view key, Pos pos) { return {"duplicate field `" + std::string(key) + "`", pos}; }
// `names` must point to at least `n` entries and may be null only when `n` is 0. The wording
// follows the count: two names are joined by "or", three or more are listed after "one of", for
// example "expected one of `a`, `b`, `c`".
ReadError unknown_variant(std::string_view found, const std::string_view* names, size_t n, Pos pos) {
  // Appended piece by piece: GCC 12 at -O3 takes `"`" + std::string(name)` for an overlapping copy
  // (-Wrestrict) and the build treats warnings as errors.
  const auto quoted = [](std::string& to, std::string_view name) {
    to += '`';
    to += name;
    to += '`';
  };
  std::string msg = "unknown variant ";
  quoted(msg, quoted_value_excerpt(found));
  if (n == 0) {
    msg += ", there are no variants";
  } else if (n == 1) {
    msg += ", expected ";
    quoted(msg, names[0]);
  } else if (n == 2) {
    msg += ", expected ";
    quoted(msg, names[0]);
    msg += " or ";
    quoted(msg, names[1]);
  } else {
    msg += ", expected one of ";
    for (size_t i = 0; i < n; ++i) {
      if (i) msg += ", ";
      quoted(msg, names[i]);
    }
  }
  return {msg, pos};
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view inner) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(inner);
}

}  // namespace lumeto::json
