// tests/cpp/json_writer_test.cc — the JSON writer: string escaping, records of every kind, unions as sibling
// keys, absent members, and reading back what was written.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/record.h"

// A named namespace: the linker may merge member accessors of same-named records in unnamed namespaces.
namespace trv::json::writer_test {
namespace {

// ==== Records ====

enum class Color : std::uint8_t { Red, Green, Blue };
// The words are picked by the enumerator's value, so their order must follow the enum: Blue (2) is
// written as "blue" and Red (0) as "red" in the tests below.
constexpr std::array<std::string_view, 3> kColorWords{"red", "green", "blue"};
constexpr WordsDesc kColor{"Color", kColorWords};
// The pointer argument only selects this overload by type and is never read; Color's word table is
// found through it.
constexpr const WordsDesc* trv_words(const Color*) { return &kColor; }

struct Inner {
  std::string name;
  std::vector<std::int64_t> vals;
};
// The second string of each member is the JSON key. All::camel is written as "camelCase", which
// shows this.
constexpr std::array kInnerMembers{
    member<&Inner::name>("name", "name"),
    member<&Inner::vals>("vals", "vals", "", Presence::Defaulted),
};
constexpr RecordDesc kInner = record_desc<Inner>("Inner", ClassKind::Hidden, kInnerMembers);
constexpr const RecordDesc* trv_describe(const Inner*) { return &kInner; }

struct Circle {
  std::int32_t r = 0;
};
constexpr std::array kCircleMembers{member<&Circle::r>("r", "r")};
constexpr RecordDesc kCircle = record_desc<Circle>("Circle", ClassKind::Hidden, kCircleMembers);
constexpr const RecordDesc* trv_describe(const Circle*) { return &kCircle; }

struct Rect {
  std::int32_t w = 0;
  std::int32_t h = 0;
};
constexpr std::array kRectMembers{member<&Rect::w>("w", "w"), member<&Rect::h>("h", "h")};
constexpr RecordDesc kRect = record_desc<Rect>("Rect", ClassKind::Hidden, kRectMembers);
constexpr const RecordDesc* trv_describe(const Rect*) { return &kRect; }

using ShapeVariant = std::variant<Circle, Rect>;
// Shape derives from the variant so it is a type of its own with its own trv_union overload. The
// inherited constructors let Shape{Circle{1}} and holder.shape = Rect{3, 4} compile.
struct Shape : ShapeVariant {
  using ShapeVariant::ShapeVariant;
};
// The alternatives are listed in the variant's order: index 0 (Circle) is written with kind
// "circle" and index 1 (Rect) with "rect".
constexpr std::array<UnionVariant, 2> kShapeVariants{{{"circle", &kCircle}, {"rect", &kRect}}};
// "kind" and "attrs" are the two keys written for each value, as in
// {"kind":"circle","attrs":{"r":7}}. For a union that is a record member, these keys go straight
// into the enclosing object instead of under the member's name, as the union_first and
// union_after_member rows expect.
constexpr UnionDesc kShape = union_desc<ShapeVariant>("Shape", "kind", "attrs", kShapeVariants);
constexpr const UnionDesc* trv_union(const Shape*) { return &kShape; }

// Holds one member of every kind the writer handles. Output follows the order of kAllMembers, with
// camel last under the key "camelCase".
struct All {
  std::string s;
  std::int32_t i = 0;
  std::int64_t l = 0;
  bool b = false;
  std::vector<std::string> v;
  std::vector<std::vector<std::int64_t>> vv;
  Inner n;
  std::optional<std::int32_t> o;
  Color c = Color::Red;
  StrMap m;
  // Raw JSON text written as it stands. The default empty value is written as null, as in the
  // "defaults" row.
  JsonText j;
  std::optional<JsonText> oj;
  std::optional<std::vector<Shape>> shapes;
  std::optional<std::string> camel;
};
// Defaulted members vv and m are still written when empty ("vv":[], "m":{}). Absent optionals (o,
// oj, shapes, camel) are left out entirely.
constexpr std::array kAllMembers{
    member<&All::s>("s", "s"),
    member<&All::i>("i", "i"),
    member<&All::l>("l", "l"),
    member<&All::b>("b", "b"),
    member<&All::v>("v", "v"),
    member<&All::vv>("vv", "vv", "", Presence::Defaulted),
    member<&All::n>("n", "n"),
    member<&All::o>("o", "o"),
    member<&All::c>("c", "c"),
    member<&All::m>("m", "m", "", Presence::Defaulted),
    member<&All::j>("j", "j"),
    member<&All::oj>("oj", "oj"),
    member<&All::shapes>("shapes", "shapes"),
    member<&All::camel>("camel", "camelCase"),
};
constexpr RecordDesc kAll = record_desc<All>("All", ClassKind::Hidden, kAllMembers);
constexpr const RecordDesc* trv_describe(const All*) { return &kAll; }

/// A union as the carrier's first member, then an optional string.
struct Carrier {
  std::optional<Shape> shape;
  std::optional<std::string> note;
};
constexpr std::array kCarrierMembers{
    member<&Carrier::shape>("shape", "shape"),
    member<&Carrier::note>("note", "note"),
};
constexpr RecordDesc kCarrier = record_desc<Carrier>("Carrier", ClassKind::Hidden, kCarrierMembers);
constexpr const RecordDesc* trv_describe(const Carrier*) { return &kCarrier; }

/// A required union after a string.
struct Holder {
  std::string id;
  Shape shape;
  std::optional<std::vector<Shape>> more;
};
constexpr std::array kHolderMembers{
    member<&Holder::id>("id", "id"),
    member<&Holder::shape>("shape", "shape"),
    member<&Holder::more>("more", "more"),
};
constexpr RecordDesc kHolder = record_desc<Holder>("Holder", ClassKind::Hidden, kHolderMembers);
constexpr const RecordDesc* trv_describe(const Holder*) { return &kHolder; }

// Serialises `rec` into a fresh string using the descriptor desc_of picks for T.
template <class T>
std::string written(const T& rec) {
  std::string out;
  write_record(desc_of<T>(), &rec, out);
  return out;
}

// ==== Strings ====

TEST(WriteString, EscapesOnlyQuoteBackslashAndControls) {
  struct Row {
    std::string_view in;
    std::string_view out;
  };
  const Row rows[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\x00\x01\x0b\x1b\x1f", 5), R"("\u0000\u0001\u000b\u001b\u001f")"},
      {"\x7f/", "\"\x7f/\""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"say \"hi\"\n\tbye\\", R"("say \"hi\"\n\tbye\\")"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    // Starting from "x" checks that write_string appends to `out` rather than replacing it.
    std::string out = "x";
    write_string(out, row.in);
    EXPECT_EQ(out, "x" + std::string(row.out));
  }
}

// Plain text is copied in runs: every escaped byte at every offset of a long run, and bytes that only look
// close to one (0x20, 0x7f, 0x80..0xff) left alone.
TEST(WriteString, EscapesAtEveryOffsetOfALongRun) {
  struct Esc {
    char c;
    std::string_view as;
  };
  const Esc escs[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x01', "\\u0001"}, {'\x1f', "\\u001f"}};
  // The run contains 0x20, 0x7f, the UTF-8 bytes C3 A9, 0xff and 0x80, all of which must come
  // through unchanged around the inserted escape.
  const std::string plain = "0123456789 \x7f\xC3\xA9\xFF\x80 abcdefghij";
  for (const Esc& e : escs) {
    // `at` reaches plain.size() so the escaped byte is also tried after the last plain byte.
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      SCOPED_TRACE(at);
      std::string out;
      write_string(out, plain.substr(0, at) + e.c + plain.substr(at));
      EXPECT_EQ(out, "\"" + plain.substr(0, at) + std::string(e.as) + plain.substr(at) + "\"");
    }
  }
}

// ==== Records ====

TEST(WriteRecord, EveryKindInMemberOrder) {
  All a;
  a.s = "s\"1";
  // Written as -2147483647 - 1 to get the int32 minimum, so both integer extremes are checked at
  // full width with their signs.
  a.i = -2147483647 - 1;
  a.l = 9223372036854775807;
  a.b = true;
  a.v = {"x", ""};
  a.vv = {{1, -2}, {}, {3}};
  a.n = {"nm", {-9223372036854775807 - 1}};
  a.o = 0;
  a.c = Color::Blue;
  // The expected text keeps "z" before "a\n", so map entries come out in insertion order, with
  // keys escaped like any string.
  a.m = {{"z", "1"}, {"a\n", "2"}};
  // The JSON text is written verbatim, so "2.5" and the layout are not reformatted here.
  a.j.text = R"({"a":[1,2.5]})";
  a.oj = JsonText{"null"};
  a.shapes = std::vector<Shape>{Circle{7}, Rect{1, 2}};
  a.camel = "c";
  EXPECT_EQ(written(a),
            R"({"s":"s\"1","i":-2147483648,"l":9223372036854775807,"b":true,"v":["x",""],"vv":[[1,-2],[],[3]],)"
            R"("n":{"name":"nm","vals":[-9223372036854775808]},"o":0,"c":"blue","m":{"z":"1","a\n":"2"},)"
            R"("j":{"a":[1,2.5]},"oj":null,"shapes":[{"kind":"circle","attrs":{"r":7}},)"
            R"({"kind":"rect","attrs":{"w":1,"h":2}}],"camelCase":"c"})");
}

TEST(WriteRecord, AbsentMembersLeftOutPresentEmptyListsWritten) {
  struct Row {
    const char* id;
    std::string got;
    std::string_view expected;
  };
  All empty;
  // emplace makes shapes present but empty, so it is written as "shapes":[], while in `empty` it
  // is left out.
  All empty_optional_list;
  empty_optional_list.shapes.emplace();
  Carrier first;
  first.shape = Shape{Circle{1}};
  first.note = "n";
  Carrier only_note;
  only_note.note = "n";
  Holder holder;
  holder.id = "h";
  holder.shape = Rect{3, 4};
  // An empty but present list is written as "more":[], after the union's sibling keys.
  holder.more = std::vector<Shape>{};
  const Row rows[] = {
      {"defaults", written(empty),
       R"({"s":"","i":0,"l":0,"b":false,"v":[],"vv":[],"n":{"name":"","vals":[]},"c":"red","m":{},"j":null})"},
      {"optional_empty_list", written(empty_optional_list),
       R"({"s":"","i":0,"l":0,"b":false,"v":[],"vv":[],"n":{"name":"","vals":[]},"c":"red","m":{},"j":null,)"
       R"("shapes":[]})"},
      {"all_absent", written(Carrier{}), "{}"},
      {"union_first", written(first), R"({"kind":"circle","attrs":{"r":1},"note":"n"})"},
      {"union_absent", written(only_note), R"({"note":"n"})"},
      {"union_after_member", written(holder), R"({"id":"h","kind":"rect","attrs":{"w":3,"h":4},"more":[]})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(row.got, row.expected);
  }
}

// ==== Reading back ====

TEST(WriteRecord, ReadsBackToTheSameRecord) {
  constexpr std::string_view kDoc = R"({ "camelCase" : "c", "s" : "\u00e9\/\"\u0007", "i":7, "l":-1,"b":false,
      "v":[], "vv":[[0],[]], "n":["q"], "c":"green", "m":{"k":"v","k":"w"}, "j":{"y":[1.50,1e2],"x":null},
      "shapes":[{"attrs":{"w":1,"h":2},"kind":"rect"},["circle",{"r":-3}]], "unknown":[1,{"a":2}] })";
  constexpr std::string_view kWritten =
      R"({"s":"é/\"\u0007","i":7,"l":-1,"b":false,"v":[],"vv":[[0],[]],"n":{"name":"q","vals":[]},"c":"green",)"
      R"("m":{"k":"w"},"j":{"x":null,"y":[1.5,100.0]},"shapes":[{"kind":"rect","attrs":{"w":1,"h":2}},)"
      R"({"kind":"circle","attrs":{"r":-3}}],"camelCase":"c"})";
  All first;
  auto r = read_record(kAll, kDoc, &first);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(written(first), kWritten);

  // Reading the written text and writing it again must give the same bytes, so kWritten is a fixed
  // point of read then write.
  All second;
  auto r2 = read_record(kAll, kWritten, &second);
  ASSERT_TRUE(r2) << r2.error().message;
  EXPECT_EQ(written(second), kWritten);
}

}  // namespace
}  // namespace trv::json::writer_test
