#pragma once
// Records: each record type is declared once, by a Record<T> specialisation listing its fields in
// declaration order, and read and written from that one declaration. Defaults are the C++ default
// member initialisers, so `T{}` is the record with every default.
//
//   struct CropRect { double x = 0, y = 0, w = 1, h = 1; };
//   template <> struct json::Record<CropRect> {
//     static constexpr std::string_view name = "CropRect";
//     static constexpr auto fields = std::make_tuple(
//         json::defaulted("x", &CropRect::x), json::defaulted("y", &CropRect::y), ...);
//   };
//
// Field kinds follow the member's C++ type: bool, uint8_t, uint32_t, uint64_t, int32_t, float (f32),
// double (f64), std::string, std::vector<T>, std::optional<T>, std::array<T, N> (fixed-length, such
// as a colour), enums with an EnumNames<E> specialisation, nested records, internally tagged
// variants (std::variant of records with a Tagged<> specialisation), json::Value (any JSON value),
// json::RawJson (JSON text written as it is) and Usize (a machine-word count; only its error words
// differ from uint64_t).
//
// Reading accepts the object form (keys matched exactly, unknown keys skipped unseen, a repeated key
// refused, the first wrong value ends the read, then the first absent required field is reported)
// and the array form (values in declaration order). Errors are plain sentences such as
// "invalid type: string \"1200\", expected u32" (a string or variant name found in the input is
// shown as quoted_value_excerpt gives it); read_file_text adds " at line L column C".
// Writing emits every field in declaration order, absent optionals as null.
//
// Declarations are checked when compiled (static_asserts of the codecs): an enumeration's name table
// holds one name per value, a tagged variant one tag per alternative, and the keys of one record,
// the names of one enumeration and the tags of one variant are distinct. Reading a large record is
// costly to compile, so a record read on its own (a command argument, a file) is instantiated once:
// its header declares `extern template struct json::Codec<T>;` after its Record<T>, which also
// asserts the checks right there, and the header's .cpp holds `template struct json::Codec<T>;`.
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/value.h"

namespace lumeto::json {

// ---- declarations a record supplies ---------------------------------------------------------

enum class Presence : uint8_t { required, defaulted, optional };

template <class R, class M>
struct Field {
  std::string_view key;
  M R::*member;
  Presence presence;
};

template <class R, class M>
constexpr Field<R, M> required(std::string_view key, M R::*m) {
  return {key, m, Presence::required};
}
template <class R, class M>
constexpr Field<R, M> defaulted(std::string_view key, M R::*m) {
  return {key, m, Presence::defaulted};
}
template <class R, class M>
constexpr Field<R, M> optional(std::string_view key, M R::*m) {
  return {key, m, Presence::optional};
}

template <class T>
struct Record;  // static constexpr std::string_view name; static constexpr auto fields = std::make_tuple(...)

// static constexpr std::string_view name; static constexpr std::array<std::string_view, N> names with
// one name per value, indices matching the values (which run from 0 without gaps).
template <class E>
struct EnumNames;

// An internally tagged variant: V is std::variant<Alt...>, each Alt a record (possibly without
// fields). static constexpr std::string_view name, tag; static constexpr std::array names (one per Alt).
template <class V>
struct Tagged;

struct Usize {
  uint64_t value = 0;
  bool operator==(const Usize&) const = default;
};

// JSON text stored and written verbatim (a saved edit list handed back to the page unparsed).
struct RawJson {
  std::string text;
  bool operator==(const RawJson&) const = default;
};

// ---- declaration checks -----------------------------------------------------------------------
//
// The codec of every record, enumeration and tagged variant asserts these when it is instantiated,
// and the explicit instantiation of each top-level record instantiates every codec it holds, so a
// declaration that breaks one does not compile.

namespace detail {

// True when `Candidate` is one of its enumeration's enumerators. Compilers print a value with no
// enumerator as a cast, "(ns::E)3", and a named one by its name; GCC and Clang agree on this.
template <auto Candidate>
constexpr bool is_enumerator() {
  constexpr std::string_view sig = __PRETTY_FUNCTION__;
  constexpr size_t at = sig.find("Candidate = ");
  static_assert(at != std::string_view::npos, "the compiler prints template arguments in an unknown way");
  return sig[at + std::string_view("Candidate = ").size()] != '(';
}

template <class E, size_t... I>
constexpr bool all_enumerators(std::index_sequence<I...>) {
  return (is_enumerator<static_cast<E>(I)>() && ...);
}

// True when the values 0 .. N-1 of E are its enumerators and N is not: a table of N names covers
// the enumeration exactly.
template <class E, size_t N>
constexpr bool enumerators_are_first(std::integral_constant<size_t, N>) {
  using U = std::underlying_type_t<E>;
  if constexpr (static_cast<uint64_t>(N) > static_cast<uint64_t>(std::numeric_limits<U>::max())) {
    return false;
  } else {
    return all_enumerators<E>(std::make_index_sequence<N>{}) && !is_enumerator<static_cast<E>(N)>();
  }
}

template <size_t N>
constexpr bool all_distinct(const std::array<std::string_view, N>& words) {
  for (size_t i = 0; i < N; ++i)
    for (size_t j = i + 1; j < N; ++j)
      if (words[i] == words[j]) return false;
  return true;
}

template <size_t N>
constexpr bool holds(const std::array<std::string_view, N>& words, std::string_view word) {
  for (const std::string_view w : words)
    if (w == word) return true;
  return false;
}

template <class R>
constexpr auto keys_of() {
  return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; },
                    Record<R>::fields);
}

}  // namespace detail

// ---- errors ---------------------------------------------------------------------------------

struct ReadError {
  std::string message;
  Pos pos;  // where reading stopped, for file text
};

template <class T>
using ReadResult = Result<T, ReadError>;

// "null", "boolean `true`", "integer `-5`", "floating point `90.0`", "string \"x\"", "sequence", "map"
std::string describe_found(const Value& v);
ReadError invalid_type(const Value& v, std::string_view expected);
ReadError invalid_value(const Value& v, std::string_view expected);
ReadError invalid_length(size_t len, std::string_view expected, Pos pos);
ReadError missing_field(std::string_view key, Pos pos);
ReadError duplicate_field(std::string_view key, Pos pos);
ReadError unknown_variant(std::string_view found, const std::string_view* names, size_t n, Pos pos);

// ---- codecs ---------------------------------------------------------------------------------

template <class T, class = void>
struct Codec;

template <class T>
ReadResult<T> read_value(const Value& v) {
  return Codec<T>::read(v);
}

template <class T>
void write_value(Writer& w, const T& x) {
  Codec<T>::write(w, x);
}

// Compact (commands, events) or pretty (files) text of any record or value.
template <class T>
std::string to_json(const T& x, bool pretty = false) {
  Writer w(pretty);
  Codec<T>::write(w, x);
  return w.take();
}

// A record from a stored file's text; errors carry the position.
template <class T>
Result<T, std::string> read_file_text(std::string_view text) {
  auto parsed = parse_file(text);
  if (!parsed) return fail(std::move(parsed).error());
  auto r = Codec<T>::read(*parsed);
  if (!r) {
    const ReadError& e = r.error();
    return fail(e.message + " at line " + std::to_string(e.pos.line) + " column " + std::to_string(e.pos.column));
  }
  return std::move(r).value();
}

template <>
struct Codec<bool> {
  static ReadResult<bool> read(const Value& v) {
    if (!v.is_bool()) return invalid_type(v, "a boolean");
    return v.as_bool();
  }
  static void write(Writer& w, bool b) { w.boolean(b); }
};

namespace detail {
template <class I>
constexpr std::string_view int_words() {
  if constexpr (std::is_same_v<I, uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<I, uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<I, uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<I, uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<I, int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<I, int64_t>)
    return "i64";
}

template <class I>
ReadResult<I> read_int(const Value& v, std::string_view words) {
  if (v.type() == Value::Type::uint) {
    if (v.as_uint() <= static_cast<uint64_t>(std::numeric_limits<I>::max())) return static_cast<I>(v.as_uint());
    return invalid_value(v, words);
  }
  if (v.type() == Value::Type::sint) {
    if constexpr (std::is_signed_v<I>) {
      if (v.as_sint() >= static_cast<int64_t>(std::numeric_limits<I>::min())) return static_cast<I>(v.as_sint());
    }
    return invalid_value(v, words);
  }
  return invalid_type(v, words);
}
}  // namespace detail

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static ReadResult<I> read(const Value& v) { return detail::read_int<I>(v, detail::int_words<I>()); }
  static void write(Writer& w, I x) {
    if constexpr (std::is_signed_v<I>)
      w.sint(x);
    else
      w.uint(x);
  }
};

template <>
struct Codec<Usize> {
  static ReadResult<Usize> read(const Value& v) {
    auto r = detail::read_int<uint64_t>(v, "usize");
    if (!r) return std::move(r).error();
    return Usize{*r};
  }
  static void write(Writer& w, Usize x) { w.uint(x.value); }
};

template <>
struct Codec<float> {
  static ReadResult<float> read(const Value& v) {
    if (!v.is_number()) return invalid_type(v, "f32");
    // Integers go to the nearest float directly: by way of a double they could round twice.
    if (v.type() == Value::Type::uint) return static_cast<float>(v.as_uint());
    if (v.type() == Value::Type::sint) return static_cast<float>(v.as_sint());
    // Beyond the float range the value is infinite; said outright, because converting a double that
    // rounds outside the float range is undefined behaviour in C++. The bound is the midpoint
    // between the largest float and 2^128, which rounds up.
    const double d = v.as_real();
    constexpr float inf = std::numeric_limits<float>::infinity();
    if (std::fabs(d) >= 0x1.ffffffp127) return d > 0 ? inf : -inf;
    return static_cast<float>(d);
  }
  static void write(Writer& w, float f) { w.f32(f); }
};

template <>
struct Codec<double> {
  static ReadResult<double> read(const Value& v) {
    if (!v.is_number()) return invalid_type(v, "f64");
    return v.as_double();
  }
  static void write(Writer& w, double d) { w.f64(d); }
};

template <>
struct Codec<std::string> {
  static ReadResult<std::string> read(const Value& v) {
    if (!v.is_string()) return invalid_type(v, "a string");
    return v.as_string();
  }
  static void write(Writer& w, const std::string& s) { w.string(s); }
};

template <>
struct Codec<Value> {
  static ReadResult<Value> read(const Value& v) { return v; }
  static void write(Writer& w, const Value& v) { w.value(v); }
};

template <>
struct Codec<RawJson> {
  static ReadResult<RawJson> read(const Value& v) { return RawJson{to_text(v)}; }
  static void write(Writer& w, const RawJson& r) { w.raw(r.text); }
};

template <class T>
struct Codec<std::optional<T>> {
  static ReadResult<std::optional<T>> read(const Value& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = Codec<T>::read(v);
    if (!r) return std::move(r).error();
    return std::optional<T>(std::move(r).value());
  }
  static void write(Writer& w, const std::optional<T>& o) {
    if (o)
      Codec<T>::write(w, *o);
    else
      w.null();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static ReadResult<std::vector<T>> read(const Value& v) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.items().size());
    for (const Value& item : v.items()) {
      auto r = Codec<T>::read(item);
      if (!r) return std::move(r).error();
      out.push_back(std::move(r).value());
    }
    return out;
  }
  static void write(Writer& w, const std::vector<T>& xs) {
    w.begin_array();
    for (const T& x : xs) Codec<T>::write(w, x);
    w.end_array();
  }
};

template <class T, size_t N>
struct Codec<std::array<T, N>> {
  static std::string words() { return "an array of length " + std::to_string(N); }
  static ReadResult<std::array<T, N>> read(const Value& v) {
    if (!v.is_array()) return invalid_type(v, words());
    const auto& items = v.items();
    std::array<T, N> out{};
    for (size_t i = 0; i < N; ++i) {
      if (i >= items.size()) return invalid_length(items.size(), words(), v.end);
      auto r = Codec<T>::read(items[i]);
      if (!r) return std::move(r).error();
      out[i] = std::move(r).value();
    }
    if (items.size() > N) return invalid_length(items.size(), "fewer elements in array", v.end);
    return out;
  }
  static void write(Writer& w, const std::array<T, N>& xs) {
    w.begin_array();
    for (const T& x : xs) Codec<T>::write(w, x);
    w.end_array();
  }
};

// Enumerations: the variant's name as a string, or an object with that one key holding null.
template <class E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
  static_assert(detail::enumerators_are_first<E>(std::integral_constant<size_t, EnumNames<E>::names.size()>{}),
                "json::EnumNames: the table must hold one name for each value of the enumeration");
  static_assert(detail::all_distinct(EnumNames<E>::names), "json::EnumNames: two values have the same name");
  static_assert(!EnumNames<E>::name.empty(), "json::EnumNames: the enumeration needs its name");

  static constexpr auto& names() { return EnumNames<E>::names; }
  static ReadResult<E> by_name(std::string_view s, Pos pos) {
    for (size_t i = 0; i < names().size(); ++i)
      if (names()[i] == s) return static_cast<E>(i);
    return unknown_variant(s, names().data(), names().size(), pos);
  }
  static ReadResult<E> read(const Value& v) {
    if (v.is_string()) return by_name(v.as_string(), v.end);
    if (v.is_object()) {
      if (v.members().size() != 1) {
        ReadError e{"invalid value: map, expected map with a single key", v.end};
        return e;
      }
      const std::string& k = v.members().front().first;
      const Value& inner = v.members().front().second;
      auto r = by_name(k, v.key_ends.empty() ? v.end : v.key_ends.front());
      if (!r) return r;
      if (!inner.is_null()) return invalid_type(inner, "unit");
      return r;
    }
    return invalid_type(v, "string or map");
  }
  static void write(Writer& w, E e) { w.string(names()[static_cast<size_t>(e)]); }
};

template <class E>
std::string_view enum_name(E e) {
  return Codec<E>::names()[static_cast<size_t>(e)];
}

namespace detail {

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(Record<T>::fields)>> : std::true_type {};

template <class T>
constexpr size_t field_count() {
  return std::tuple_size_v<std::decay_t<decltype(Record<T>::fields)>>;
}

template <class T>
constexpr bool all_required() {
  return std::apply([](const auto&... f) { return ((f.presence == Presence::required) && ... && true); },
                    Record<T>::fields);
}

// Reads one field's value into `out`, or leaves the reason in `err`.
template <class R, class F>
void read_field(R& out, const F& f, const Value& val, std::optional<ReadError>& err) {
  using M = std::remove_reference_t<decltype(out.*(f.member))>;
  auto r = Codec<M>::read(val);
  if (!r)
    err = std::move(r).error();
  else
    out.*(f.member) = std::move(r).value();
}

// Reads the fields of R from an object's members. `skip_key` (the variant tag) is ignored.
template <class R>
ReadResult<R> read_members(const Value& v, std::string_view skip_key = {}) {
  constexpr size_t n = field_count<R>();
  R out{};
  std::array<bool, n> seen{};
  const auto& members = v.members();
  for (size_t m = 0; m < members.size(); ++m) {
    // Plain references, not a structured binding: lambdas may not capture bindings before C++20's
    // clang support of it.
    const std::string& key = members[m].first;
    const Value& val = members[m].second;
    if (!skip_key.empty() && key == skip_key) continue;
    std::optional<ReadError> err;
    bool matched = false;
    size_t idx = 0;
    std::apply(
        [&](const auto&... f) {
          (([&] {
             const size_t i = idx++;
             if (matched || err || f.key != key) return;
             matched = true;
             if (seen[i]) {
               err = duplicate_field(key, m < v.key_ends.size() ? v.key_ends[m] : v.end);
               return;
             }
             seen[i] = true;
             read_field(out, f, val, err);
           }()),
           ...);
        },
        Record<R>::fields);
    if (err) return *err;
  }
  // Completion in declaration order: the first absent required field is the one reported.
  std::optional<ReadError> err;
  size_t idx = 0;
  std::apply(
      [&](const auto&... f) {
        (([&] {
           const size_t i = idx++;
           if (err || seen[i]) return;
           if (f.presence == Presence::required) err = missing_field(f.key, v.end);
           // Defaulted fields keep R{}'s value; optional ones are std::optional and stay empty.
         }()),
         ...);
      },
      Record<R>::fields);
  if (err) return *err;
  return out;
}

// Reads the fields of R from array items starting at `first`. `expected_short` names the record in
// the too-short error; `expected_long` is the too-long error's words.
template <class R>
ReadResult<R> read_items(const Value& v, size_t first, const std::string& expected_short,
                         const std::string& expected_long) {
  R out{};
  const auto& items = v.items();
  std::optional<ReadError> err;
  size_t idx = 0;
  std::apply(
      [&](const auto&... f) {
        (([&] {
           const size_t i = first + idx++;
           if (err) return;
           if (i >= items.size()) {
             // The length reported is the position of the first value still needed, so a defaulted
             // field that the array left out before it is not counted as missing.
             if (f.presence != Presence::defaulted) err = invalid_length(i - first, expected_short, v.end);
             return;
           }
           read_field(out, f, items[i], err);
         }()),
         ...);
      },
      Record<R>::fields);
  if (err) return *err;
  if (items.size() > first + field_count<R>()) return invalid_length(items.size() - first, expected_long, v.end);
  return out;
}

template <class R>
void write_members(Writer& w, const R& x) {
  std::apply(
      [&](const auto&... f) {
        ((w.key(f.key),
          Codec<std::remove_cv_t<std::remove_reference_t<decltype(x.*(f.member))>>>::write(w, x.*(f.member))),
         ...);
      },
      Record<R>::fields);
}

}  // namespace detail

// The members are defined outside the class, so not inline: a record whose header declares its
// codec `extern template` is then read and written only in its own unit (reading a large record
// costs seconds and hundreds of megabytes to compile), and its callers never instantiate it.
template <class R>
struct Codec<R, std::enable_if_t<detail::is_record<R>::value>> {
  static_assert(detail::all_distinct(detail::keys_of<R>()), "json::Record: two fields of one record have the same key");

  static ReadResult<R> read(const Value& v);
  static void write(Writer& w, const R& x);
};

template <class R>
ReadResult<R> Codec<R, std::enable_if_t<detail::is_record<R>::value>>::read(const Value& v) {
  if (v.is_object()) return detail::read_members<R>(v);
  if (v.is_array()) {
    return detail::read_items<R>(
        v, 0,
        "struct " + std::string(Record<R>::name) + " with " + std::to_string(detail::field_count<R>()) + " elements",
        "fewer elements in array");
  }
  return invalid_type(v, "struct " + std::string(Record<R>::name));
}

template <class R>
void Codec<R, std::enable_if_t<detail::is_record<R>::value>>::write(Writer& w, const R& x) {
  w.begin_object();
  detail::write_members(w, x);
  w.end_object();
}

// Internally tagged variants: {"kind": "ratio", "w": 4, "h": 3} or ["ratio", 4, 3].
template <class... Alts>
struct Codec<std::variant<Alts...>, std::void_t<decltype(Tagged<std::variant<Alts...>>::tag)>> {
  using V = std::variant<Alts...>;
  using T = Tagged<V>;
  static_assert(T::names.size() == sizeof...(Alts),
                "json::Tagged: the table must hold one tag for each alternative of the variant");
  static_assert(detail::all_distinct(T::names), "json::Tagged: two alternatives have the same tag");
  static_assert((!detail::holds(detail::keys_of<Alts>(), T::tag) && ...),
                "json::Tagged: an alternative has a field with the tag's key");

  template <size_t I = 0>
  static ReadResult<V> read_alt(size_t which, const Value& v, bool array_form) {
    if constexpr (I == sizeof...(Alts)) {
      return ReadError{"unreachable variant", v.end};
    } else {
      if (which != I) return read_alt<I + 1>(which, v, array_form);
      using A = std::variant_alternative_t<I, V>;
      ReadResult<A> r = array_form
                            ? detail::read_items<A>(v, 1,
                                                    "struct variant " + std::string(T::name) +
                                                        "::" + std::string(Record<A>::name) + " with " +
                                                        std::to_string(detail::field_count<A>()) + " elements",
                                                    std::to_string(detail::field_count<A>()) + " elements in sequence")
                            : detail::read_members<A>(v, T::tag);
      if (!r) return std::move(r).error();
      return V(std::in_place_index<I>, std::move(r).value());
    }
  }

  static ReadResult<size_t> variant_index(const Value& tag, Pos pos) {
    if (!tag.is_string()) return invalid_type(tag, "variant identifier");
    for (size_t i = 0; i < T::names.size(); ++i)
      if (T::names[i] == tag.as_string()) return i;
    return unknown_variant(tag.as_string(), T::names.data(), T::names.size(), pos);
  }

  static ReadResult<V> read(const Value& v);
  static void write(Writer& w, const V& x);
};

// Outside the class, so not inline, like the record codec's members.
template <class... Alts>
ReadResult<std::variant<Alts...>>
Codec<std::variant<Alts...>, std::void_t<decltype(Tagged<std::variant<Alts...>>::tag)>>::read(const Value& v) {
  if (v.is_object()) {
    const Value* tag = v.find(T::tag);
    if (!tag) return missing_field(T::tag, v.end);
    auto idx = variant_index(*tag, tag->end);
    if (!idx) return std::move(idx).error();
    return read_alt(*idx, v, false);
  }
  if (v.is_array()) {
    if (v.items().empty()) return missing_field(T::tag, v.end);
    auto idx = variant_index(v.items().front(), v.items().front().end);
    if (!idx) return std::move(idx).error();
    return read_alt(*idx, v, true);
  }
  return invalid_type(v, "internally tagged enum " + std::string(T::name));
}

template <class... Alts>
void Codec<std::variant<Alts...>, std::void_t<decltype(Tagged<std::variant<Alts...>>::tag)>>::write(
    Writer& w, const std::variant<Alts...>& x) {
  w.begin_object();
  w.key(T::tag);
  w.string(T::names[x.index()]);
  std::visit([&](const auto& alt) { detail::write_members(w, alt); }, x);
  w.end_object();
}

// ---- command arguments -------------------------------------------------------------------------

// The reader error of a required argument absent from the argument object.
std::string missing_key_text(std::string_view command, std::string_view key);
// The text a command answers when its argument `key` cannot be read: the "invalid args" wrapper.
std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view inner);

// Reads argument `key` of `command` from the argument object. Absent (or non-object arguments): an
// error for a required argument. Errors are already wrapped.
template <class T>
Result<T, std::string> read_arg(const Value& args, std::string_view command, std::string_view key) {
  const Value* v = args.is_object() ? args.find(key) : nullptr;
  if (!v) return fail(invalid_args_text(command, key, missing_key_text(command, key)));
  auto r = Codec<T>::read(*v);
  if (!r) return fail(invalid_args_text(command, key, r.error().message));
  return std::move(r).value();
}

// An optional argument: absent or null gives none.
template <class T>
Result<std::optional<T>, std::string> read_optional_arg(const Value& args, std::string_view command,
                                                        std::string_view key) {
  const Value* v = args.is_object() ? args.find(key) : nullptr;
  if (!v || v->is_null()) return std::optional<T>{};
  auto r = Codec<T>::read(*v);
  if (!r) return fail(invalid_args_text(command, key, r.error().message));
  return std::optional<T>(std::move(r).value());
}

}  // namespace lumeto::json
