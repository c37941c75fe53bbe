#pragma once
// The shapes of declared records as data, for the contract the page is checked against: each
// record's keys in declaration order with their JSON types and presence, each enumeration's names,
// each tagged variant's tag key, tags and alternatives. Built from the same Record / EnumNames /
// Tagged declarations the codecs use (and asserting the same declaration checks), so the contract
// cannot drift from what the program reads and writes.
//
// Type words: "boolean", "string", "u8" "u16" "u32" "u64" "i32" "i64" "usize", "f32" "f64", "any"
// (any JSON value), "json" (JSON text passed on as it is), "array<T>", "array<T,N>" (exactly N
// values), "optional<T>" (T or null), or the name of a record, enumeration or variant, whose shape
// the same Schema holds. Records are keyed by their declared name; a name that two different shapes
// declare is listed in `clashes`.
//
// A Schema is a plain value, filled by one thread at a time.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/json/record.h"

namespace lumeto::json {

struct FieldShape {
  std::string key;
  std::string type;
  Presence presence = Presence::required;
  bool operator==(const FieldShape&) const = default;
};

struct VariantShape {
  std::string tag;                        // the key that holds the tag
  std::vector<std::string> tags;          // one per alternative, in order
  std::vector<std::string> alternatives;  // the record name of each alternative
  bool operator==(const VariantShape&) const = default;
};

struct Schema {
  std::map<std::string, std::vector<FieldShape>> records;
  std::map<std::string, std::vector<std::string>> enums;
  std::map<std::string, VariantShape> variants;
  std::set<std::string> clashes;
};

// "required", "defaulted" or "optional".
std::string_view presence_word(Presence p);

// Adds T and every shape it holds to `s`; answers T's type word.
template <class T>
std::string describe(Schema& s);

// T's type word alone.
template <class T>
std::string type_word() {
  Schema s;
  return describe<T>(s);
}

namespace detail {

// Adds `shape` under `name` to one table of `s`, listing the name as a clash when another shape
// holds it already, in this table or another.
template <class Shape>
void add_shape(Schema& s, std::map<std::string, Shape>& table, const std::string& name, Shape shape) {
  auto [it, added] = table.emplace(name, shape);
  if (!added && !(it->second == shape)) s.clashes.insert(name);
  const size_t kinds = s.records.count(name) + s.enums.count(name) + s.variants.count(name);
  if (kinds > 1) s.clashes.insert(name);
}

template <class T, class = void>
struct Shape;

// The words of the types that hold no other; "" for any other type.
template <class T>
constexpr std::string_view scalar_word() {
  if constexpr (std::is_same_v<T, bool>)
    return "boolean";
  else if constexpr (std::is_integral_v<T>)
    return int_words<T>();
  else if constexpr (std::is_same_v<T, Usize>)
    return "usize";
  else if constexpr (std::is_same_v<T, float>)
    return "f32";
  else if constexpr (std::is_same_v<T, double>)
    return "f64";
  else if constexpr (std::is_same_v<T, std::string>)
    return "string";
  else if constexpr (std::is_same_v<T, Value>)
    return "any";
  else if constexpr (std::is_same_v<T, RawJson>)
    return "json";
  else
    return "";
}

template <class T>
struct Shape<T, std::enable_if_t<!scalar_word<T>().empty()>> {
  static std::string describe(Schema&) { return std::string(scalar_word<T>()); }
};
template <class T>
struct Shape<std::optional<T>> {
  static std::string describe(Schema& s) { return "optional<" + Shape<T>::describe(s) + ">"; }
};
template <class T>
struct Shape<std::vector<T>> {
  static std::string describe(Schema& s) { return "array<" + Shape<T>::describe(s) + ">"; }
};
template <class T, size_t N>
struct Shape<std::array<T, N>> {
  static std::string describe(Schema& s) { return "array<" + Shape<T>::describe(s) + "," + std::to_string(N) + ">"; }
};

template <class E>
struct Shape<E, std::enable_if_t<std::is_enum_v<E>>> {
  static std::string describe(Schema& s) {
    (void)sizeof(Codec<E>);  // the declaration checks
    const std::string name(EnumNames<E>::name);
    add_shape(s, s.enums, name, std::vector<std::string>(EnumNames<E>::names.begin(), EnumNames<E>::names.end()));
    return name;
  }
};

template <class R>
struct Shape<R, std::enable_if_t<is_record<R>::value>> {
  static std::string describe(Schema& s) {
    (void)sizeof(Codec<R>);
    const std::string name(Record<R>::name);
    std::vector<FieldShape> fields;
    std::apply(
        [&](const auto&... f) {
          (fields.push_back(FieldShape{
               std::string(f.key),
               Shape<std::remove_cv_t<std::remove_reference_t<decltype(std::declval<R&>().*(f.member))>>>::describe(s),
               f.presence}),
           ...);
        },
        Record<R>::fields);
    add_shape(s, s.records, name, std::move(fields));
    return name;
  }
};

template <class... Alts>
struct Shape<std::variant<Alts...>, std::void_t<decltype(Tagged<std::variant<Alts...>>::tag)>> {
  using T = Tagged<std::variant<Alts...>>;
  static std::string describe(Schema& s) {
    (void)sizeof(Codec<std::variant<Alts...>>);
    VariantShape v;
    v.tag = std::string(T::tag);
    v.tags.assign(T::names.begin(), T::names.end());
    (v.alternatives.push_back(Shape<Alts>::describe(s)), ...);
    const std::string name(T::name);
    add_shape(s, s.variants, name, std::move(v));
    return name;
  }
};

}  // namespace detail

template <class T>
std::string describe(Schema& s) {
  return detail::Shape<T>::describe(s);
}

}  // namespace lumeto::json
