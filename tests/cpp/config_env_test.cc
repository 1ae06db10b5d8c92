// tests/cpp/config_env_test.cc — loading SdkFullConfig from fake environment blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config.h"

namespace trv {
namespace {

// One environment block and the rendered outcome expected from loading it.
struct Row {
  // Becomes the test name through row_name, so ids must be unique within a suite and made only of
  // letters, digits and underscores.
  const char* id;
  std::vector<std::string> env;  // NAME=value entries, in order
  std::string expected;          // render() of the result
};

/// The loaded record as text (present members only) or "error: " and the Config message.
std::string render(const Result<SdkFullConfig>& r) {
  // Only Config errors are shown in full. Any other kind collapses to one fixed text that no row
  // expects, so it always fails the row.
  if (!r) {
    const auto* c = std::get_if<SdkError::Config>(&r.error().v);
    return c != nullptr ? "error: " + c->message : "error of another kind";
  }
  // api_key is a plain string, so it is printed whenever loading succeeds; the quotes make an
  // empty value visible.
  std::string s = "api_key=\"" + r->api_key + "\"";
  // A present but empty http record renders as "http{}", as when only unknown keys sat under it.
  if (r->http) {
    std::string inner;
    if (r->http->timeout_secs) inner += "timeout_secs=" + std::to_string(*r->http->timeout_secs);
    if (r->http->pool_max_idle_per_host) {
      // A space separates the two members only when both are present.
      if (!inner.empty()) inner += ' ';
      inner += "pool_max_idle_per_host=" + std::to_string(*r->http->pool_max_idle_per_host);
    }
    s += " http{" + inner + "}";
  }
  // Serves all four settings records, each an optional record with an optional base_url. An absent
  // record adds nothing, while a present one without base_url adds "name{}".
  const auto base = [&](const char* name, const auto& rec) {
    if (!rec) return;
    s += std::string(" ") + name + "{";
    // base_url is quoted, so an empty value still shows as base_url="".
    if (rec->base_url) s += "base_url=\"" + *rec->base_url + "\"";
    s += "}";
  };
  // This order is fixed, and every expected string follows it.
  base("admin", r->admin);
  base("streams", r->streams);
  base("webhooks", r->webhooks);
  base("kvstore", r->kvstore);
  return s;
}

// Takes env by value so the strings stay alive through the call below, since the block holds
// pointers into them.
Result<SdkFullConfig> load(std::vector<std::string> env) {
  std::vector<char*> block;
  // The pointers stay valid because env is not changed after this loop; data() gives the writable
  // char* the block is built from.
  for (std::string& e : env) block.push_back(e.data());
  // A null pointer ends the block, as in the process environment.
  block.push_back(nullptr);
  return load_config_from_env(block.data());
}

class LoadFromEnv : public testing::TestWithParam<Row> {};

TEST_P(LoadFromEnv, Loads) {
  const Row& row = GetParam();
  // The whole rendering is compared, so a change to any value, member or message breaks the row.
  EXPECT_EQ(render(load(row.env)), row.expected);
}

// Row ids become test names, e.g. Collecting/LoadFromEnv.upper_case.
std::string row_name(const testing::TestParamInfo<Row>& info) { return info.param.id; }

// The smallest entry that meets the required api_key, so rows about other members fail only on
// those members.
const std::string kKey = "TRV_SDK__API_KEY=k";
// Expected whenever no usable api_key entry is present.
const std::string kMissing = "error: missing configuration field \"api_key\"";

// Which variables are read, and the key tree they build.
const Row kCollecting[] = {
    {"nothing", {}, kMissing},
    {"unrelated_only", {"PATH=/usr/bin", "", "TRV_SDK=1", "TRV_SDKX__API_KEY=k", "=TRV_SDK__API_KEY=k"}, kMissing},
    {"upper_case", {"TRV_SDK__API_KEY=k"}, "api_key=\"k\""},
    {"lower_case", {"trv_sdk__api_key=k"}, "api_key=\"k\""},
    {"mixed_case", {"Trv_Sdk__Api_Key=k"}, "api_key=\"k\""},
    {"kelvin_sign_lowercases_to_k", {"TRV_SD\xE2\x84\xAA__API_\xE2\x84\xAA" "EY=k"}, "api_key=\"k\""},
    {"single_underscore_ignored", {"TRV_SDK_API_KEY=k"}, kMissing},
    {"triple_underscore_ignored", {"TRV_SDK___API_KEY=k"}, kMissing},
    {"prefix_alone_ignored", {"TRV_SDK__=k"}, kMissing},
    {"entry_without_equals_skipped", {"TRV_SDK__API_KEY"}, kMissing},
    {"value_keeps_equals", {"TRV_SDK__API_KEY=a=b"}, "api_key=\"a=b\""},
    {"later_variable_wins", {"TRV_SDK__API_KEY=a", "trv_sdk__api_key=b"}, "api_key=\"b\""},
    {"later_variable_wins_reversed", {"trv_sdk__api_key=b", "TRV_SDK__API_KEY=a"}, "api_key=\"a\""},
    {"four_byte_value_kept", {"TRV_SDK__API_KEY=\xF0\x9F\x98\x80"}, "api_key=\"\xF0\x9F\x98\x80\""},
    {"non_unicode_name_skipped", {kKey, "TRV_SDK__API_KEY\xFF=\xFF"}, "api_key=\"k\""},
    {"non_unicode_value_of_other_variable", {"OTHER=\xFF", kKey}, "api_key=\"k\""},
    {"non_unicode_value",
     {"TRV_SDK__API_KEY=\xFF", kKey},
     "error: env variable \"api_key\" contains non-Unicode data: \"\\xFF\""},
    {"non_unicode_value_escaped",
     {kKey, "TRV_SDK__Http__Timeout_Secs=a\"\xC3(\n"},
     "error: env variable \"http__timeout_secs\" contains non-Unicode data: \"a\\\"\\xC3(\\n\""},
    {"non_unicode_surrogate",
     {"TRV_SDK__API_KEY=\xED\xA0\x80"},
     "error: env variable \"api_key\" contains non-Unicode data: \"\\xED\\xA0\\x80\""},
    {"non_unicode_overlong",
     {"TRV_SDK__API_KEY=\xC0\xAF"},
     "error: env variable \"api_key\" contains non-Unicode data: \"\\xC0\\xAF\""},
    {"non_unicode_value_name_lowercased",
     {"TRV_SDK__\xC3\x84PI\xC4\xB0=x\xFF"},
     "error: env variable \"\xC3\xA4pii\xCC\x87\" contains non-Unicode data: \"x\\xFF\""},
    {"non_unicode_value_name_alternating_case",
     {"TRV_SDK__\xC4\x80\xC4\x81\xC5\xB8=\xFF"},
     "error: env variable \"\xC4\x81\xC4\x81\xC3\xBF\" contains non-Unicode data: \"\\xFF\""},
};
// A name counts only if it is the prefix plus exactly "__", matched case-insensitively with
// Unicode lowercasing, as the kelvin_sign row shows. Each further "__" opens a level, while a
// third underscore or nothing after the prefix gives no usable key. The value is everything after
// the first "=", and an entry without "=" is skipped. Among entries for one key, the last wins
// whatever its case. A name that is not valid UTF-8 is skipped. An invalid value under the prefix
// fails with the lowercased key and escaped bytes; invalid values of other variables are ignored.
INSTANTIATE_TEST_SUITE_P(Collecting, LoadFromEnv, testing::ValuesIn(kCollecting), row_name);

// A string member takes typed values back as canonical text.
const Row kStringMember[] = {
    {"text_unchanged", {"TRV_SDK__API_KEY=abc"}, "api_key=\"abc\""},
    {"empty", {"TRV_SDK__API_KEY="}, "api_key=\"\""},
    {"leading_zeros", {"TRV_SDK__API_KEY=00123"}, "api_key=\"123\""},
    {"plus_sign", {"TRV_SDK__API_KEY=+5"}, "api_key=\"5\""},
    {"minus_zero_integer", {"TRV_SDK__API_KEY=-0"}, "api_key=\"0\""},
    {"i64_min", {"TRV_SDK__API_KEY=-9223372036854775808"}, "api_key=\"-9223372036854775808\""},
    {"i64_max", {"TRV_SDK__API_KEY=9223372036854775807"}, "api_key=\"9223372036854775807\""},
    {"leading_zeros_within_range", {"TRV_SDK__API_KEY=+00000000000000000000000000042"}, "api_key=\"42\""},
    // Digits beyond the 64-bit range are neither an integer nor a float: the text as it is.
    {"i64_max_plus_one", {"TRV_SDK__API_KEY=9223372036854775808"}, "api_key=\"9223372036854775808\""},
    {"i64_min_minus_one", {"TRV_SDK__API_KEY=-9223372036854775809"}, "api_key=\"-9223372036854775809\""},
    {"u64_range_plus_sign", {"TRV_SDK__API_KEY=+18446744073709551616"}, "api_key=\"+18446744073709551616\""},
    {"many_digits", {"TRV_SDK__API_KEY=12345678901234567890123"}, "api_key=\"12345678901234567890123\""},
    {"many_digits_with_point", {"TRV_SDK__API_KEY=12345678901234567890123.0"},
     "api_key=\"12345678901234568000000\""},
    {"bool_upper", {"TRV_SDK__API_KEY=TRUE"}, "api_key=\"true\""},
    {"bool_mixed", {"TRV_SDK__API_KEY=fAlSe"}, "api_key=\"false\""},
    {"yes_stays_text", {"TRV_SDK__API_KEY=Yes"}, "api_key=\"Yes\""},
    {"exponent", {"TRV_SDK__API_KEY=1e5"}, "api_key=\"100000\""},
    {"exponent_upper_signed", {"TRV_SDK__API_KEY=1E+21"}, "api_key=\"1000000000000000000000\""},
    {"small", {"TRV_SDK__API_KEY=1e-7"}, "api_key=\"0.0000001\""},
    {"trailing_zero", {"TRV_SDK__API_KEY=1.50"}, "api_key=\"1.5\""},
    {"point_zero", {"TRV_SDK__API_KEY=3.0"}, "api_key=\"3\""},
    {"leading_point", {"TRV_SDK__API_KEY=.5"}, "api_key=\"0.5\""},
    {"trailing_point", {"TRV_SDK__API_KEY=5."}, "api_key=\"5\""},
    {"shortest_digits", {"TRV_SDK__API_KEY=0.30000000000000004"}, "api_key=\"0.30000000000000004\""},
    {"rounded_to_double", {"TRV_SDK__API_KEY=0.1000000000000000000001"}, "api_key=\"0.1\""},
    {"negative_zero", {"TRV_SDK__API_KEY=-0.0"}, "api_key=\"-0\""},
    {"inf", {"TRV_SDK__API_KEY=inf"}, "api_key=\"inf\""},
    {"plus_inf_upper", {"TRV_SDK__API_KEY=+INF"}, "api_key=\"inf\""},
    {"minus_infinity", {"TRV_SDK__API_KEY=-Infinity"}, "api_key=\"-inf\""},
    {"nan", {"TRV_SDK__API_KEY=NaN"}, "api_key=\"NaN\""},
    {"minus_nan", {"TRV_SDK__API_KEY=-nan"}, "api_key=\"NaN\""},
    {"overflow_to_inf", {"TRV_SDK__API_KEY=1e400"}, "api_key=\"inf\""},
    {"huge_exponent", {"TRV_SDK__API_KEY=0.001e99999999999999999999"}, "api_key=\"inf\""},
    {"underflow_to_zero", {"TRV_SDK__API_KEY=-1e-400"}, "api_key=\"-0\""},
    {"underflow_digits_after_zeros", {"TRV_SDK__API_KEY=0.00001e-320"}, "api_key=\"0\""},
    {"not_numbers",
     {"TRV_SDK__API_KEY=1e", "TRV_SDK__ADMIN__BASE_URL=e5", "TRV_SDK__STREAMS__BASE_URL=.",
      "TRV_SDK__WEBHOOKS__BASE_URL=0x10", "TRV_SDK__KVSTORE__BASE_URL=nan(1)"},
     "api_key=\"1e\" admin{base_url=\"e5\"} streams{base_url=\".\"} webhooks{base_url=\"0x10\"} "
     "kvstore{base_url=\"nan(1)\"}"},
    {"white_space_kept", {"TRV_SDK__API_KEY= 5", "TRV_SDK__ADMIN__BASE_URL=1.5 "},
     "api_key=\" 5\" admin{base_url=\"1.5 \"}"},
    {"near_words", {"TRV_SDK__API_KEY=infinit", "TRV_SDK__ADMIN__BASE_URL=1_000"},
     "api_key=\"infinit\" admin{base_url=\"1_000\"}"},
};
// A string member first tries the value as a 64-bit integer, a float or a case-insensitive
// true/false, and stores the canonical text of what it parsed. So "00123" becomes "123", "1e-7"
// becomes "0.0000001" and "-1e-400" becomes "-0". Digits with no point or exponent beyond the
// signed 64-bit range stay as written. The same digits with ".0" are read as a float and rounded,
// so 12345678901234567890123.0 gives "12345678901234568000000". "Yes", surrounding spaces, "1e"
// and "0x10" keep their text.
INSTANTIATE_TEST_SUITE_P(StringMember, LoadFromEnv, testing::ValuesIn(kStringMember), row_name);

// Start and end of the type error for an unparsable timeout. The value is quoted between them with
// escapes, and the key is named by its dotted path.
const std::string kTimeoutError = "error: invalid type: string ";
const std::string kTimeoutErrorTail = ", expected an integer for key `http.timeout_secs` in the environment";

// A 64-bit integer member.
const Row kTimeoutSecs[] = {
    {"integer", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=30"}, "api_key=\"k\" http{timeout_secs=30}"},
    {"plus_sign", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=+7"}, "api_key=\"k\" http{timeout_secs=7}"},
    {"negative", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=-5"}, "api_key=\"k\" http{timeout_secs=-5}"},
    {"float_down", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=30.4"}, "api_key=\"k\" http{timeout_secs=30}"},
    {"half_up", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=2.5"}, "api_key=\"k\" http{timeout_secs=3}"},
    {"negative_half", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=-2.5"}, "api_key=\"k\" http{timeout_secs=-3}"},
    {"exponent", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=1e3"}, "api_key=\"k\" http{timeout_secs=1000}"},
    {"clamped_high", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=1e400"},
     "api_key=\"k\" http{timeout_secs=9223372036854775807}"},
    {"i64_max", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=9223372036854775807"},
     "api_key=\"k\" http{timeout_secs=9223372036854775807}"},
    {"clamped_overflowing_float", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=99999999999999999999.5"},
     "api_key=\"k\" http{timeout_secs=9223372036854775807}"},
    {"overflowing_digits", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=99999999999999999999"},
     kTimeoutError + "\"99999999999999999999\"" + kTimeoutErrorTail},
    {"overflowing_negative_digits", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=-99999999999999999999"},
     kTimeoutError + "\"-99999999999999999999\"" + kTimeoutErrorTail},
    {"i64_max_plus_one", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=9223372036854775808"},
     kTimeoutError + "\"9223372036854775808\"" + kTimeoutErrorTail},
    {"clamped_low", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=-inf"},
     "api_key=\"k\" http{timeout_secs=-9223372036854775808}"},
    {"nan", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=nan"}, "api_key=\"k\" http{timeout_secs=0}"},
    {"true", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=true"}, "api_key=\"k\" http{timeout_secs=1}"},
    {"false_upper", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=FALSE"}, "api_key=\"k\" http{timeout_secs=0}"},
    {"yes", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=yes"}, "api_key=\"k\" http{timeout_secs=1}"},
    {"on_mixed", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=On"}, "api_key=\"k\" http{timeout_secs=1}"},
    {"off", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=off"}, "api_key=\"k\" http{timeout_secs=0}"},
    {"no_upper", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=NO"}, "api_key=\"k\" http{timeout_secs=0}"},
    {"text", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=abc"}, kTimeoutError + "\"abc\"" + kTimeoutErrorTail},
    {"empty", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS="}, kTimeoutError + "\"\"" + kTimeoutErrorTail},
    {"space_before_digits", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS= 5"}, kTimeoutError + "\" 5\"" + kTimeoutErrorTail},
    {"letter_y", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=y"}, kTimeoutError + "\"y\"" + kTimeoutErrorTail},
    {"quote_and_backslash", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=a\"b\\"},
     kTimeoutError + "\"a\\\"b\\\\\"" + kTimeoutErrorTail},
    {"control_characters", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS=a\tb\x01\r\x7F\xC2\x85\xC3\xA9"},
     kTimeoutError + "\"a\\tb\\u{1}\\r\\u{7f}\\u{85}\xC3\xA9\"" + kTimeoutErrorTail},
    {"bad_value_before_missing_key", {"TRV_SDK__HTTP__TIMEOUT_SECS=abc"},
     kTimeoutError + "\"abc\"" + kTimeoutErrorTail},
};
// The 64-bit integer takes floats rounded half away from zero (2.5 gives 3, -2.5 gives -3) and
// clamped to the 64-bit range. So 1e400 and 99999999999999999999.5 give the maximum, -inf gives
// the minimum and NaN gives 0. true, yes and on give 1; false, no and off give 0. Plain digits
// outside the range are not clamped but fail as a string, as do spaces, an empty value and other
// text. The last row shows a bad value reported before the missing api_key.
INSTANTIATE_TEST_SUITE_P(TimeoutSecs, LoadFromEnv, testing::ValuesIn(kTimeoutSecs), row_name);

// A 32-bit integer member.
const Row kPoolMaxIdle[] = {
    {"max", {kKey, "TRV_SDK__HTTP__POOL_MAX_IDLE_PER_HOST=2147483647"},
     "api_key=\"k\" http{pool_max_idle_per_host=2147483647}"},
    {"min", {kKey, "TRV_SDK__HTTP__POOL_MAX_IDLE_PER_HOST=-2147483648"},
     "api_key=\"k\" http{pool_max_idle_per_host=-2147483648}"},
    {"yes", {kKey, "TRV_SDK__HTTP__POOL_MAX_IDLE_PER_HOST=yes"}, "api_key=\"k\" http{pool_max_idle_per_host=1}"},
    {"float", {kKey, "TRV_SDK__HTTP__POOL_MAX_IDLE_PER_HOST=2.5"}, "api_key=\"k\" http{pool_max_idle_per_host=3}"},
    {"too_big", {kKey, "TRV_SDK__HTTP__POOL_MAX_IDLE_PER_HOST=3000000000"},
     "error: invalid type: 64-bit integer `3000000000`, expected an signed 32 bit integer for key "
     "`http.pool_max_idle_per_host`"},
    {"too_small", {kKey, "TRV_SDK__HTTP__POOL_MAX_IDLE_PER_HOST=-2147483649"},
     "error: invalid type: 64-bit integer `-2147483649`, expected an signed 32 bit integer for key "
     "`http.pool_max_idle_per_host`"},
    {"float_too_big", {kKey, "TRV_SDK__HTTP__POOL_MAX_IDLE_PER_HOST=1e10"},
     "error: invalid type: 64-bit integer `10000000000`, expected an signed 32 bit integer for key "
     "`http.pool_max_idle_per_host`"},
    {"overflowing_digits", {kKey, "TRV_SDK__HTTP__POOL_MAX_IDLE_PER_HOST=9223372036854775808"},
     "error: invalid type: string \"9223372036854775808\", expected an integer for key "
     "`http.pool_max_idle_per_host` in the environment"},
    {"text", {kKey, "TRV_SDK__HTTP__POOL_MAX_IDLE_PER_HOST=many"},
     "error: invalid type: string \"many\", expected an integer for key `http.pool_max_idle_per_host` in the "
     "environment"},
    {"too_big_before_missing_key", {"TRV_SDK__HTTP__POOL_MAX_IDLE_PER_HOST=3000000000"},
     "error: invalid type: 64-bit integer `3000000000`, expected an signed 32 bit integer for key "
     "`http.pool_max_idle_per_host`"},
};
// The 32-bit member accepts what the 64-bit one does, then range-checks the 64-bit result, so 1e10
// is reported as the 64-bit integer 10000000000. Digits beyond the 64-bit range fail earlier, with
// the same string error as the timeout. A range error is also reported before the missing api_key.
INSTANTIATE_TEST_SUITE_P(PoolMaxIdle, LoadFromEnv, testing::ValuesIn(kPoolMaxIdle), row_name);

// Settings records: presence, routing, and keys that hold a value where nested keys belong (or the reverse).
const Row kSettings[] = {
    {"every_member",
     {"TRV_SDK__API_KEY=key", "TRV_SDK__HTTP__TIMEOUT_SECS=10", "TRV_SDK__HTTP__POOL_MAX_IDLE_PER_HOST=4",
      "TRV_SDK__ADMIN__BASE_URL=http://a", "TRV_SDK__STREAMS__BASE_URL=http://s",
      "TRV_SDK__WEBHOOKS__BASE_URL=http://w", "TRV_SDK__KVSTORE__BASE_URL=http://kv"},
     "api_key=\"key\" http{timeout_secs=10 pool_max_idle_per_host=4} admin{base_url=\"http://a\"} "
     "streams{base_url=\"http://s\"} webhooks{base_url=\"http://w\"} kvstore{base_url=\"http://kv\"}"},
    {"empty_base_url", {kKey, "TRV_SDK__ADMIN__BASE_URL="}, "api_key=\"k\" admin{base_url=\"\"}"},
    {"typed_base_url", {kKey, "TRV_SDK__KVSTORE__BASE_URL=1e5"}, "api_key=\"k\" kvstore{base_url=\"100000\"}"},
    {"unknown_top_level_key", {"TRV_SDK__OTHER=1", kKey}, "api_key=\"k\""},
    {"unknown_http_key", {"TRV_SDK__HTTP__OTHER=1", kKey}, "api_key=\"k\" http{}"},
    {"unknown_deep_key", {"TRV_SDK__ADMIN__X__Y__Z=1", kKey}, "api_key=\"k\" admin{}"},
    {"empty_member_name", {"TRV_SDK__HTTP__=1", "TRV_SDK__STREAMS____BASE_URL=x", kKey},
     "api_key=\"k\" http{} streams{}"},
    {"http_text", {kKey, "TRV_SDK__HTTP=x"},
     "error: invalid type: string \"x\", expected struct HttpConfig for key `http`"},
    {"http_empty", {kKey, "TRV_SDK__HTTP="},
     "error: invalid type: string \"\", expected struct HttpConfig for key `http`"},
    {"admin_integer", {kKey, "TRV_SDK__ADMIN=5"},
     "error: invalid type: integer `5`, expected struct AdminConfig for key `admin`"},
    {"streams_bool", {kKey, "TRV_SDK__STREAMS=TRUE"},
     "error: invalid type: boolean `true`, expected struct StreamsConfig for key `streams`"},
    {"webhooks_float", {kKey, "TRV_SDK__WEBHOOKS=1.5"},
     "error: invalid type: floating point `1.5`, expected struct WebhooksConfig for key `webhooks`"},
    {"kvstore_whole_float", {kKey, "TRV_SDK__KVSTORE=1e5"},
     "error: invalid type: floating point `100000.0`, expected struct KvStoreConfig for key `kvstore`"},
    {"http_minus_inf", {kKey, "TRV_SDK__HTTP=-inf"},
     "error: invalid type: floating point `-inf`, expected struct HttpConfig for key `http`"},
    {"http_nan", {kKey, "TRV_SDK__HTTP=nan"},
     "error: invalid type: floating point `NaN`, expected struct HttpConfig for key `http`"},
    {"settings_value_before_missing_key", {"TRV_SDK__HTTP=x"},
     "error: invalid type: string \"x\", expected struct HttpConfig for key `http`"},
    {"value_then_nested_keys", {"TRV_SDK__HTTP=x", "TRV_SDK__HTTP__TIMEOUT_SECS=5", kKey},
     "api_key=\"k\" http{timeout_secs=5}"},
    {"nested_keys_then_value", {"TRV_SDK__HTTP__TIMEOUT_SECS=5", "TRV_SDK__HTTP=x", kKey},
     "error: invalid type: string \"x\", expected struct HttpConfig for key `http`"},
    {"value_drops_earlier_nested_keys",
     {"TRV_SDK__HTTP__TIMEOUT_SECS=5", "TRV_SDK__HTTP=x", "TRV_SDK__HTTP__OTHER=1", kKey}, "api_key=\"k\" http{}"},
    {"api_key_nested", {"TRV_SDK__API_KEY__X=1"}, "error: invalid type: map, expected a string for key `api_key`"},
    {"base_url_nested", {kKey, "TRV_SDK__ADMIN__BASE_URL__X=1"},
     "error: invalid type: map, expected a string for key `admin.base_url`"},
    {"timeout_nested", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS__X__Y=1"},
     "error: invalid type: map, expected an integer for key `http.timeout_secs`"},
    {"pool_nested", {kKey, "TRV_SDK__HTTP__POOL_MAX_IDLE_PER_HOST__X=1"},
     "error: invalid type: map, expected an integer for key `http.pool_max_idle_per_host`"},
    {"nested_then_value", {kKey, "TRV_SDK__HTTP__TIMEOUT_SECS__X=1", "TRV_SDK__HTTP__TIMEOUT_SECS=5"},
     "api_key=\"k\" http{timeout_secs=5}"},
};
// Unknown keys are ignored, yet their enclosing record is still created, so TRV_SDK__HTTP__OTHER
// gives "http{}"; empty key parts behave the same. A value given where a record belongs fails and
// reports its typed form, e.g. 1e5 as 100000.0. When a key gets both a value and nested keys, the
// last entry decides. Nested keys replace an earlier value, and a later value replaces earlier
// nested keys and then fails unless still later nested keys replace it in turn. Nested keys under
// a string or integer member fail as a map unless a later value replaces them.
INSTANTIATE_TEST_SUITE_P(Settings, LoadFromEnv, testing::ValuesIn(kSettings), row_name);

// A null block is read as empty, so the only error is the missing api_key.
TEST(LoadFromEnvBlock, NullBlockIsEmpty) { EXPECT_EQ(render(load_config_from_env(nullptr)), kMissing); }

}  // namespace
}  // namespace trv
