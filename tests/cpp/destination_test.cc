// tests/cpp/destination_test.cc — stream destinations: the attribute records' JSON objects and arrays, and the
// destination union written into and read from a carrier's object (flattened) and as list elements.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/streams/destination.h"

// A named namespace: the linker may merge member accessors of same-named records in unnamed namespaces.
namespace trv::streams::destination_test {
namespace {

/// A stream-like carrier: the destination pair among its own members, extra destinations as a list.
struct Carrier {
  // Written first because it comes first in kCarrierMembers; the writer emits members in that
  // list's order.
  std::string name;
  // This one member is written as two keys of the carrier's own object: "destination", holding the
  // kind word, and "destination_attributes", holding that kind's record. A pair that fails to read
  // here is left absent instead of failing the carrier (see LenientRead).
  std::optional<DestinationAttributes> destination_attributes;
  // The tests put this member after the pair to show that reading carries on past it. When it is
  // absent it is left out of the written object, so some expected outputs hold only name.
  std::optional<std::string> plan;
  // Each element is read strictly, so any fault fails the whole carrier (see StrictRead). An empty
  // vector is written as [], and a null list reads as absent.
  std::optional<std::vector<DestinationAttributes>> extra_destinations;
};
// The order of this list is the written order, which is why every expected carrier output starts
// with name and has the pair before plan. Each member is given the same name twice.
constexpr std::array kCarrierMembers{
    member<&Carrier::name>("name", "name"),
    member<&Carrier::destination_attributes>("destination_attributes", "destination_attributes"),
    member<&Carrier::plan>("plan", "plan"),
    member<&Carrier::extra_destinations>("extra_destinations", "extra_destinations"),
};
// This descriptor is what read_and_render and write_record walk for a Carrier.
constexpr RecordDesc kCarrier = record_desc<Carrier>("Carrier", ClassKind::Hidden, kCarrierMembers);
// Lookup by a Carrier pointer yields kCarrier; the parameter is never used, so only its type
// matters.
constexpr const RecordDesc* trv_describe(const Carrier*) { return &kCarrier; }

/// Reads `json` into a new record of `desc` and renders it through the writer, or renders "error: " and the
/// reader's message.
std::string read_and_render(const RecordDesc& desc, std::string_view json) {
  // make returns an untyped record that the reader fills in. It is released by desc.free on both
  // the success path and the error path, after the text has been built.
  void* rec = desc.make();
  auto r = json::read_record(desc, json, rec);
  std::string out;
  if (r) {
    json::write_record(desc, rec, out);
  } else {
    out = "error: " + r.error().message;
  }
  // Freed only after write_record has finished reading the record.
  desc.free(rec);
  return out;
}

// id names the test instance and is the only thing printed for the row. desc picks the record type
// the JSON is read into. expected is either the writer's output or "error: " followed by the
// reader's message.
struct ReadRow {
  const char* id;
  const RecordDesc* desc;
  std::string json;
  std::string expected;
};

// gtest prints parameters through this overload, so printing only the id keeps long JSON out of
// reports; SCOPED_TRACE supplies the JSON when a check fails.
void PrintTo(const ReadRow& r, std::ostream* os) { *os << r.id; }

// ==== Attribute records ====

class AttributesRead : public testing::TestWithParam<ReadRow> {};

// The same body serves every attribute kind, because the descriptor travels in the row.
TEST_P(AttributesRead, GivesRecordOrExactMessage) {
  const ReadRow& row = GetParam();
  // Adds the input JSON to any failure message.
  SCOPED_TRACE(row.json);
  EXPECT_EQ(read_and_render(*row.desc, row.json), row.expected);
}

// These are the eleven members a Clickhouse object must have, in writer order. The closing brace
// is missing on purpose so ch() can append switches. The spaced "a , b" and the 0 and -1 values
// pass through unchanged, as the first row shows.
constexpr std::string_view kCh11 =
    R"("hosts":"a , b","database":"d","username":"u","password":"p","table_name":"t",)"
    R"("default_table_engine_opts":"o","default_granularity":8192,"default_compression":"lz4",)"
    R"("default_index_type":"minmax","max_retry":0,"retry_interval_sec":-1)";

// The tail must be empty or start with a comma. For example, ch("") is the eleven members alone in
// braces.
std::string ch(std::string_view tail) { return "{" + std::string(kCh11) + std::string(tail) + "}"; }

// This row's input and expected output are the same text.
const std::string kChNoSwitches = ch("");
// The switches arrive in reverse member order and one of them is null. kChTwoSwitches is what the
// writer gives back: disable_datetime_precision before skip_initialize_with_version, the null one
// dropped, and false kept.
const std::string kChSwitchesInReverse =
    ch(R"(,"skip_initialize_with_version":true,"dont_support_rename_column":null,)"
       R"("disable_datetime_precision":false)");
const std::string kChTwoSwitches = ch(R"(,"disable_datetime_precision":false,"skip_initialize_with_version":true)");
// Neither 0 nor the string "true" is accepted as a boolean.
const std::string kChSwitchNumber = ch(R"(,"dont_support_empty_default_value":0)");
const std::string kChSwitchString = ch(R"(,"dont_support_empty_default_value":"true")");
// A first occurrence that is null still counts, so the later true is reported as a duplicate.
const std::string kChSwitchTwiceFirstNull =
    ch(R"(,"dont_support_rename_column":null,"dont_support_rename_column":true)");
// Array form places all fifteen members by position: the eleven required ones, then the four
// switches as nulls, which read as absent.
const std::string kChArray15 =
    R"(["h","d","u","p","t","o",1,"c","i",2,3,null,null,null,null])";
// The eleven required values without the four switch slots fail on length, because optional
// members still need their positions.
const std::string kChArray11 = R"(["h","d","u","p","t","o",1,"c","i",2,3])";

// The members are given out of order, with an empty token. The expected text is in writer order
// (url, max_retry, retry_interval_sec, post_timeout_sec, security_token, compression), and the
// empty token is kept.
const std::string kWh =
    R"({"compression":"gzip","security_token":"","post_timeout_sec":-5,"retry_interval_sec":1,"max_retry":0,)"
    R"("url":"x"})";

// Errors name the first fault met. In ClickhouseMissingFirstInMemberOrder most members are absent,
// yet only hosts, the first in member order, is named, and only at the object's end. 2147483648 is
// 2^31, one past the i32 maximum. Keys are case-sensitive, so "Host" counts as unknown and host as
// missing. Unknown keys are skipped even when nested, and a null optional tls is dropped. A short
// Webhook array fails on length, while a long one fails on the first extra element as trailing
// characters.
const std::vector<ReadRow> kAttributeRows = {
    // Optional switches: absent and null read as absent, are left out when written; false is written.
    {"ClickhouseNoSwitches", &kClickhouseAttributes, kChNoSwitches, kChNoSwitches},
    {"ClickhouseSwitchesWrittenInMemberOrder", &kClickhouseAttributes, kChSwitchesInReverse, kChTwoSwitches},
    {"ClickhouseSwitchNumber", &kClickhouseAttributes, kChSwitchNumber,
     "error: invalid type: integer `0`, expected a boolean at line 1 column 270"},
    {"ClickhouseSwitchString", &kClickhouseAttributes, kChSwitchString,
     "error: invalid type: string \"true\", expected a boolean at line 1 column 275"},
    {"ClickhouseSwitchTwiceFirstNull", &kClickhouseAttributes, kChSwitchTwiceFirstNull,
     "error: duplicate field `dont_support_rename_column` at line 1 column 296"},
    {"ClickhouseMissingFirstInMemberOrder", &kClickhouseAttributes,
     R"({"retry_interval_sec":1,"table_name":"t"})", "error: missing field `hosts` at line 1 column 41"},
    {"ClickhouseGranularityString", &kClickhouseAttributes, R"({"default_granularity":"8192"})",
     "error: invalid type: string \"8192\", expected i32 at line 1 column 29"},
    {"ClickhouseGranularityFraction", &kClickhouseAttributes, R"({"default_granularity":1.5})",
     "error: invalid type: floating point `1.5`, expected i32 at line 1 column 26"},
    {"ClickhouseGranularityOutOfRange", &kClickhouseAttributes, R"({"default_granularity":2147483648})",
     "error: invalid value: integer `2147483648`, expected i32 at line 1 column 33"},
    // Array form: every member has a place, optional ones included.
    {"ClickhouseArrayWithNulls", &kClickhouseAttributes, kChArray15,
     R"({"hosts":"h","database":"d","username":"u","password":"p","table_name":"t",)"
     R"("default_table_engine_opts":"o","default_granularity":1,"default_compression":"c",)"
     R"("default_index_type":"i","max_retry":2,"retry_interval_sec":3})"},
    {"ClickhouseArrayShort", &kClickhouseAttributes, kChArray11,
     "error: invalid length 11, expected struct ClickhouseAttributes with 15 elements at line 1 column 39"},
    // The token goes between the timeout and the compression; an empty token is a value.
    {"WebhookTokenBeforeCompression", &kWebhookAttributes, kWh,
     R"({"url":"x","max_retry":0,"retry_interval_sec":1,"post_timeout_sec":-5,"security_token":"",)"
     R"("compression":"gzip"})"},
    {"WebhookArrayTokenFifth", &kWebhookAttributes, R"(["x",1,2,3,null,"gzip"])",
     R"({"url":"x","max_retry":1,"retry_interval_sec":2,"post_timeout_sec":3,"compression":"gzip"})"},
    {"WebhookArrayFive", &kWebhookAttributes, R"(["x",1,2,3,"gzip"])",
     "error: invalid length 5, expected struct WebhookAttributes with 6 elements at line 1 column 18"},
    {"WebhookArraySeven", &kWebhookAttributes, R"(["x",1,2,3,null,"gzip",7])",
     "error: trailing characters at line 1 column 24"},
    {"WebhookMissingBeforeCompression", &kWebhookAttributes, R"({"url":"x","max_retry":1,"retry_interval_sec":2})",
     "error: missing field `post_timeout_sec` at line 1 column 48"},
    {"S3UrlTwice", &kS3Attributes, R"({"bucket":"a","bucket":"a"})",
     "error: duplicate field `bucket` at line 1 column 22"},
    {"S3Null", &kS3Attributes, "null", "error: invalid type: null, expected struct S3Attributes at line 1 column 4"},
    {"PostgresKeyCase", &kPostgresAttributes,
     R"({"Host":"h","port":1,"database":"d","username":"u","password":"p","table_name":"t","sslmode":"",)"
     R"("max_retry":1,"retry_interval_sec":1})",
     "error: missing field `host` at line 1 column 133"},
    {"RedisNegativesAndUnknownKeys", &kRedisAttributes,
     R"({"x":[{"y":null}],"host":"","port":-1,"database":-2147483648,"username":"u","password":"p",)"
     R"("key_name":"k","max_retry":0,"retry_interval_sec":0,"tls":null})",
     R"({"host":"","port":-1,"database":-2147483648,"username":"u","password":"p","key_name":"k",)"
     R"("max_retry":0,"retry_interval_sec":0})"},
};

// The row id becomes the test name, so ids must be unique within the table and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Destinations, AttributesRead, testing::ValuesIn(kAttributeRows),
                         [](const auto& info) { return std::string(info.param.id); });

// ==== The union ====

/// Each kind once: its word and its record's object as the writer gives it (optional members set).
struct KindRow {
  // This is the kind's tag exactly as it appears in JSON, without quotes.
  std::string_view word;
  // Because this is exactly the writer's output, the row serves as both input and expected output.
  // Optional members are set so that they show up in it.
  std::string_view object;
};

// Reports name the kind, not its long object.
void PrintTo(const KindRow& r, std::ostream* os) { *os << r.word; }

// There is one row per kind, in the same order as the variant list in kUnknownFtp.
const KindRow kKinds[] = {
    {"webhook",
     R"({"url":"https://hooks.example/in","max_retry":3,"retry_interval_sec":-1,"post_timeout_sec":0,)"
     R"("security_token":"t0k","compression":"gzip"})"},
    {"s3",
     R"({"endpoint":"s3.example","access_key":"AK","secret_key":"SK","bucket":"b","object_prefix":"p/",)"
     R"("compression":"none","file_type":".json","max_retry":1,"retry_interval_sec":2,"use_ssl":false})"},
    {"azure",
     R"({"storage_account":"acct","sas_token":"sv=1","container":"c","compression":"gzip","file_type":".json",)"
     R"("max_retry":1,"retry_interval_sec":2,"blob_prefix":""})"},
    {"postgres",
     R"({"host":"db","port":5432,"database":"d","username":"u","password":"pw","table_name":"t",)"
     R"("sslmode":"require","max_retry":1,"retry_interval_sec":2})"},
    {"mysql",
     R"({"host":"db","port":3306,"database":"d","username":"u","password":"pw","table_name":"t","max_retry":1,)"
     R"("retry_interval_sec":2})"},
    {"mongo",
     R"({"host":"mongodb://m","database":"d","username":"u","password":"pw","collection_name":"c",)"
     R"("max_retry":1,"retry_interval_sec":2})"},
    {"clickhouse",
     R"({"hosts":"a,b","database":"d","username":"u","password":"pw","table_name":"t",)"
     R"("default_table_engine_opts":"o","default_granularity":8192,"default_compression":"lz4",)"
     R"("default_index_type":"minmax","max_retry":1,"retry_interval_sec":2,"disable_datetime_precision":false,)"
     R"("dont_support_rename_column":true,"dont_support_empty_default_value":false,)"
     R"("skip_initialize_with_version":true})"},
    {"snowflake",
     R"({"account":"a","host":"h","port":443,"protocol":"https","database":"d","schema":"s","warehouse":"w",)"
     R"("username":"u","password":"pw","max_retry":1,"retry_interval_sec":2,"table_name":"t"})"},
    {"kafka",
     R"({"bootstrap_servers":"k1:9092,k2:9092","topic_name":"t","compression_type":"gzip","batch_size":100,)"
     R"("linger_ms":5,"max_request_size":1048576,"timeout_sec":30,"max_retry":1,"retry_interval_sec":2,)"
     R"("username":"u","password":"pw","protocol":"SASL_SSL","mechanisms":"PLAIN"})"},
    {"redis",
     R"({"host":"r","port":6379,"database":-2,"username":"u","password":"pw","key_name":"k","max_retry":1,)"
     R"("retry_interval_sec":2,"tls":true})"},
};

class EachKind : public testing::TestWithParam<KindRow> {};

// Every read form of one kind must render to the same canonical text.
TEST_P(EachKind, ReadsInEveryFormAndWritesThePair) {
  const KindRow& k = GetParam();
  // Quoted so the word can serve either as a JSON string value or as an object key.
  const std::string word = "\"" + std::string(k.word) + "\"";
  const std::string obj(k.object);
  // This is the canonical pair: the tag as a string, then the content.
  const std::string pair = R"("destination":)" + word + R"(,"destination_attributes":)" + obj;
  // Flattened among the carrier's own members, tag first or content first, with other members around.
  const std::string written = R"({"name":"n",)" + pair + R"(,"plan":"p"})";
  // Reading the canonical form and writing it again gives the same text back.
  EXPECT_EQ(read_and_render(kCarrier, written), written);
  // The content comes before the tag, an unknown "x" with nested values sits between them, and the
  // tag is in object form {"word":{}}. All of this still reads to the same record.
  EXPECT_EQ(read_and_render(kCarrier, R"({"destination_attributes":)" + obj + R"(,"name":"n","x":[1,{}],)"
                                          R"("destination":{)" + word + R"(:{}},"plan":"p"})"),
            written);
  // As list elements: object form either way round, and the two-element array form.
  const std::string element = "{" + pair + "}";
  // Two identical elements, to show that the list keeps both.
  const std::string list = R"({"name":"n","extra_destinations":[)" + element + "," + element + "]}";
  EXPECT_EQ(read_and_render(kCarrier, list), list);
  // The first element has an unknown "z", content before tag, and a tag object whose value is
  // null. The second is the two-element array [word, object]. Both are written back in the
  // canonical object form.
  EXPECT_EQ(read_and_render(kCarrier, R"({"name":"n","extra_destinations":[{"z":null,"destination_attributes":)" +
                                          obj + R"(,"destination":{)" + word + R"(:null}},[)" + word + "," +
                                          obj + "]]}"),
            list);
}

INSTANTIATE_TEST_SUITE_P(Destinations, EachKind, testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.word); });

// Checks the writer alone: an empty list, and the pair in first position.
TEST(DestinationWrite, PairPlacementAndLists) {
  Carrier c;
  c.name = "n";
  // Sets an empty vector. It is written as [], while the unset pair and plan are left out
  // entirely.
  c.extra_destinations.emplace();
  std::string out;
  json::write_record(kCarrier, &c, out);
  EXPECT_EQ(out, R"({"name":"n","extra_destinations":[]})");

  // The pair as the first member of an object: no comma before it.
  Carrier first;
  first.name = "n";
  // Fields are given positionally, in the order host, database, username, password,
  // collection_name, max_retry, retry_interval_sec, as the expected text below shows.
  first.destination_attributes = MongoAttributes{"h", "d", "u", "p", "c", 1, 2};
  // This list has the pair first and name second, over the same Carrier type.
  static constexpr std::array kPairFirst{
      member<&Carrier::destination_attributes>("destination_attributes", "destination_attributes"),
      member<&Carrier::name>("name", "name"),
  };
  // Because the writer follows this list's order, the tag opens the object and no comma goes
  // before it.
  static constexpr RecordDesc kPairFirstDesc = record_desc<Carrier>("PairFirst", ClassKind::Hidden, kPairFirst);
  out.clear();
  json::write_record(kPairFirstDesc, &first, out);
  EXPECT_EQ(out, R"({"destination":"mongo","destination_attributes":{"host":"h","database":"d","username":"u",)"
                 R"("password":"p","collection_name":"c","max_retry":1,"retry_interval_sec":2},"name":"n"})");
}

// This is the complete message for the unknown word ftp. It lists the kinds in kKinds order.
constexpr std::string_view kUnknownFtp =
    "unknown variant `ftp`, expected one of `webhook`, `s3`, `azure`, `postgres`, `mysql`, `mongo`, "
    "`clickhouse`, `snowflake`, `kafka`, `redis`";

std::string unknown(std::string_view word, std::string_view where) {
  std::string m(kUnknownFtp);
  // The first "ftp" found is the backticked word, because none of the listed kind names contains
  // those letters.
  m.replace(m.find("ftp"), 3, word);
  return "error: " + m + " at line 1 column " + std::string(where);
}

// A complete mongo object in writer order, seven members.
constexpr std::string_view kMongo =
    R"({"host":"h","database":"d","username":"u","password":"p","collection_name":"c","max_retry":1,)"
    R"("retry_interval_sec":2})";

// Wraps one element as the only entry of a carrier's list, after name.
std::string extra(std::string_view element) {
  return R"({"name":"n","extra_destinations":[)" + std::string(element) + "]}";
}
// Places members after name inside the carrier's own object. The argument must not be empty, or
// the result would keep a dangling comma.
std::string flat(std::string_view members) { return R"({"name":"n",)" + std::string(members) + "}"; }
// The canonical mongo pair, for use in flat() or inside an element.
std::string mongo_pair() { return R"("destination":"mongo","destination_attributes":)" + std::string(kMongo); }

// Strict as a list element: every fault fails the whole record with the union's message.
const std::vector<ReadRow> kStrictRows = {
    {"Empty", &kCarrier, extra("{}"), "error: missing field `destination` at line 1 column 36"},
    {"OnlyContent", &kCarrier, extra(R"({"destination_attributes":{}})"),
     "error: missing field `destination` at line 1 column 63"},
    {"OnlyTag", &kCarrier, extra(R"({"destination":"kafka"})"),
     "error: missing field `destination_attributes` at line 1 column 57"},
    {"TagTwice", &kCarrier, extra(R"({"destination":"mongo","destination":"mongo","destination_attributes":{}})"),
     "error: duplicate field `destination` at line 1 column 70"},
    {"ContentTwice", &kCarrier, extra(R"({"destination_attributes":{},"destination_attributes":{}})"),
     "error: duplicate field `destination_attributes` at line 1 column 87"},
    {"ContentAgainAfterPair", &kCarrier, extra("{" + mongo_pair() + R"(,"x":1,"destination_attributes":{}})"),
     "error: duplicate field `destination_attributes` at line 1 column 229"},
    {"TagAgainAfterPair", &kCarrier, extra("{" + mongo_pair() + R"(,"destination":"mongo"})"),
     "error: duplicate field `destination` at line 1 column 212"},
    {"UnknownWord", &kCarrier, extra(R"({"destination":"ftp","destination_attributes":{}})"), unknown("ftp", "54")},
    {"WordCase", &kCarrier, extra(R"({"destination":"Webhook","destination_attributes":{}})"),
     unknown("Webhook", "58")},
    {"UnknownWordAfterValidContent", &kCarrier,
     extra(R"({"destination_attributes":)" + std::string(kMongo) + R"(,"destination":"ftp"})"),
     unknown("ftp", "196")},
    {"TagEmptyObject", &kCarrier, extra(R"({"destination":{"mongo":{}},"destination_attributes":{}})"),
     "error: invalid type: map, expected unit at line 1 column 58"},
    {"ContentNull", &kCarrier, extra(R"({"destination":"mongo","destination_attributes":null})"),
     "error: invalid type: null, expected struct MongoAttributes at line 1 column 86"},
    {"ContentMissingMember", &kCarrier, extra(R"({"destination":"mongo","destination_attributes":{"host":"h"}})"),
     "error: missing field `database` at line 1 column 94"},
    {"ContentTooLongDirect", &kCarrier,
     extra(R"({"destination":"mongo","destination_attributes":["h","d","u","p","c",1,2,3]})"),
     "error: trailing characters at line 1 column 108"},
    {"ContentTooLongBuffered", &kCarrier,
     extra(R"({"destination_attributes":["h","d","u","p","c",1,2,3],"destination":"mongo"})"),
     "error: invalid length 8, expected 7 elements in sequence at line 1 column 110"},
    {"ArrayEmpty", &kCarrier, extra("[]"),
     "error: invalid length 0, expected adjacently tagged enum DestinationAttributes at line 1 column 36"},
    {"ArrayOne", &kCarrier, extra(R"(["mongo"])"),
     "error: invalid length 1, expected adjacently tagged enum DestinationAttributes at line 1 column 43"},
    {"ArrayThree", &kCarrier, extra(R"(["mongo",)" + std::string(kMongo) + ",3]"),
     "error: trailing characters at line 1 column 161"},
    {"ArrayTagObject", &kCarrier, extra(R"([{"mongo":null},)" + std::string(kMongo) + "]"),
     "error: invalid type: map, expected variant identifier at line 1 column 35"},
    {"ArrayUnknownWord", &kCarrier, extra(R"(["ftp",{}])"), unknown("ftp", "40")},
    {"NotObjectOrArray", &kCarrier, extra("true"),
     "error: invalid type: boolean `true`, expected adjacently tagged enum DestinationAttributes at line 1 "
     "column 38"},
    {"NullElement", &kCarrier, extra("null"),
     "error: invalid type: null, expected adjacently tagged enum DestinationAttributes at line 1 column 38"},
    {"NullList", &kCarrier, R"({"name":"n","extra_destinations":null})", R"({"name":"n"})"},
};

// Lenient as the carrier's own pair: every fault leaves the destination out and the rest is read.
const std::vector<ReadRow> kLenientRows = {
    {"Empty", &kCarrier, flat(R"("plan":"p")"), R"({"name":"n","plan":"p"})"},
    {"OnlyContent", &kCarrier, flat(R"("destination_attributes":)" + std::string(kMongo) + R"(,"plan":"p")"),
     R"({"name":"n","plan":"p"})"},
    {"OnlyTag", &kCarrier, flat(R"("destination":"mongo","plan":"p")"), R"({"name":"n","plan":"p"})"},
    {"TagTwice", &kCarrier, flat(mongo_pair() + R"(,"destination":"mongo","plan":"p")"),
     R"({"name":"n","plan":"p"})"},
    {"ContentTwice", &kCarrier, flat(mongo_pair() + R"(,"plan":"p","destination_attributes":{})"),
     R"({"name":"n","plan":"p"})"},
    {"UnknownWord", &kCarrier,
     flat(R"("destination":"ftp","destination_attributes":)" + std::string(kMongo) + R"(,"plan":"p")"),
     R"({"name":"n","plan":"p"})"},
    {"TagNumber", &kCarrier,
     flat(R"("destination":6,"destination_attributes":)" + std::string(kMongo) + R"(,"plan":"p")"),
     R"({"name":"n","plan":"p"})"},
    {"ContentNull", &kCarrier, flat(R"("destination":"mongo","destination_attributes":null,"plan":"p")"),
     R"({"name":"n","plan":"p"})"},
    {"ContentOfAnotherKind", &kCarrier,
     flat(R"("destination":"redis","destination_attributes":)" + std::string(kMongo) + R"(,"plan":"p")"),
     R"({"name":"n","plan":"p"})"},
    {"TagObjectNull", &kCarrier,
     flat(R"("destination":{"mongo":null},"destination_attributes":)" + std::string(kMongo)),
     R"({"name":"n",)" + mongo_pair() + "}"},
    // Syntax faults are not forgiven: the carrier meets them while keeping its members.
    {"SyntaxFaultInContent", &kCarrier, flat(R"("destination":"mongo","destination_attributes":{"host":})"),
     "error: expected value at line 1 column 68"},
    // A fault in the list fails the whole record even when the carrier's own pair is fine.
    {"FaultInListWins", &kCarrier,
     flat(mongo_pair() + R"(,"extra_destinations":[{"destination":"ftp","destination_attributes":{}}])"),
     unknown("ftp", "218")},
};

// Covers the union as a list element, where every fault, including a wrong tag shape such as
// {"mongo":{}}, fails the whole record. In ContentTooLongDirect the tag comes first and the
// content is read in place, so the eighth value is trailing characters. In ContentTooLongBuffered
// the content comes first and is held until the tag arrives, so the same array fails as length 8
// against 7.
class StrictRead : public testing::TestWithParam<ReadRow> {};
// Covers the carrier's own flattened pair, where a semantic fault drops only the destination,
// while syntax faults and faults inside extra_destinations still fail everything. TagObjectNull
// shows that a tag object with a null value is accepted and the pair is written.
class LenientRead : public testing::TestWithParam<ReadRow> {};

// This body is identical to LenientRead's. The separate suites exist so that test names show which
// reading mode a row exercises.
TEST_P(StrictRead, FailsTheWholeRecord) {
  const ReadRow& row = GetParam();
  SCOPED_TRACE(row.json);
  EXPECT_EQ(read_and_render(*row.desc, row.json), row.expected);
}

TEST_P(LenientRead, LeavesTheDestinationOut) {
  const ReadRow& row = GetParam();
  SCOPED_TRACE(row.json);
  EXPECT_EQ(read_and_render(*row.desc, row.json), row.expected);
}

// Ids such as Empty or OnlyContent appear in both tables, which is fine because each table is its
// own suite.
INSTANTIATE_TEST_SUITE_P(Destinations, StrictRead, testing::ValuesIn(kStrictRows),
                         [](const auto& info) { return std::string(info.param.id); });
INSTANTIATE_TEST_SUITE_P(Destinations, LenientRead, testing::ValuesIn(kLenientRows),
                         [](const auto& info) { return std::string(info.param.id); });

}  // namespace
}  // namespace trv::streams::destination_test
