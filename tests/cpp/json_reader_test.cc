// tests/cpp/json_reader_test.cc — the JSON reader: syntax messages and positions, value types, record
// rules, kept JSON text, words, maps, unions in lists and as sibling keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/record.h"

// A named namespace: the linker may merge member accessors of same-named records in unnamed namespaces.
namespace trv::json::reader_test {
namespace {

// ==== Records of every kind ====

enum class Color : std::uint8_t { Red, Green, Blue };
constexpr std::array<std::string_view, 3> kColorWords{"red", "green", "blue"};
constexpr WordsDesc kColor{"Color", kColorWords};
constexpr const WordsDesc* trv_words(const Color*) { return &kColor; }

enum class Answer : std::uint8_t { Yes, No };
constexpr std::array<std::string_view, 2> kAnswerWords{"yes", "no"};
constexpr WordsDesc kAnswer{"Answer", kAnswerWords};

struct Inner {
  std::string name;
  std::vector<std::int64_t> vals;
};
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
struct Shape : ShapeVariant {};
constexpr std::array<UnionVariant, 2> kShapeVariants{{{"circle", &kCircle}, {"rect", &kRect}}};
constexpr UnionDesc kShape = union_desc<ShapeVariant>("Shape", "kind", "attrs", kShapeVariants);
constexpr const UnionDesc* trv_union(const Shape*) { return &kShape; }

/// One member of each kind.
struct All {
  std::string s;
  std::int32_t i = 0;
  std::int64_t l = 0;
  bool b = false;
  std::vector<std::string> v;
  std::vector<std::vector<std::int64_t>> vv;
  Inner n;
  std::optional<std::int32_t> o;
  std::vector<std::int32_t> d;
  Color c = Color::Red;
  StrMap m;
  JsonText j;
  std::optional<JsonText> oj;
  std::optional<std::vector<Shape>> shapes;
  std::optional<std::string> camel;
};
constexpr std::array kAllMembers{
    member<&All::s>("s", "s"),
    member<&All::i>("i", "i"),
    member<&All::l>("l", "l"),
    member<&All::b>("b", "b"),
    member<&All::v>("v", "v"),
    member<&All::vv>("vv", "vv", "", Presence::Defaulted),
    member<&All::n>("n", "n"),
    member<&All::o>("o", "o"),
    member<&All::d>("d", "d", "", Presence::Defaulted),
    member<&All::c>("c", "c"),
    member<&All::m>("m", "m", "", Presence::Defaulted),
    member<&All::j>("j", "j"),
    member<&All::oj>("oj", "oj"),
    member<&All::shapes>("shapes", "shapes"),
    member<&All::camel>("camel", "camelCase"),
};
constexpr RecordDesc kAll = record_desc<All>("All", ClassKind::Hidden, kAllMembers);
constexpr const RecordDesc* trv_describe(const All*) { return &kAll; }

/// A union held as the sibling keys "kind" and "attrs" of its carrier.
struct Holder {
  std::string id;
  std::optional<Shape> shape;
  std::optional<std::vector<Shape>> more;
};
constexpr std::array kHolderMembers{
    member<&Holder::id>("id", "id"),
    member<&Holder::shape>("shape", "shape"),
    member<&Holder::more>("more", "more"),
};
constexpr RecordDesc kHolder = record_desc<Holder>("Holder", ClassKind::Hidden, kHolderMembers);
constexpr const RecordDesc* trv_describe(const Holder*) { return &kHolder; }

struct Point {
  std::int64_t x = 0;
  std::optional<std::int64_t> y;
};
constexpr std::array kPointMembers{member<&Point::x>("x", "x"), member<&Point::y>("y", "y")};
constexpr RecordDesc kPoint = record_desc<Point>("Point", ClassKind::Hidden, kPointMembers);
constexpr const RecordDesc* trv_describe(const Point*) { return &kPoint; }

struct Grid {
  std::vector<std::vector<std::int64_t>> rows;
  std::vector<std::string> tags;
  JsonText label;
};
constexpr std::array kGridMembers{
    member<&Grid::rows>("rows", "rows"),
    member<&Grid::tags>("tags", "tags", "", Presence::Defaulted),
    member<&Grid::label>("label", "label"),
};
constexpr RecordDesc kGrid = record_desc<Grid>("Grid", ClassKind::Hidden, kGridMembers);
constexpr const RecordDesc* trv_describe(const Grid*) { return &kGrid; }

/// Nothing required.
struct Misc {
  std::optional<std::string> s;
  std::optional<bool> b;
  std::optional<std::int32_t> i;
  std::optional<Color> c;
  StrMap m;
  std::vector<std::int32_t> d;
  std::optional<JsonText> oj;
  std::optional<std::string> camel;
};
constexpr std::array kMiscMembers{
    member<&Misc::s>("s", "s"),
    member<&Misc::b>("b", "b"),
    member<&Misc::i>("i", "i"),
    member<&Misc::c>("c", "c"),
    member<&Misc::m>("m", "m", "", Presence::Defaulted),
    member<&Misc::d>("d", "d", "", Presence::Defaulted),
    member<&Misc::oj>("oj", "oj"),
    member<&Misc::camel>("camel", "camelCase"),
};
constexpr RecordDesc kMisc = record_desc<Misc>("Misc", ClassKind::Hidden, kMiscMembers);
constexpr const RecordDesc* trv_describe(const Misc*) { return &kMisc; }

struct Shapes {
  std::vector<Shape> shapes;
};
constexpr std::array kShapesMembers{member<&Shapes::shapes>("shapes", "shapes")};
constexpr RecordDesc kShapes = record_desc<Shapes>("Shapes", ClassKind::Hidden, kShapesMembers);
constexpr const RecordDesc* trv_describe(const Shapes*) { return &kShapes; }

// ==== Rows: the record written back, or "error: " and the reader's message ====

struct ReadRow {
  const char* id;
  const RecordDesc* desc;
  std::string_view json;
  std::string_view expected;
};

void PrintTo(const ReadRow& r, std::ostream* os) { *os << r.id; }

/// Reads `json` into a new record of `desc` and renders it through the writer, or renders the error.
std::string read_and_render(const RecordDesc& desc, std::string_view json) {
  void* rec = desc.make();
  auto r = read_record(desc, json, rec);
  std::string out;
  if (r) {
    write_record(desc, rec, out);
  } else {
    out = "error: " + r.error().message;
  }
  desc.free(rec);
  return out;
}

class Read : public testing::TestWithParam<ReadRow> {};

TEST_P(Read, GivesRecordOrExactMessage) {
  const ReadRow& row = GetParam();
  SCOPED_TRACE(row.json);
  EXPECT_EQ(read_and_render(*row.desc, row.json), row.expected);
}

std::string row_name(const testing::TestParamInfo<ReadRow>& info) { return info.param.id; }

const ReadRow kSyntaxRows[] = {
    {"EmptyInput", &kPoint, R"()", R"(error: EOF while parsing a value at line 1 column 0)"},
    {"OnlyWhitespace", &kPoint, " \n ", R"(error: EOF while parsing a value at line 2 column 1)"},
    {"EofInObject", &kPoint, R"({)", R"(error: EOF while parsing an object at line 1 column 1)"},
    {"EofAfterValue", &kPoint, R"({"x":1)", R"(error: EOF while parsing an object at line 1 column 6)"},
    {"EofAfterKey", &kPoint, R"({"x")", R"(error: EOF while parsing an object at line 1 column 4)"},
    {"EofInList", &kPoint, R"([1)", R"(error: EOF while parsing a list at line 1 column 2)"},
    {"EofInString", &kInner, R"({"name":"abc)", R"(error: EOF while parsing a string at line 1 column 12)"},
    {"EofInEscape", &kInner, R"({"name":"abc\)", R"(error: EOF while parsing a string at line 1 column 13)"},
    {"EofInHexEscape", &kInner, R"({"name":"\u12)", R"(error: EOF while parsing a string at line 1 column 13)"},
    {"TrailingCommaObject", &kPoint, R"({"x":1,})", R"(error: trailing comma at line 1 column 8)"},
    {"TrailingCommaArray", &kPoint, R"([1,2,])", R"(error: trailing comma at line 1 column 6)"},
    {"MissingComma", &kPoint, R"({"x":1 "y":2})", R"(error: expected `,` or `}` at line 1 column 8)"},
    {"MissingCommaArray", &kGrid, R"({"rows":[[1 2]]})", R"(error: expected `,` or `]` at line 1 column 13)"},
    {"MissingColon", &kPoint, R"({"x" 1})", R"(error: expected `:` at line 1 column 6)"},
    {"KeyNotString", &kPoint, R"({1:2})", R"(error: key must be a string at line 1 column 2)"},
    {"LeadingComma", &kPoint, R"({,})", R"(error: key must be a string at line 1 column 2)"},
    {"NoValue", &kPoint, R"({"x":})", R"(error: expected value at line 1 column 6)"},
    {"BadIdentTrue", &kGrid, R"({"rows":[],"label":tru})", R"(error: expected ident at line 1 column 23)"},
    {"BadIdentNull", &kPoint, R"({"x":1,"y":nul})", R"(error: expected ident at line 1 column 15)"},
    {"LeadingZero", &kPoint, R"({"x":01})", R"(error: invalid number at line 1 column 7)"},
    {"LoneMinus", &kPoint, R"({"x":-})", R"(error: invalid number at line 1 column 7)"},
    {"NoFractionDigit", &kPoint, R"({"x":1.})", R"(error: invalid number at line 1 column 8)"},
    {"NoExponentDigit", &kPoint, R"({"x":1e+})", R"(error: invalid number at line 1 column 9)"},
    {"EofInExponent", &kPoint, R"({"x":1e)", R"(error: EOF while parsing a value at line 1 column 7)"},
    {"TrailingCharacters", &kPoint, R"({"x":1} x)", R"(error: trailing characters at line 1 column 9)"},
    {"TrailingWhitespace", &kPoint, "{\"x\":1} \r\n\t", R"({"x":1})"},
    {"SecondValue", &kPoint, R"({"x":1}{})", R"(error: trailing characters at line 1 column 8)"},
    {"PositionOnLaterLine", &kPoint, "{\n  \"x\": 1,\n  \"y\": tru\n}",
     R"(error: expected ident at line 4 column 0)"},
    {"ControlCharInString", &kInner, "{\"name\":\"a\x01" "b\"}",
     R"(error: control character (\u0000-\u001F) found while parsing a string at line 1 column 11)"},
    {"InvalidEscape", &kInner, R"({"name":"a\qb"})", R"(error: invalid escape at line 1 column 12)"},
    {"InvalidHexDigit", &kInner, R"({"name":"\u12G4"})", R"(error: invalid escape at line 1 column 14)"},
    {"LoneTrailingSurrogate", &kInner, R"({"name":"\udc00"})",
     R"(error: lone leading surrogate in hex escape at line 1 column 15)"},
    {"LeadingSurrogateAlone", &kInner, R"({"name":"\ud800x"})",
     R"(error: unexpected end of hex escape at line 1 column 16)"},
    {"LeadingSurrogateThenEscape", &kInner, R"({"name":"\ud800\n"})",
     R"(error: unexpected end of hex escape at line 1 column 17)"},
    {"LeadingSurrogateThenNonSurrogate", &kInner, R"({"name":"\ud800\u0041"})",
     R"(error: lone leading surrogate in hex escape at line 1 column 21)"},
    {"NumberOutOfRange", &kGrid, R"({"rows":[],"label":1e400})", R"(error: number out of range at line 1 column 24)"},
    {"ExponentOverflow", &kPoint, R"({"x":1e99999999999})", R"(error: number out of range at line 1 column 17)"},
    {"SkippedBadNumber", &kPoint, R"({"q":[1.e5],"x":1})", R"(error: invalid number at line 1 column 9)"},
    {"SkippedTrailingCommaArray", &kPoint, R"({"q":[1,],"x":1})", R"(error: expected value at line 1 column 9)"},
    {"SkippedTrailingCommaObject", &kPoint, R"({"q":{"a":1,},"x":1})",
     R"(error: key must be a string at line 1 column 13)"},
    {"SkippedControlChar", &kPoint, "{\"q\":\"a\x01" "\",\"x\":1}",
     R"(error: control character (\u0000-\u001F) found while parsing a string at line 1 column 7)"},
};

const ReadRow kTypeRows[] = {
    {"NullForInteger", &kPoint, R"({"x":null})", R"(error: invalid type: null, expected i64 at line 1 column 9)"},
    {"BoolForInteger", &kPoint, R"({"x":true})",
     R"(error: invalid type: boolean `true`, expected i64 at line 1 column 9)"},
    {"StringForInteger", &kPoint, R"({"x":"5"})",
     R"(error: invalid type: string "5", expected i64 at line 1 column 8)"},
    {"FloatForInteger", &kPoint, R"({"x":1.5})",
     R"(error: invalid type: floating point `1.5`, expected i64 at line 1 column 8)"},
    {"WholeFloatForInteger", &kPoint, R"({"x":1.0})",
     R"(error: invalid type: floating point `1.0`, expected i64 at line 1 column 8)"},
    {"ExponentForInteger", &kPoint, R"({"x":1e20})",
     R"(error: invalid type: floating point `100000000000000000000.0`, expected i64 at line 1 column 9)"},
    {"MinusZeroForInteger", &kPoint, R"({"x":-0})",
     R"(error: invalid type: floating point `-0.0`, expected i64 at line 1 column 7)"},
    {"BeyondU64ForInteger", &kPoint, R"({"x":18446744073709551616})",
     R"(error: invalid type: floating point `18446744073709552000.0`, expected i64 at line 1 column 25)"},
    {"ArrayForInteger", &kPoint, R"({"x":[1]})", R"(error: invalid type: sequence, expected i64 at line 1 column 5)"},
    {"ObjectForInteger", &kPoint, R"({"x":{}})", R"(error: invalid type: map, expected i64 at line 1 column 5)"},
    {"I64Max", &kPoint, R"({"x":9223372036854775807,"y":-9223372036854775808})",
     R"({"x":9223372036854775807,"y":-9223372036854775808})"},
    {"I64TooLarge", &kPoint, R"({"x":9223372036854775808})",
     R"(error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 24)"},
    {"I64TooSmall", &kPoint, R"({"x":-9223372036854775809})",
     R"(error: invalid type: floating point `-9223372036854776000.0`, expected i64 at line 1 column 25)"},
    {"I32Bounds", &kMisc, R"({"i":-2147483648})", R"({"i":-2147483648,"m":{},"d":[]})"},
    {"I32Max", &kMisc, R"({"i":2147483647})", R"({"i":2147483647,"m":{},"d":[]})"},
    {"I32TooLarge", &kMisc, R"({"i":2147483648})",
     R"(error: invalid value: integer `2147483648`, expected i32 at line 1 column 15)"},
    {"I32TooSmall", &kMisc, R"({"i":-2147483649})",
     R"(error: invalid value: integer `-2147483649`, expected i32 at line 1 column 16)"},
    {"StringFoundShownEscaped", &kPoint, R"({"x":"a\nb\u0001\"\u00e9\u0301"})",
     R"(error: invalid type: string "a\nb\u{1}\"é\u{301}", expected i64 at line 1 column 31)"},
    {"NumberForString", &kInner, R"({"name":5})",
     R"(error: invalid type: integer `5`, expected a string at line 1 column 9)"},
    {"NullForString", &kInner, R"({"name":null})",
     R"(error: invalid type: null, expected a string at line 1 column 12)"},
    {"StringForBool", &kMisc, R"({"b":"yes"})",
     R"(error: invalid type: string "yes", expected a boolean at line 1 column 10)"},
    {"NumberForBool", &kMisc, R"({"b":0})",
     R"(error: invalid type: integer `0`, expected a boolean at line 1 column 6)"},
    {"StringForList", &kMisc, R"({"d":"a"})",
     R"(error: invalid type: string "a", expected a sequence at line 1 column 8)"},
    {"NumberForRecord", &kAll, R"({"s":"x","i":1,"l":2,"b":true,"v":["a"],"n":7,"c":"red","j":null})",
     R"(error: invalid type: integer `7`, expected struct Inner at line 1 column 45)"},
    {"NullForRecord", &kPoint, R"(null)", R"(error: invalid type: null, expected struct Point at line 1 column 4)"},
    {"StringForRecord", &kPoint, R"("x")",
     R"(error: invalid type: string "x", expected struct Point at line 1 column 3)"},
    {"ListForMap", &kMisc, R"({"m":["a"]})", R"(error: invalid type: sequence, expected a map at line 1 column 5)"},
    {"NumberInMap", &kMisc, R"({"m":{"a":1}})",
     R"(error: invalid type: integer `1`, expected a string at line 1 column 11)"},
};

const ReadRow kRecordRows[] = {
    {"MinimalObject", &kPoint, R"({"x":1})", R"({"x":1})"},
    {"OptionalNull", &kPoint, R"({"x":1,"y":null})", R"({"x":1})"},
    {"KeysInAnyOrder", &kPoint, R"({"y":2,"x":1})", R"({"x":1,"y":2})"},
    {"UnknownKeysSkipped", &kPoint, R"({"a":[{"b":[1,{"c":null}]}],"x":1,"X":"case matters","b":1e400})",
     R"({"x":1})"},
    {"EscapedKey", &kPoint, R"({"\u0078":3})", R"({"x":3})"},
    // Keys and values next to the ones expected in member order, read in place when they match.
    {"EscapedKeyInOrder", &kPoint, R"({"x":1,"\u0079":2})", R"({"x":1,"y":2})"},
    {"KeyLongerThanNextMember", &kPoint, R"({"xx":5,"x":1,"yy":6})", R"({"x":1})"},
    {"KeyShorterThanNextMember", &kInner, R"({"nam":"q","name":"a","val":[]})", R"({"name":"a","vals":[]})"},
    {"KeyCutShort", &kInner, R"({"name)", R"(error: EOF while parsing a string at line 1 column 6)"},
    {"ValuesAfterSpace", &kMisc, R"({"s": "a","b": true,"i": null,"camelCase":  null})",
     R"({"s":"a","b":true,"m":{},"d":[]})"},
    {"NullCutShort", &kPoint, R"({"x":1,"y":nul)", R"(error: EOF while parsing a value at line 1 column 14)"},
    {"NullMisspelt", &kPoint, R"({"x":1,"y":nulL})", R"(error: expected ident at line 1 column 15)"},
    {"NullForString", &kInner, R"({"name":null})",
     R"(error: invalid type: null, expected a string at line 1 column 12)"},
    {"FalseCutShort", &kAll, R"({"s":"x","i":1,"l":2,"b":fals)",
     R"(error: EOF while parsing a value at line 1 column 29)"},
    {"TrueMisspelt", &kAll, R"({"s":"x","i":1,"l":2,"b":truE})", R"(error: expected ident at line 1 column 29)"},
    {"StringCutShort", &kInner, R"({"name":"ab)", R"(error: EOF while parsing a string at line 1 column 11)"},
    {"StringWithEscape", &kMisc, R"({"s":"a\"b","camelCase":"\u0063"})",
     R"({"s":"a\"b","m":{},"d":[],"camelCase":"c"})"},
    {"MissingField", &kPoint, R"({"y":1})", R"(error: missing field `x` at line 1 column 7)"},
    {"MissingFieldWithWhitespace", &kPoint, "{\"y\":1 \n }", R"(error: missing field `x` at line 2 column 2)"},
    {"MissingFirstOfSeveral", &kAll, R"({"b":true})", R"(error: missing field `s` at line 1 column 10)"},
    {"MissingNestedField", &kAll, R"({"s":"x","i":1,"l":2,"b":true,"v":["a"],"n":{"vals":[1]},"c":"red","j":null})",
     R"(error: missing field `name` at line 1 column 56)"},
    {"DuplicateField", &kPoint, R"({"x":1,"x":1})", R"(error: duplicate field `x` at line 1 column 10)"},
    {"DuplicateAfterNull", &kPoint, R"({"x":1,"y":null,"y":2})", R"(error: duplicate field `y` at line 1 column 19)"},
    {"DuplicateBeforeColonSpace", &kPoint, R"({"x":1,"x" :2})", R"(error: duplicate field `x` at line 1 column 11)"},
    {"DuplicateUnknownKeySkipped", &kPoint, R"({"q":1,"q":2,"x":1})", R"({"x":1})"},
    {"WireNameDiffers", &kMisc, R"({"camelCase":"c","camel":"ignored"})", R"({"m":{},"d":[],"camelCase":"c"})"},
    {"DefaultedListNull", &kMisc, R"({"d":null})",
     R"(error: invalid type: null, expected a sequence at line 1 column 9)"},
    {"DefaultedListAbsent", &kInner, R"({"name":"a"})", R"({"name":"a","vals":[]})"},
    {"ArrayForm", &kPoint, R"([1,2])", R"({"x":1,"y":2})"},
    {"ArrayFormOptionalNull", &kPoint, R"([1,null])", R"({"x":1})"},
    {"ArrayFormOptionalMissing", &kPoint, R"([1])",
     R"(error: invalid length 1, expected struct Point with 2 elements at line 1 column 3)"},
    {"ArrayFormEmpty", &kPoint, R"([])",
     R"(error: invalid length 0, expected struct Point with 2 elements at line 1 column 2)"},
    {"ArrayFormOneMember", &kShapes, R"([])",
     R"(error: invalid length 0, expected struct Shapes with 1 element at line 1 column 2)"},
    {"ArrayFormOneMemberTooLong", &kShapes, R"([[],1])", R"(error: trailing characters at line 1 column 5)"},
    {"ArrayFormDefaultedMissing", &kInner, R"(["a"])", R"({"name":"a","vals":[]})"},
    {"ArrayFormDefaultedGiven", &kInner, R"(["a",[1,2]])", R"({"name":"a","vals":[1,2]})"},
    {"ArrayFormTooLong", &kPoint, R"([1,2,3])", R"(error: trailing characters at line 1 column 6)"},
    {"ArrayFormTrailingComma", &kPoint, R"([1,2,])", R"(error: trailing comma at line 1 column 6)"},
    {"NestedArrayForm", &kAll, R"({"s":"x","i":1,"l":2,"b":true,"v":["a"],"n":["q",[3]],"c":"red","j":null})",
     R"({"s":"x","i":1,"l":2,"b":true,"v":["a"],"vv":[],"n":{"name":"q","vals":[3]},"d":[],"c":"red","m":{},"j":null})"},
};

const ReadRow kListRows[] = {
    {"ListOfLists", &kGrid, R"({"rows":[[1,2],[],[-3]],"label":0})",
     R"({"rows":[[1,2],[],[-3]],"tags":[],"label":0})"},
    {"ListOfListsFloat", &kGrid, R"({"rows":[[1,2.5]],"label":0})",
     R"(error: invalid type: floating point `2.5`, expected i64 at line 1 column 15)"},
    {"ListOfListsFlat", &kGrid, R"({"rows":[1],"label":0})",
     R"(error: invalid type: integer `1`, expected a sequence at line 1 column 10)"},
    {"ListOfListsNull", &kGrid, R"({"rows":[null],"label":0})",
     R"(error: invalid type: null, expected a sequence at line 1 column 13)"},
    {"ListOfListsTooLarge", &kGrid, R"({"rows":[[9223372036854775808]],"label":0})",
     R"(error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 29)"},
};

const ReadRow kTextRows[] = {
    {"TextSortsKeys", &kGrid, R"({"rows":[],"label":{"b":1,"\u00e9":6,"a":2,"z":7,"B":3,"ab":4,"":5}})",
     R"({"rows":[],"tags":[],"label":{"":5,"B":3,"a":2,"ab":4,"b":1,"z":7,"é":6}})"},
    {"TextLastDuplicateWins", &kGrid, R"({"rows":[],"label":{"a":1,"b":2,"a":3}})",
     R"({"rows":[],"tags":[],"label":{"a":3,"b":2}})"},
    {"TextNested", &kGrid, R"({"rows":[],"label":[{"z":{"y":1,"x":[true,false,null]}},[],{}]})",
     R"({"rows":[],"tags":[],"label":[{"z":{"x":[true,false,null],"y":1}},[],{}]})"},
    {"TextNumbers", &kGrid, R"({"rows":[],"label":[1.50,1e2,100,-0,1e16,0.00001,0.000001,1.5e-7,18446744073709551615,-9223372036854775808,1000000000000000,1e15,123.456e-2,5e-324,1.8446744073709552e19,-1E+3,0.0]})",
     R"({"rows":[],"tags":[],"label":[1.5,100.0,100,-0.0,1e+16,0.00001,1e-6,1.5e-7,18446744073709551615,-9223372036854775808,1000000000000000,1000000000000000.0,1.23456,5e-324,1.8446744073709552e+19,-1000.0,0.0]})"},
    // Integers beyond both 64-bit ranges keep their exact digits (a double would round them).
    {"TextBigIntegersExact", &kGrid,
     R"({"rows":[],"label":[18446744073709551616,-9223372036854775809,-18446744073709551616,115792089237316195423570985008687907853269984665640564039457584007913129639935]})",
     R"({"rows":[],"tags":[],"label":[18446744073709551616,-9223372036854775809,-18446744073709551616,115792089237316195423570985008687907853269984665640564039457584007913129639935]})"},
    // 10^320, beyond the largest double.
    {"TextBigIntegerBeyondDouble", &kGrid,
     R"({"rows":[],"label":{"amount":1)"
     R"(00000000000000000000000000000000000000000000000000000000000000000000000000000000)"
     R"(00000000000000000000000000000000000000000000000000000000000000000000000000000000)"
     R"(00000000000000000000000000000000000000000000000000000000000000000000000000000000)"
     R"(00000000000000000000000000000000000000000000000000000000000000000000000000000000}})",
     R"({"rows":[],"tags":[],"label":{"amount":1)"
     R"(00000000000000000000000000000000000000000000000000000000000000000000000000000000)"
     R"(00000000000000000000000000000000000000000000000000000000000000000000000000000000)"
     R"(00000000000000000000000000000000000000000000000000000000000000000000000000000000)"
     R"(00000000000000000000000000000000000000000000000000000000000000000000000000000000}})"},
    {"TextString", &kGrid, R"({"rows":[],"label":"abc"})", R"({"rows":[],"tags":[],"label":"abc"})"},
    {"TextStringEscapes", &kGrid, R"({"rows":[],"label":"\/\n\u00e9\u0007\u001f\u007f\ud83d\ude00\""})",
     R"({"rows":[],"tags":[],"label":"/\né\u0007\u001f😀\""})"},
    {"TextWhitespaceDropped", &kGrid, "{\"rows\":[],\"label\":\n [ 1 ,\t{ \"a\" : 2 } ] }",
     R"({"rows":[],"tags":[],"label":[1,{"a":2}]})"},
    {"TextNullRequired", &kGrid, R"({"rows":[],"label":null})", R"({"rows":[],"tags":[],"label":null})"},
    {"TextMissing", &kGrid, R"({"rows":[]})", R"(error: missing field `label` at line 1 column 11)"},
    {"TextOptionalNull", &kMisc, R"({"oj":null})", R"({"m":{},"d":[]})"},
    {"TextOptionalValue", &kMisc, R"({"oj":{"b":[],"a":"x"}})", R"({"m":{},"d":[],"oj":{"a":"x","b":[]}})"},
    {"TextOptionalAbsent", &kMisc, R"({})", R"({"m":{},"d":[]})"},
    {"TextOptionalBadWord", &kMisc, R"({"oj":nil})", R"(error: expected ident at line 1 column 8)"},
    {"TextSyntaxError", &kGrid, R"({"rows":[],"label":{"a":1,}})", R"(error: trailing comma at line 1 column 27)"},
};

const ReadRow kWordAndMapRows[] = {
    {"WordRead", &kMisc, R"({"c":"blue"})", R"({"c":"blue","m":{},"d":[]})"},
    {"WordUnknown", &kMisc, R"({"c":"Red"})",
     R"(error: unknown variant `Red`, expected one of `red`, `green`, `blue` at line 1 column 10)"},
    {"WordNotString", &kMisc, R"({"c":1})",
     R"(error: invalid type: integer `1`, expected a string at line 1 column 6)"},
    {"MapRead", &kMisc, R"({"m":{"k":"v","a":"b"}})", R"({"m":{"k":"v","a":"b"},"d":[]})"},
    {"MapDuplicateKeyLastWins", &kMisc, R"({"m":{"k":"v","a":"b","k":"w"}})", R"({"m":{"k":"w","a":"b"},"d":[]})"},
    {"MapEmpty", &kMisc, R"({"m":{}})", R"({"m":{},"d":[]})"},
};

const ReadRow kUnionRows[] = {
    {"UnionTagFirst", &kShapes, R"({"shapes":[{"kind":"circle","attrs":{"r":1}}]})",
     R"({"shapes":[{"kind":"circle","attrs":{"r":1}}]})"},
    {"UnionContentFirst", &kShapes, R"({"shapes":[{"attrs":{"w":1,"h":2},"kind":"rect"}]})",
     R"({"shapes":[{"kind":"rect","attrs":{"w":1,"h":2}}]})"},
    {"UnionOtherKeys", &kShapes, R"({"shapes":[{"x":1,"kind":"rect","y":[1],"attrs":[3,4],"z":null}]})",
     R"({"shapes":[{"kind":"rect","attrs":{"w":3,"h":4}}]})"},
    {"UnionTagObject", &kShapes, R"({"shapes":[{"kind":{"circle":null},"attrs":{"r":1}}]})",
     R"({"shapes":[{"kind":"circle","attrs":{"r":1}}]})"},
    {"UnionTagObjectEmpty", &kShapes, R"({"shapes":[{"kind":{"circle":{}},"attrs":{"r":1}}]})",
     R"(error: invalid type: map, expected unit at line 1 column 29)"},
    {"UnionTagNumber", &kShapes, R"({"shapes":[{"kind":1,"attrs":{"r":1}}]})",
     R"(error: expected value at line 1 column 20)"},
    {"UnionArrayForm", &kShapes, R"({"shapes":[["circle",{"r":3}]]})",
     R"({"shapes":[{"kind":"circle","attrs":{"r":3}}]})"},
    {"UnionArrayEmpty", &kShapes, R"({"shapes":[[]]})",
     R"(error: invalid length 0, expected adjacently tagged enum Shape at line 1 column 13)"},
    {"UnionArrayOne", &kShapes, R"({"shapes":[["circle"]]})",
     R"(error: invalid length 1, expected adjacently tagged enum Shape at line 1 column 21)"},
    {"UnionArrayThree", &kShapes, R"({"shapes":[["circle",{"r":1},3]]})",
     R"(error: trailing characters at line 1 column 30)"},
    {"UnionArrayTagNotString", &kShapes, R"({"shapes":[[1,{"r":1}]]})",
     R"(error: invalid type: integer `1`, expected variant identifier at line 1 column 13)"},
    {"UnionNeither", &kShapes, R"({"shapes":[{}]})", R"(error: missing field `kind` at line 1 column 13)"},
    {"UnionOnlyTag", &kShapes, R"({"shapes":[{"kind":"circle"}]})",
     R"(error: missing field `attrs` at line 1 column 28)"},
    {"UnionOnlyContent", &kShapes, R"({"shapes":[{"attrs":{"r":1}}]})",
     R"(error: missing field `kind` at line 1 column 28)"},
    {"UnionTagTwice", &kShapes, R"({"shapes":[{"kind":"circle","kind":"rect"}]})",
     R"(error: duplicate field `kind` at line 1 column 34)"},
    {"UnionContentTwice", &kShapes, R"({"shapes":[{"attrs":{},"attrs":{}}]})",
     R"(error: duplicate field `attrs` at line 1 column 30)"},
    {"UnionContentAgain", &kShapes, R"({"shapes":[{"kind":"circle","attrs":{"r":1},"x":2,"attrs":1}]})",
     R"(error: duplicate field `attrs` at line 1 column 57)"},
    {"UnionUnknownTag", &kShapes, R"({"shapes":[{"kind":"ftp","attrs":{"r":1}}]})",
     R"(error: unknown variant `ftp`, expected `circle` or `rect` at line 1 column 24)"},
    {"UnionUnknownTagAfterContent", &kShapes, R"({"shapes":[{"attrs":{"r":1},"kind":"ftp"}]})",
     R"(error: unknown variant `ftp`, expected `circle` or `rect` at line 1 column 40)"},
    {"UnionBufferedContentWrongType", &kShapes, R"({"shapes":[{"attrs":{"r":1.5},"kind":"circle"}]})",
     R"(error: invalid type: floating point `1.5`, expected i32 at line 1 column 46)"},
    {"UnionBufferedContentTooLong", &kShapes, R"({"shapes":[{"attrs":[1,2],"kind":"circle"}]})",
     R"(error: invalid length 2, expected 1 element in sequence at line 1 column 42)"},
    {"UnionDirectContentTooLong", &kShapes, R"({"shapes":[{"kind":"circle","attrs":[1,2]}]})",
     R"(error: trailing characters at line 1 column 40)"},
    {"UnionBufferedContentMissing", &kShapes, R"({"shapes":[{"attrs":{"q":1},"kind":"circle"} ,1]})",
     R"(error: missing field `r` at line 1 column 44)"},
    {"UnionNotObject", &kShapes, R"({"shapes":[5]})",
     R"(error: invalid type: integer `5`, expected adjacently tagged enum Shape at line 1 column 12)"},
    {"UnionNull", &kShapes, R"({"shapes":[null]})",
     R"(error: invalid type: null, expected adjacently tagged enum Shape at line 1 column 15)"},
};

const ReadRow kFlatUnionRows[] = {
    {"FlatAbsent", &kHolder, R"({"id":"a"})", R"({"id":"a"})"},
    {"FlatTagFirst", &kHolder, R"({"id":"a","kind":"circle","attrs":{"r":5}})",
     R"({"id":"a","kind":"circle","attrs":{"r":5}})"},
    {"FlatContentFirst", &kHolder, R"({"attrs":{"w":1,"h":2},"id":"a","zz":[1],"kind":"rect"})",
     R"({"id":"a","kind":"rect","attrs":{"w":1,"h":2}})"},
    {"FlatTagObjectEmpty", &kHolder, R"({"id":"a","kind":{"rect":{}},"attrs":{"w":1,"h":2}})",
     R"({"id":"a","kind":"rect","attrs":{"w":1,"h":2}})"},
    {"FlatOnlyTag", &kHolder, R"({"id":"a","kind":"circle"})", R"({"id":"a"})"},
    {"FlatUnknownTag", &kHolder, R"({"id":"a","kind":"ftp","attrs":{}})", R"({"id":"a"})"},
    {"FlatTagTwice", &kHolder, R"({"id":"a","kind":"circle","attrs":{"r":5},"kind":"circle"})", R"({"id":"a"})"},
    {"FlatContentWrongType", &kHolder, R"({"id":"a","kind":"circle","attrs":{"r":"5"}})", R"({"id":"a"})"},
    {"FlatContentNull", &kHolder, R"({"id":"a","kind":"circle","attrs":null})", R"({"id":"a"})"},
    {"FlatTagNull", &kHolder, R"({"id":"a","kind":null,"attrs":{"r":5}})", R"({"id":"a"})"},
    {"FlatUnknownNumberOutOfRange", &kHolder, R"({"id":"a","zz":1e400})",
     R"(error: number out of range at line 1 column 20)"},
    {"FlatContentNumberOutOfRange", &kHolder, R"({"id":"a","attrs":[1e400]})",
     R"(error: number out of range at line 1 column 24)"},
    {"FlatUnknownBadString", &kHolder, R"({"id":"a","zz":"\ud800"})",
     R"(error: unexpected end of hex escape at line 1 column 23)"},
    {"FlatNoArrayForm", &kHolder, R"(["a"])",
     R"(error: invalid type: sequence, expected struct Holder at line 1 column 0)"},
    {"FlatMissingField", &kHolder, R"({"kind":"circle","attrs":{"r":5}})",
     R"(error: missing field `id` at line 1 column 33)"},
    {"FlatListElementStrict", &kHolder, R"({"id":"a","more":[{"kind":"ftp","attrs":{"r":5}}]})",
     R"(error: unknown variant `ftp`, expected `circle` or `rect` at line 1 column 31)"},
    {"FlatWithList", &kHolder, R"({"id":"a","more":[{"kind":"circle","attrs":{"r":5}}],"kind":"rect","attrs":{"h":1,"w":2}})",
     R"({"id":"a","kind":"rect","attrs":{"w":2,"h":1},"more":[{"kind":"circle","attrs":{"r":5}}]})"},
};

// Inputs an earlier reader got wrong: the digit that overflows the exponent counts in the position.
const ReadRow kRegressionRows[] = {
    {"ExponentOverflowPosition", &kPoint, R"({"x":1e2147483648})", R"(error: number out of range at line 1 column 17)"},
};

INSTANTIATE_TEST_SUITE_P(Syntax, Read, testing::ValuesIn(kSyntaxRows), row_name);
INSTANTIATE_TEST_SUITE_P(Types, Read, testing::ValuesIn(kTypeRows), row_name);
INSTANTIATE_TEST_SUITE_P(Records, Read, testing::ValuesIn(kRecordRows), row_name);
INSTANTIATE_TEST_SUITE_P(Lists, Read, testing::ValuesIn(kListRows), row_name);
INSTANTIATE_TEST_SUITE_P(Text, Read, testing::ValuesIn(kTextRows), row_name);
INSTANTIATE_TEST_SUITE_P(WordsAndMaps, Read, testing::ValuesIn(kWordAndMapRows), row_name);
INSTANTIATE_TEST_SUITE_P(Unions, Read, testing::ValuesIn(kUnionRows), row_name);
INSTANTIATE_TEST_SUITE_P(FlatUnions, Read, testing::ValuesIn(kFlatUnionRows), row_name);
INSTANTIATE_TEST_SUITE_P(Regressions, Read, testing::ValuesIn(kRegressionRows), row_name);

// ==== Nesting limit: the outermost level is the first, entering the 128th fails ====

TEST(ReadDepth, FailsOnEnteringLevel128) {
  auto nested = [](std::string_view open, std::string_view inner, std::string_view close, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += open;
    s += inner;
    for (int k = 0; k < n; ++k) s += close;
    return s;
  };
  struct Row {
    const char* id;
    const RecordDesc* desc;
    std::string json;
    std::string expected;
  };
  // The record's own object is level 1.
  const Row rows[] = {
      {"text127", &kGrid, R"({"rows":[],"label":)" + nested("[", "", "]", 126) + "}",
       R"({"rows":[],"tags":[],"label":)" + nested("[", "", "]", 126) + "}"},
      {"text128", &kGrid, R"({"rows":[],"label":)" + nested("[", "", "]", 127) + "}",
       "error: recursion limit exceeded at line 1 column 146"},
      {"skipped127", &kPoint, R"({"x":1,"q":)" + nested(R"({"a":)", "1", "}", 126) + "}", R"({"x":1})"},
      {"skipped128", &kPoint, R"({"x":1,"q":)" + nested(R"({"a":)", "1", "}", 127) + "}",
       "error: recursion limit exceeded at line 1 column 642"},
      {"list", &kGrid, R"({"rows":[],"label":[{"a":)" + nested("[", "", "]", 125) + "}]}",
       "error: recursion limit exceeded at line 1 column 150"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(read_and_render(*row.desc, row.json), row.expected);
  }
}

// ==== Values land in the members ====

TEST(ReadValues, DecodeIntoTheMembers) {
  All a;
  auto r = read_record(kAll,
                       R"({"s":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","i":-2147483648,"l":9223372036854775807,"b":true,)"
                       R"("v":["x",""],"vv":[[1],[],[-9223372036854775808]],"n":["nm",[7]],"o":null,"d":[3],)"
                       R"("c":"blue","m":{"k":"v"},"j":{"b":1,"a":[]},"oj":"t","shapes":[["rect",{"h":2,"w":1}]],)"
                       R"("camelCase":"cc"})",
                       &a);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(a.s, "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(a.i, -2147483647 - 1);
  EXPECT_EQ(a.l, 9223372036854775807);
  EXPECT_TRUE(a.b);
  EXPECT_EQ(a.v, (std::vector<std::string>{"x", ""}));
  EXPECT_EQ(a.vv, (std::vector<std::vector<std::int64_t>>{{1}, {}, {-9223372036854775807 - 1}}));
  EXPECT_EQ(a.n.name, "nm");
  EXPECT_EQ(a.n.vals, (std::vector<std::int64_t>{7}));
  EXPECT_FALSE(a.o.has_value());
  EXPECT_EQ(a.d, (std::vector<std::int32_t>{3}));
  EXPECT_EQ(a.c, Color::Blue);
  EXPECT_EQ(a.m, (StrMap{{"k", "v"}}));
  EXPECT_EQ(a.j.text, R"({"a":[],"b":1})");
  ASSERT_TRUE(a.oj.has_value());
  EXPECT_EQ(a.oj->text, R"("t")");
  ASSERT_TRUE(a.shapes.has_value());
  ASSERT_EQ(a.shapes->size(), 1u);
  const Rect* rect = std::get_if<Rect>(&(*a.shapes)[0]);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->w, 1);
  EXPECT_EQ(rect->h, 2);
  EXPECT_EQ(a.camel, "cc");
}

// Long lists reserve ahead from the text of their first elements: rows that grow or shrink further on, in
// lists of the top record and in lists nested inside them, all arrive whole and in order.
TEST(ReadValues, LongListsWhoseElementsChangeSize) {
  const struct {
    const char* name;
    std::size_t count;
    std::size_t (*width)(std::size_t row);
  } cases[] = {
      {"growing", 300, [](std::size_t i) { return 1 + i / 10; }},
      {"shrinking", 300, [](std::size_t i) { return i < 8 ? std::size_t{40} : std::size_t{1}; }},
      {"exactly eight", 8, [](std::size_t i) { return i + 1; }},
      {"nine", 9, [](std::size_t) { return std::size_t{12}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::int64_t>> want;
    std::string json = R"({"rows":[)";
    for (std::size_t i = 0; i < c.count; ++i) {
      std::vector<std::int64_t> row;
      json += i ? ",[" : "[";
      for (std::size_t k = 0; k < c.width(i); ++k) {
        row.push_back(static_cast<std::int64_t>(i * 1000 + k));
        json += (k ? "," : "") + std::to_string(row.back());
      }
      json += "]";
      want.push_back(std::move(row));
    }
    json += R"(],"tags":["a","b","c","d","e","f","g","h","i","j"],"label":null,"tail":")" +
            std::string(5000, 'x') + R"("})";
    Grid g;
    auto r = read_record(kGrid, json, &g);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(g.rows, want);
    EXPECT_EQ(g.tags, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}));
  }
}

// Strings are copied in runs between escapes: every offset of an escape or a control byte in a long run.
TEST(ReadValues, EscapesAtEveryOffsetOfALongString) {
  for (std::size_t at = 0; at < 20; ++at) {
    SCOPED_TRACE(at);
    std::string plain(24, 'a');
    std::string json = R"({"name":")" + plain.substr(0, at) + R"(\n)" + plain.substr(at) + R"("})";
    Inner in;
    auto r = read_record(kInner, json, &in);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(in.name, plain.substr(0, at) + "\n" + plain.substr(at));

    std::string bad = R"({"name":")" + plain.substr(0, at) + "\x1f" + plain.substr(at) + R"("})";
    auto e = read_record(kInner, bad, &in);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().message, "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                                     std::to_string(10 + at));
  }
}

// ==== Decoded values hold no storage beyond what they carry ====

/// Whether `s` holds no heap storage beyond its text (a short text lives inside the string itself).
bool tight(const std::string& s) { return s.capacity() == std::max(s.size(), std::string().capacity()); }

template <class T>
bool tight(const std::vector<T>& v) {
  return v.capacity() == v.size();
}

// Lists of 0, 1, 2 and 9 elements, nested lists, lists of strings and records, maps (a key given twice), kept
// text, strings longer than a string holds inline, with and without escapes: each decoded in storage of exactly
// its size. The lists of the top record with 9 elements had their length guessed from the text after them, far
// too long.
TEST(ReadValues, ListsAndStringsHoldNoSpareStorage) {
  const std::string text20 = "abcdefghijklmnopqrst";
  for (std::size_t n : {0, 1, 2, 9}) {
    SCOPED_TRACE(n);
    auto list = [n](const std::function<std::string(std::size_t)>& element) {
      std::string s = "[";
      for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + element(i);
      return s + "]";
    };
    auto str = [&](std::size_t i) { return "\"" + text20 + (i % 2 ? "\\n" : "") + std::to_string(i) + "\""; };
    auto num = [](std::size_t i) { return std::to_string(i); };
    std::string map = R"({"k":"first")";  // a repeated key: its first place, its last value
    for (std::size_t i = 0; i < n; ++i) map += "," + str(i) + ":" + str(i + 1);
    map += R"(,"k":"last"})";
    const std::string json = R"({"s":)" + str(1) + R"(,"i":1,"l":2,"b":false,"v":)" + list(str) +
                             R"(,"vv":)" + list([&](std::size_t) { return list(num); }) + R"(,"n":{"name":)" +
                             str(0) + R"(,"vals":)" + list(num) + R"(},"o":3,"d":)" + list(num) +
                             R"(,"c":"red","m":)" + map + R"(,"j":{"k":)" + list(str) + R"(},"oj":)" + str(2) +
                             R"(,"shapes":)" + list([](std::size_t i) { return R"({"kind":"circle","attrs":{"r":)" +
                                                                               std::to_string(i) + "}}"; }) +
                             R"(,"camelCase":)" + str(3) + R"(,"tail":")" + std::string(5000, 'x') + R"("})";
    All a;
    auto r = read_record(kAll, json, &a);
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(a.v.size(), n);
    ASSERT_EQ(a.vv.size(), n);
    ASSERT_EQ(a.m.size(), n + 1);
    EXPECT_EQ(a.m.front(), (std::pair<std::string, std::string>{"k", "last"}));
    ASSERT_TRUE(a.shapes.has_value());
    EXPECT_TRUE(tight(a.s));
    EXPECT_TRUE(tight(a.v));
    for (const std::string& x : a.v) EXPECT_TRUE(tight(x)) << x;
    EXPECT_TRUE(tight(a.vv));
    for (const auto& row : a.vv) EXPECT_TRUE(tight(row));
    EXPECT_TRUE(tight(a.n.name));
    EXPECT_TRUE(tight(a.n.vals));
    EXPECT_TRUE(tight(a.d));
    EXPECT_TRUE(tight(a.m));
    for (const auto& [k, v] : a.m) EXPECT_TRUE(tight(k) && tight(v)) << k;
    EXPECT_TRUE(tight(a.j.text)) << a.j.text;
    ASSERT_TRUE(a.oj.has_value());
    EXPECT_TRUE(tight(a.oj->text));
    EXPECT_TRUE(tight(*a.shapes));
    ASSERT_TRUE(a.camel.has_value());
    EXPECT_TRUE(tight(*a.camel));
  }
}

// ==== A word read from a caller's text: the bare message ====

TEST(ReadWord, IndexOrBareMessage) {
  struct Row {
    const WordsDesc* words;
    std::string_view text;
    std::string_view expected;  // the index, or the message
  };
  const Row rows[] = {
      {&kColor, "red", "0"},
      {&kColor, "blue", "2"},
      {&kAnswer, "no", "1"},
      {&kColor, "Red", "unknown variant `Red`, expected one of `red`, `green`, `blue`"},
      {&kColor, " red", "unknown variant ` red`, expected one of `red`, `green`, `blue`"},
      {&kAnswer, "", "unknown variant ``, expected `yes` or `no`"},
      {&kAnswer, "a`b\"c", "unknown variant `a`b\"c`, expected `yes` or `no`"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto r = read_word(*row.words, row.text);
    EXPECT_EQ(r ? std::to_string(*r) : r.error().message, row.expected);
  }
}

}  // namespace
}  // namespace trv::json::reader_test
