/*
 * Feeds short literal texts to the JSON parser, the record codecs, the schema description and the
 * command-argument helpers, and compares values, written text and whole error sentences. The small
 * records below, with their name tables and field lists, give the codecs types to instantiate, so
 * a broken declaration already fails at compile time. Syntax tests work on plain values, while
 * record tests go from text through a parsed value into a codec and often back to text. Tests
 * share no objects; the one process-wide state they touch is the numeric locale, which its test
 * sets back. Error texts are compared exactly, so a change of wording or reported column shows up
 * here.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "core/base/utf8.h"
#include "core/json/record.h"
#include "core/json/schema.h"
#include "core/json/value.h"
#include "core/testing/json_read.h"

namespace lumeto::json {
namespace {

// ---- small records that exercise every reading rule --------------------------------------------

enum class Mode : uint8_t { fit, fill, pad };
// Has exactly two values because the unknown-variant error words two names as "`left` or `right`"
// but three as "one of ...".
enum class Two : uint8_t { left, right };

struct Inner {
  uint8_t quality = 85;
  bool flag = true;
  bool operator==(const Inner&) const = default;
};

// The initialisers here are not fallbacks when reading: a key absent from the text is an error,
// whatever value the member starts with.
struct Strict {  // all required
  uint32_t width = 0;
  uint32_t height = 0;
  Mode mode = Mode::fit;
  bool operator==(const Strict&) const = default;
};

// Reading starts from `Loose{}`, so these initialisers are the values that absent keys leave in
// place.
struct Loose {  // all defaulted
  bool enabled = false;
  std::string prefix = "x";
  float amount = 0.5f;
  std::array<uint8_t, 3> color{255, 255, 255};
  std::optional<uint64_t> target;
  Inner inner;
  bool operator==(const Loose&) const = default;
};

// One field of each presence: `id` required, `note` optional, `delta` defaulted. The difference
// between the last two shows only in the array form.
struct Mixed {
  uint64_t id = 0;
  std::optional<std::string> note;
  int32_t delta = -1;
  bool operator==(const Mixed&) const = default;
};

// A record without fields, so that a variant alternative consisting of its tag alone is covered.
struct Free {
  bool operator==(const Free&) const = default;
};
struct Ratio {
  uint32_t w = 0;
  uint32_t h = 0;
  bool operator==(const Ratio&) const = default;
};
using Aspect = std::variant<Free, Ratio>;

}  // namespace

// The unnamed namespace is closed before these specialisations because they must be declared in a
// namespace that encloses their primary template, here lumeto::json.
template <>
struct EnumNames<Mode> {
  static constexpr std::string_view name = "Mode";
  // The codec converts between index and value directly, so "fill" at index 1 is Mode::fill. The
  // compile-time checks cover the number and distinctness of names, not their order: two swapped
  // names would compile and read as each other's value.
  static constexpr std::array<std::string_view, 3> names{"fit", "fill", "pad"};
};
template <>
struct EnumNames<Two> {
  static constexpr std::string_view name = "Two";
  static constexpr std::array<std::string_view, 2> names{"left", "right"};
};
template <>
struct Record<Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr auto fields = std::make_tuple(defaulted("quality", &Inner::quality),
                                                 defaulted("flag", &Inner::flag));
};
template <>
struct Record<Strict> {
  static constexpr std::string_view name = "Strict";
  // This order is also the array form: `[1,2,"fill"]` is width 1, height 2, mode fill. Reordering
  // the list changes what such arrays mean and the order in which keys are written.
  static constexpr auto fields = std::make_tuple(required("width", &Strict::width), required("height", &Strict::height),
                                                 required("mode", &Strict::mode));
};
template <>
struct Record<Loose> {
  static constexpr std::string_view name = "Loose";
  // All six are defaulted, so both `{}` and `[]` are complete texts of this record. `target` is a
  // std::optional but is declared defaulted, which lets an array end before it.
  static constexpr auto fields = std::make_tuple(
      defaulted("enabled", &Loose::enabled), defaulted("prefix", &Loose::prefix), defaulted("amount", &Loose::amount),
      defaulted("color", &Loose::color), defaulted("target", &Loose::target), defaulted("inner", &Loose::inner));
};
template <>
struct Record<Mixed> {
  static constexpr std::string_view name = "Mixed";
  static constexpr auto fields = std::make_tuple(required("id", &Mixed::id), optional("note", &Mixed::note),
                                                 defaulted("delta", &Mixed::delta));
};
template <>
struct Record<Free> {
  static constexpr std::string_view name = "Free";
  static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<Ratio> {
  static constexpr std::string_view name = "Ratio";
  static constexpr auto fields = std::make_tuple(required("w", &Ratio::w), required("h", &Ratio::h));
};
template <>
struct Tagged<Aspect> {
  static constexpr std::string_view name = "Aspect";
  static constexpr std::string_view tag = "kind";
  // Indexed by the variant's alternative: index 0 is Free and index 1 is Ratio, both when a tag is
  // looked up and when one is written. The order must follow the std::variant's.
  static constexpr std::array<std::string_view, 2> names{"free", "ratio"};
};

namespace {

using testing::read_error;
using testing::read_ok;

// The column is the 1-based place of the character where reading stopped: in `[1,]` it is the `]`
// at 4. When the text ends too early it is the last character read, which gives column 0 for empty
// text.
TEST(JsonSyntax, RefusesWhatIsNotOneJsonValue) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
      {"[] x", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[\n  tru]", "expected ident at line 2 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 2"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
  };
  for (const auto& c : cases) {
    auto r = parse_file(c.text);
    // ASSERT leaves the test here if the text parsed, so that error() is not asked of a result
    // holding a value.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(JsonSyntax, DeepNestingIsAnErrorNotACrash) {
  // The lists are left open, so the depth limit has to stop the parser long before the text ends;
  // the search below tells that error from the end-of-text one.
  std::string deep(100000, '[');
  auto r = parse_message(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("recursion limit exceeded"), std::string::npos);
  // Exactly kMaxDepth levels are still accepted, which pins the limit as inclusive.
  std::string ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(parse_message(ok).ok());
}

// Whole numbers are kept exactly while they fit 64 bits: 2^64-1 is uint, one more becomes real,
// and -2^63 is the last sint. A fraction or exponent makes a number real even when it is whole,
// which is why an integer field refuses `90.0`. Too small a number, 1e-400, is accepted, whereas
// 1e400 is an error.
TEST(JsonSyntax, NumbersKeepTheirForm) {
  struct Case {
    const char* text;
    Value::Type type;
  } cases[] = {
      {"0", Value::Type::uint},
      {"18446744073709551615", Value::Type::uint},
      {"18446744073709551616", Value::Type::real},
      {"-1", Value::Type::sint},
      {"-9223372036854775808", Value::Type::sint},
      {"-9223372036854775809", Value::Type::real},
      {"3.0", Value::Type::real},
      {"1e2", Value::Type::real},
      {"1e-400", Value::Type::real},
  };
  for (const auto& c : cases) {
    auto r = parse_message(c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r->type(), c.type) << c.text;
  }
}

// The file form has to keep both `b` members, because the record reader can report a repeated key
// only if the repetition is still in the parsed value.
TEST(JsonSyntax, MessagesKeepTheLaterKeyInByteOrderFilesKeepTheText) {
  auto m = parse_message(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(to_text(*m), R"({"a":2,"b":3})");
  auto f = parse_file(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(to_text(*f), R"({"b":1,"a":2,"b":3})");
}

// Containers are stored at the size the text has, whatever shape it takes; a copy owns its own
// storage and a moved-from value is null.
TEST(JsonValue, ContainersOfEveryShapeReadWholeAndCopyDeep) {
  // Some strings hold commas, brackets and an escaped quote, which must not count as structure
  // when a container's size is worked out. Empty containers appear alone, nested and as members.
  for (std::string text : {"[]", "{}", "[[],[[]],{}]", R"([1,"a,]",{"k":[2,3],"":{}},[4],"\"[",-5])",
                           R"({"z":[1,2,3],"a":{"b":[{"c":null}]},"m":"}"})", "[[[1,2],[3]],[[4,5,6]]]"}) {
    // The file parser is needed for comparing with the input: `z` stands before `a` in one text,
    // and the message parser would reorder them.
    auto v = parse_file(text);
    ASSERT_TRUE(v.ok()) << text;
    EXPECT_EQ(to_text(*v), text);
    Value copy = *v;
    EXPECT_EQ(copy, *v);
    Value moved = std::move(copy);
    EXPECT_TRUE(copy.is_null());
    EXPECT_EQ(to_text(moved), text);
  }
  Value list = Value::array({Value::string("x"), Value::uint(1)});
  Value other = list;
  // Changing an item through the copy must leave the source alone; shared storage would show up as
  // "y" in both texts.
  other.items()[0] = Value::string("y");
  EXPECT_EQ(to_text(list), R"(["x",1])");
  EXPECT_EQ(to_text(other), R"(["y",1])");
  // An accessor of the wrong type gives an empty or zero value, not a failure. A caller therefore
  // has to check the type first, as the codecs do, or it cannot tell a mismatch from a real empty
  // value.
  EXPECT_TRUE(Value::uint(3).items().empty());
  EXPECT_EQ(Value::uint(3).as_string(), "");
  EXPECT_EQ(Value::string("s").as_uint(), 0u);
}

TEST(JsonText, FloatsAreShortestAndLocaleFree) {
  // A user's locale with a decimal comma must not leak into the text.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  struct F32 {
    float f;
    const char* text;
  } f32s[] = {{0.22f, "0.22"},
              {45.f, "45.0"},
              {-30.f, "-30.0"},
              {1e-7f, "1e-7"},
              {2e13f, "2e+13"},
              {0.000001f, "0.000001"},
              {123456.5f, "123456.5"},
              {0.8f, "0.8"},
              {1e12f, "1000000000000.0"},
              {1.5e-7f, "1.5e-7"},
              {0.f, "0.0"},
              {-0.f, "-0.0"},
              {std::numeric_limits<float>::infinity(), "null"},
              {std::nanf(""), "null"}};
  // Whole values keep a `.0` so that they read back as real, and zero keeps its sign. Infinity and
  // NaN have no JSON form and become null.
  for (const auto& c : f32s) EXPECT_EQ(format_f32(c.f), c.text) << c.text;
  struct F64 {
    double d;
    const char* text;
  } f64s[] = {{0.1, "0.1"},   {1e15, "1000000000000000.0"}, {1e16, "1e+16"}, {0.00001, "0.00001"}, {0.000001, "1e-6"},
              {90.0, "90.0"}, {-2.5e-300, "-2.5e-300"}};
  // The switch to exponent form depends on the type: 0.000001 is written out as a float but is
  // 1e-6 as a double, and 1e15 is written out as a double while the float 2e13 already has an
  // exponent.
  for (const auto& c : f64s) EXPECT_EQ(format_f64(c.d), c.text) << c.text;
  // The locale belongs to the whole process, so tests that run later would otherwise inherit it.
  std::setlocale(LC_NUMERIC, "C");
}

TEST(JsonText, StringsEscapeOnlyWhatMustBeEscapedAndNeverWriteBadUtf8) {
  Writer w;
  w.string("q\" b\\ / \b\t\n\f\r \x01 \x1f ก é");
  EXPECT_EQ(w.text(), "\"q\\\" b\\\\ / \\b\\t\\n\\f\\r \\u0001 \\u001f ก é\"");
  Writer bad;
  // The literal is split because a hex escape takes every hex digit that follows: written
  // together, the `b` would become part of \xFF.
  bad.string(
      "a\xFF"
      "b\xC3");
  // Each bad byte, the stray 0xFF and the 0xC3 cut off by the end of the string, is replaced by
  // U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_EQ(bad.text(),
            "\"a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\"");
  EXPECT_TRUE(utf8_is_valid(bad.text()));
}

TEST(JsonText, PrettyFormUsesTwoSpacesAndNoFinalLineBreak) {
  auto v = parse_message(R"({"a":[1,[255,255,255]],"b":{},"c":[],"d":{"e":null}})");
  ASSERT_TRUE(v.ok());
  // Empty containers stay on one line as `{}` and `[]`, while every item of a filled one gets its
  // own line, even short runs of numbers.
  EXPECT_EQ(to_text(*v, true),
            "{\n  \"a\": [\n    1,\n    [\n      255,\n      255,\n      255\n    ]\n  ],\n  \"b\": {},\n"
            "  \"c\": [],\n  \"d\": {\n    \"e\": null\n  }\n}");
}

TEST(JsonRecords, ReadingErrorsNameTheValueAndTheExpectation) {
  struct Case {
    const char* text;
    const char* error;
  } strict[] = {
      {R"({"width":"1200","height":1,"mode":"fit"})", "invalid type: string \"1200\", expected u32"},
      {R"({"width":-5,"height":1,"mode":"fit"})", "invalid value: integer `-5`, expected u32"},
      {R"({"width":4294967296,"height":1,"mode":"fit"})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"width":90.0,"height":1,"mode":"fit"})", "invalid type: floating point `90.0`, expected u32"},
      {R"({"width":1,"height":1,"mode":"Fit"})", "unknown variant `Fit`, expected one of `fit`, `fill`, `pad`"},
      {R"({"width":1,"height":1,"mode":{"fit":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"width":1,"height":1,"mode":{}})", "invalid value: map, expected map with a single key"},
      {R"({"width":1,"height":1,"mode":1})", "invalid type: integer `1`, expected string or map"},
      {R"({"width":1,"height":1})", "missing field `mode`"},
      // Keys are walked in byte order: the bad `height` is reported before the bad `width`, and a
      // wrong value before a missing key.
      {R"({"width":"a","height":"b"})", "invalid type: string \"b\", expected u32"},
      {R"([])", "invalid length 0, expected struct Strict with 3 elements"},
      {R"([1,2,"fit",4])", "invalid length 4, expected fewer elements in array"},
      {R"("x")", "invalid type: string \"x\", expected struct Strict"},
  };
  // An integer of the wrong size or sign is an "invalid value", while another kind of value is an
  // "invalid type": 4294967296 is 2^32, one past u32, but `90.0` is no integer at all. For
  // `{"fit":1}` the name is looked up first and accepted, so the complaint is about the 1, which
  // had to be null.
  for (const auto& c : strict) EXPECT_EQ(read_error<Strict>(c.text), c.error) << c.text;

  struct Case2 {
    const char* text;
    const char* error;
  } loose[] = {
      {R"({"enabled":null})", "invalid type: null, expected a boolean"},
      {R"({"enabled":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"color":[1,2]})", "invalid length 2, expected an array of length 3"},
      {R"({"color":[1,2,3,4]})", "invalid length 4, expected fewer elements in array"},
      {R"({"color":[1,2,256]})", "invalid value: integer `256`, expected u8"},
      {R"({"inner":null})", "invalid type: null, expected struct Inner"},
      {R"({"inner":{"quality":300}})", "invalid value: integer `300`, expected u8"},
      {R"({"prefix":["a"]})", "invalid type: sequence, expected a string"},
      {R"({"amount":"x"})", "invalid type: string \"x\", expected f32"},
  };
  // A default stands in for an absent key only: null is a value like any other, and neither a
  // boolean nor a nested record takes it.
  for (const auto& c : loose) EXPECT_EQ(read_error<Loose>(c.text), c.error) << c.text;
  EXPECT_EQ(read_error<Two>(R"("up")"), "unknown variant `up`, expected `left` or `right`");
}

TEST(JsonRecords, DefaultsUnknownKeysAndArrayForms) {
  EXPECT_EQ(read_ok<Loose>("{}"), Loose{});
  EXPECT_EQ(read_ok<Loose>("[]"), Loose{});
  // The unknown key's value is skipped whatever its shape, so nothing inside it can cause an
  // error.
  EXPECT_EQ(read_ok<Loose>(R"({"foo":[1,{"x":null}]})"), Loose{});
  // Items go to fields by position. The last one is Inner in object form, whose only key is
  // unknown to Inner, so `inner` keeps its defaults.
  Loose l = read_ok<Loose>(R"([true,"p",5,[1,2,3],null,{"mode":{"fit":null}}])");
  EXPECT_TRUE(l.enabled);
  // The text has the integer 5; a float field accepts integers, though an integer field does not
  // accept `5.0`.
  EXPECT_EQ(l.amount, 5.0f);
  EXPECT_EQ(l.color, (std::array<uint8_t, 3>{1, 2, 3}));
  EXPECT_FALSE(l.target.has_value());
  // 1e39 is valid as a double but beyond the largest float, about 3.4e38, so the codec stores
  // infinity instead of reporting an error.
  Loose inf = read_ok<Loose>(R"({"amount":1e39,"target":7})");
  EXPECT_TRUE(std::isinf(inf.amount));
  EXPECT_EQ(inf.target, 7u);
  // The infinite amount is written as null, which a float field does not accept when read.
  EXPECT_EQ(
      to_json(inf),
      R"({"enabled":false,"prefix":"x","amount":null,"color":[255,255,255],"target":7,"inner":{"quality":85,"flag":true}})");
  EXPECT_EQ(read_ok<Strict>(R"({"height":2,"mode":{"pad":null},"width":1})"), (Strict{1, 2, Mode::pad}));
  EXPECT_EQ(read_ok<Strict>(R"([1,2,"fill"])"), (Strict{1, 2, Mode::fill}));
  // Optional without a default is required in the array form, like a required field.
  EXPECT_EQ(read_error<Mixed>("[1]"), "invalid length 1, expected struct Mixed with 3 elements");
  // `delta` may be left off the end because it is defaulted, and it stays -1. `note` has to be
  // present, if only as null.
  EXPECT_EQ(read_ok<Mixed>("[1,null]"), (Mixed{1, std::nullopt, -1}));
  EXPECT_EQ(read_ok<Mixed>(R"({"id":3,"delta":-7})"), (Mixed{3, std::nullopt, -7}));
}

TEST(JsonRecords, TaggedVariants) {
  // Free has no fields, so `w` is an unknown key here and its string value goes unread.
  EXPECT_EQ(read_ok<Aspect>(R"({"kind":"free","w":"ignored"})"), Aspect(Free{}));
  // The tag is looked up before the fields are read, so it can stand anywhere in the object.
  EXPECT_EQ(read_ok<Aspect>(R"({"h":3,"kind":"ratio","w":4})"), Aspect(Ratio{4, 3}));
  EXPECT_EQ(read_ok<Aspect>(R"(["ratio",4,3])"), Aspect(Ratio{4, 3}));
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"kind":"ratio","h":3})", "missing field `w`"},
      {R"({"w":4,"h":3})", "missing field `kind`"},
      {R"("free")", "invalid type: string \"free\", expected internally tagged enum Aspect"},
      {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":"square"})", "unknown variant `square`, expected `free` or `ratio`"},
      {R"([])", "missing field `kind`"},
      {R"(["ratio",4])", "invalid length 1, expected struct variant Aspect::Ratio with 2 elements"},
      {R"(["ratio",4,3,2])", "invalid length 3, expected 2 elements in sequence"},
  };
  // Lengths in the array form leave out the tag: `["ratio",4]` has two items but reports length 1.
  // The words "Aspect::Ratio" come from the record's name, not from its tag.
  for (const auto& c : cases) EXPECT_EQ(read_error<Aspect>(c.text), c.error) << c.text;
  EXPECT_EQ(to_json(Aspect(Ratio{4, 3})), R"({"kind":"ratio","w":4,"h":3})");
  EXPECT_EQ(to_json(Aspect(Free{})), R"({"kind":"free"})");
}

TEST(JsonSchema, DescribesKeysTypesEnumsAndVariantsFromTheDeclarations) {
  // One schema collects the results of all the describe calls below, so the checks that follow
  // depend on those calls having run.
  Schema s;
  EXPECT_EQ(describe<std::vector<Mixed>>(s), "array<Mixed>");
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((describe<std::optional<std::array<float, 2>>>(s)), "optional<array<f32,2>>");
  EXPECT_EQ(describe<Loose>(s), "Loose");
  EXPECT_EQ(describe<std::vector<Aspect>>(s), "array<Aspect>");
  EXPECT_EQ(describe<Strict>(s), "Strict");
  const std::vector<FieldShape> loose = {
      {"enabled", "boolean", Presence::defaulted},      {"prefix", "string", Presence::defaulted},
      {"amount", "f32", Presence::defaulted},           {"color", "array<u8,3>", Presence::defaulted},
      {"target", "optional<u64>", Presence::defaulted}, {"inner", "Inner", Presence::defaulted},
  };
  EXPECT_EQ(s.records.at("Loose"), loose);
  EXPECT_EQ(s.records.at("Inner").size(), 2u);  // held records come along
  EXPECT_EQ(s.records.at("Mixed")[1], (FieldShape{"note", "optional<string>", Presence::optional}));
  EXPECT_EQ(s.records.at("Strict")[2].type, "Mode");
  EXPECT_EQ(s.enums.at("Mode"), (std::vector<std::string>{"fit", "fill", "pad"}));
  EXPECT_EQ(s.variants.at("Aspect"), (VariantShape{"kind", {"free", "ratio"}, {"Free", "Ratio"}}));
  // A record without fields still gets an entry; at() would throw if it had none.
  EXPECT_TRUE(s.records.at("Free").empty());
  EXPECT_TRUE(s.clashes.empty());
}

TEST(JsonRecords, FilesRefuseRepeatedKeysWithAPosition) {
  auto dup = read_file_text<Mixed>("{\n  \"id\": 1,\n  \"id\": 2\n}");
  ASSERT_FALSE(dup.ok());
  // The position is that of the repeated key's closing quote: two spaces, then `"id"` in columns 3
  // to 6.
  EXPECT_EQ(dup.error(), "duplicate field `id` at line 3 column 6");
  auto wrong = read_file_text<Mixed>("{\"id\": \"x\"}");
  ASSERT_FALSE(wrong.ok());
  // Here the position is the end of the wrong value, the closing quote of "x".
  EXPECT_EQ(wrong.error(), "invalid type: string \"x\", expected u64 at line 1 column 10");
  auto missing = read_file_text<Mixed>("{}");
  ASSERT_FALSE(missing.ok());
  // An absent key has no place of its own, so the end of the object is reported, the `}` in column
  // 2.
  EXPECT_EQ(missing.error(), "missing field `id` at line 1 column 2");
}

TEST(JsonArgs, WrapperTexts) {
  auto args = parse_message(R"({"jobId":"7"})");
  ASSERT_TRUE(args.ok());
  // A string of digits is not converted to a number.
  auto bad = read_arg<uint64_t>(*args, "cancel_batch", "jobId");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid args `jobId` for command `cancel_batch`: invalid type: string \"7\", expected u64");
  auto none = read_arg<uint64_t>(Value::object(), "cancel_batch", "jobId");
  EXPECT_EQ(none.error(),
            "invalid args `jobId` for command `cancel_batch`: command cancel_batch missing required key jobId");
  // Arguments that are not an object count as having no keys, so the error is the missing-key one,
  // not a type error.
  auto not_object = read_arg<std::string>(Value::array(), "log_event", "level");
  EXPECT_EQ(not_object.error(),
            "invalid args `level` for command `log_event`: command log_event missing required key level");
  auto workers = parse_message(R"({"workers":null,"n":-1})");
  auto w = read_optional_arg<Usize>(*workers, "start_batch", "workers");
  ASSERT_TRUE(w.ok());
  // Success and presence are separate: the outer result is ok while the optional inside is empty.
  EXPECT_FALSE(w->has_value());
  // Usize has the range of uint64_t, but its errors say "usize".
  EXPECT_EQ(read_optional_arg<Usize>(*workers, "start_batch", "n").error(),
            "invalid args `n` for command `start_batch`: invalid value: integer `-1`, expected usize");
}

// The values are ones a careless round trip would alter: a quote and a line break need escapes,
// 0.22f has no exact binary form, and 2^64-1 would round to 2^64 if it passed through a double.
TEST(JsonRecords, WriteThenReadIsAFixedPoint) {
  Loose l;
  l.enabled = true;
  l.prefix = "a\"b\n";
  l.amount = 0.22f;
  l.target = 18446744073709551615ull;
  l.inner.quality = 1;
  const std::string compact = to_json(l);
  EXPECT_EQ(read_ok<Loose>(compact), l);
  // The indented text goes through the file parser, so both layouts and the position-reporting
  // path are covered.
  auto pretty = read_file_text<Loose>(to_json(l, true));
  ASSERT_TRUE(pretty.ok());
  EXPECT_EQ(*pretty, l);
}

}  // namespace
}  // namespace lumeto::json
