// tests/fuzz/fuzz_json_reader.cc — libFuzzer target for the JSON reader over records of every kind.
//
// Each input is read as two records (one with kept JSON text, lists of lists, a map, a word and a list of
// unions; one carrying a union as sibling keys) and as a word. A failure must carry a position suffix. A
// record that reads must write back as JSON that reads again to the same text.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/record.h"

namespace fz {

using namespace trv;

enum class Mode : std::uint8_t { Slow, Fast, Off };
inline constexpr std::array<std::string_view, 3> kModeWords{"slow", "fast", "off"};
inline constexpr WordsDesc kMode{"Mode", kModeWords};
constexpr const WordsDesc* trv_words(const Mode*) { return &kMode; }

struct Leaf {
  std::string name;
  std::optional<std::int32_t> weight;
};
inline constexpr std::array kLeafMembers{member<&Leaf::name>("name", "name"), member<&Leaf::weight>("weight", "weight")};
inline constexpr RecordDesc kLeaf = record_desc<Leaf>("Leaf", ClassKind::Hidden, kLeafMembers);
constexpr const RecordDesc* trv_describe(const Leaf*) { return &kLeaf; }

struct Pair {
  std::int64_t a = 0;
  std::int64_t b = 0;
};
inline constexpr std::array kPairMembers{member<&Pair::a>("a", "a"), member<&Pair::b>("b", "b")};
inline constexpr RecordDesc kPair = record_desc<Pair>("Pair", ClassKind::Hidden, kPairMembers);
constexpr const RecordDesc* trv_describe(const Pair*) { return &kPair; }

using NodeVariant = std::variant<Leaf, Pair>;
struct Node : NodeVariant {};
inline constexpr std::array<UnionVariant, 2> kNodeVariants{{{"leaf", &kLeaf}, {"pair", &kPair}}};
inline constexpr UnionDesc kNode = union_desc<NodeVariant>("Node", "type", "data", kNodeVariants);
constexpr const UnionDesc* trv_union(const Node*) { return &kNode; }

struct Doc {
  std::string title;
  std::vector<std::vector<std::int64_t>> grid;
  JsonText raw;
  std::optional<JsonText> extra;
  StrMap labels;
  std::optional<Mode> mode;
  std::vector<Leaf> leaves;
  std::optional<std::vector<Node>> nodes;
  bool on = false;
};
inline constexpr std::array kDocMembers{
    member<&Doc::title>("title", "title"),
    member<&Doc::grid>("grid", "grid", "", Presence::Defaulted),
    member<&Doc::raw>("raw", "raw"),
    member<&Doc::extra>("extra", "extra"),
    member<&Doc::labels>("labels", "labels", "", Presence::Defaulted),
    member<&Doc::mode>("mode", "mode"),
    member<&Doc::leaves>("leaves", "leaves", "", Presence::Defaulted),
    member<&Doc::nodes>("nodes", "nodes"),
    member<&Doc::on>("on", "on", "", Presence::Defaulted),
};
inline constexpr RecordDesc kDoc = record_desc<Doc>("Doc", ClassKind::Hidden, kDocMembers);
constexpr const RecordDesc* trv_describe(const Doc*) { return &kDoc; }

struct Carrier {
  std::string id;
  std::optional<Node> node;
  std::optional<std::vector<Node>> more;
};
inline constexpr std::array kCarrierMembers{
    member<&Carrier::id>("id", "id"),
    member<&Carrier::node>("node", "node"),
    member<&Carrier::more>("more", "more"),
};
inline constexpr RecordDesc kCarrier = record_desc<Carrier>("Carrier", ClassKind::Hidden, kCarrierMembers);
constexpr const RecordDesc* trv_describe(const Carrier*) { return &kCarrier; }

[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b = {}) {
  std::fprintf(stderr, "%s\n  %.*s\n  %.*s\n", what, static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()),
               b.data());
  std::abort();
}

bool has_position(std::string_view m) {
  std::size_t at = m.rfind(" at line ");
  if (at == std::string_view::npos) return false;
  std::size_t col = m.find(" column ", at + 9);
  return col != std::string_view::npos && col > at + 9 && col + 8 < m.size();
}

/// Reads `text` as `desc`; a record that reads is written, read again and written again to the same text.
void check(const RecordDesc& desc, std::string_view text) {
  void* rec = desc.make();
  auto r = json::read_record(desc, text, rec);
  if (!r) {
    if (!has_position(r.error().message)) fail("message without position", r.error().message, text);
    desc.free(rec);
    return;
  }
  std::string first;
  json::write_record(desc, rec, first);
  desc.free(rec);
  void* again = desc.make();
  auto r2 = json::read_record(desc, first, again);
  if (!r2) fail("written record does not read", first, r2.error().message);
  std::string second;
  json::write_record(desc, again, second);
  desc.free(again);
  if (first != second) fail("round trip changed the record", first, second);
}

}  // namespace fz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  fz::check(fz::kDoc, text);
  fz::check(fz::kCarrier, text);
  auto w = trv::json::read_word(fz::kMode, text);
  if (w && fz::kModeWords[*w] != text) fz::fail("word read wrongly", text);
  return 0;
}
