// tests/cpp/admin_records_test.cc — admin records read from JSON, and the requests admin operations build.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "core/admin/client.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace trv::admin {
namespace {

// ==== Reading ====

struct ReadRow {
  // Used as the gtest parameter name and in failure output, so each id must be unique and hold
  // only letters, digits and underscores.
  const char* id;
  // Points at one of the static record descriptors; read_and_render only borrows it, creating and
  // freeing the record through it.
  const RecordDesc* desc;
  // The input text; besides the object form, several rows give a record as a JSON array whose
  // elements fill the members in order.
  std::string_view json;
  std::string_view expected;  // the record written back as JSON, or "error: " and the reader's message
};

/// Reads `json` into a new record of `desc`; renders it through the writer (which shows wire names, leaves
/// absent optional members out and writes defaulted lists) or renders the reader's error.
std::string read_and_render(const RecordDesc& desc, std::string_view json) {
  // The record is untyped storage made by the descriptor, so one helper serves every record kind
  // in the table.
  void* rec = desc.make();
  // A failed read still leaves rec allocated; only the reader's error message is used then.
  auto r = json::read_record(desc, json, rec);
  std::string out;
  if (r) {
    // Rendering through the writer lets one expected string check defaults, skipped unknown keys
    // and wire names together. For example, an empty object read as GetEndpointsResponse comes
    // back as {"data":[]}.
    json::write_record(desc, rec, out);
  } else {
    // The message carries the reader's line and column, so each expected string pins the exact
    // place where reading stopped.
    out = "error: " + r.error().message;
  }
  // Freed on both paths, and only after rendering, because the writer still reads rec on success.
  desc.free(rec);
  return out;
}

// gtest finds this overload by argument-dependent lookup when it prints a failing parameter.
// Printing only the id keeps reports short, while the JSON reaches failures through SCOPED_TRACE.
void PrintTo(const ReadRow& r, std::ostream* os) { *os << r.id; }

class AdminRead : public testing::TestWithParam<ReadRow> {};

// The whole rendered string is compared, so a change to any error wording, member order or default
// breaks the matching row.
TEST_P(AdminRead, DecodesOrFailsWithExactMessage) {
  const ReadRow& row = GetParam();
  SCOPED_TRACE(row.json);
  EXPECT_EQ(read_and_render(*row.desc, row.json), row.expected);
}

// Rows for one descriptor sit together, and their messages fix the counts the reader reports. For
// example, a 10-element Endpoint array is accepted with tags defaulted, while a 9-element one
// fails with "expected struct Endpoint with 11 elements".
const ReadRow kReadRows[] = {
    // Lists that default to empty versus optional lists and records.
    {"envelope_empty_object", &kGetEndpointsResponse, "{}", R"({"data":[]})"},
    {"envelope_null_data", &kGetEndpointsResponse, R"({"data":null})",
     "error: invalid type: null, expected a sequence at line 1 column 12"},
    {"endpoint_skips_unknown_and_defaults_tags", &kEndpoint,
     R"({"id":"e","name":"n","label":null,"status":"s","chain":"c","network":"m","is_dedicated":true,)"
     R"("is_flat_rate":false,"http_url":"h","created_at":{"a":[1,{"b":null}]}})",
     R"({"id":"e","name":"n","status":"s","chain":"c","network":"m","is_dedicated":true,"is_flat_rate":false,)"
     R"("http_url":"h","tags":[]})"},
    {"endpoint_null_tags", &kEndpoint,
     R"({"id":"e","name":"n","status":"s","chain":"c","network":"m","is_dedicated":true,"is_flat_rate":false,)"
     R"("http_url":"h","tags":null})",
     "error: invalid type: null, expected a sequence at line 1 column 127"},
    {"endpoint_missing_http_url", &kEndpoint,
     R"({"id":"e","name":"n","status":"s","chain":"c","network":"m","is_dedicated":true,"is_flat_rate":false})",
     "error: missing field `http_url` at line 1 column 101"},
    {"endpoint_missing_several_names_first", &kEndpoint, R"({"status":"s"})",
     "error: missing field `id` at line 1 column 14"},
    {"endpoint_array_without_tags", &kEndpoint, R"(["e","n",null,"s","c","m",false,true,"h",null])",
     R"({"id":"e","name":"n","status":"s","chain":"c","network":"m","is_dedicated":false,"is_flat_rate":true,)"
     R"("http_url":"h","tags":[]})"},
    {"endpoint_array_too_short", &kEndpoint, R"(["e","n",null,"s","c","m",false,true,"h"])",
     "error: invalid length 9, expected struct Endpoint with 11 elements at line 1 column 41"},
    {"tag_id_beyond_i32", &kEndpointTag, R"({"tag_id":2147483648,"label":"x"})",
     "error: invalid value: integer `2147483648`, expected i32 at line 1 column 20"},
    {"pagination_total_is_64_bits", &kPagination, R"({"total":4294967296,"limit":10,"offset":0})",
     R"({"total":4294967296,"limit":10,"offset":0})"},
    // Camel-case wire names of the snapshot toggles; snake-case keys there are unknown and skipped.
    {"options_wire_names", &kEndpointSecurityOptions,
     R"({"domain_masks":false,"domainMasks":true,"request_filters":true,"requestFilters":false,)"
     R"("ip_custom_header":"x","ipCustomHeader":{"value":"X-Real-IP"},"hsts":"on"})",
     R"({"domainMasks":true,"requestFilters":false,"ipCustomHeader":{"value":"X-Real-IP"}})"},
    {"options_duplicate_camel_key", &kEndpointSecurityOptions, R"({"domainMasks":true,"domainMasks":true})",
     "error: duplicate field `domainMasks` at line 1 column 33"},
    {"options_header_as_string", &kEndpointSecurityOptions, R"({"ipCustomHeader":"X-Forwarded-For"})",
     "error: invalid type: string \"X-Forwarded-For\", expected struct EndpointIpCustomHeaderOption at line 1 "
     "column 35"},
    {"options_toggle_as_string", &kEndpointSecurityOptions, R"({"tokens":"true"})",
     "error: invalid type: string \"true\", expected a boolean at line 1 column 16"},
    {"snapshot_optional_lists", &kEndpointSecurity, R"({"tokens":[],"ips":null,"domainMasks":[{"id":1}]})",
     R"({"tokens":[]})"},
    {"snapshot_empty_object", &kEndpointSecurity, "{}", "{}"},
    {"ip_array_form", &kEndpointIp, R"(["i1","10.0.0.1"])", R"({"id":"i1","ip":"10.0.0.1"})"},
    {"ip_array_too_short", &kEndpointIp, R"(["i1"])",
     "error: invalid length 1, expected struct EndpointIp with 2 elements at line 1 column 6"},
    {"header_option_one_element", &kEndpointIpCustomHeaderOption, "[]",
     "error: invalid length 0, expected struct EndpointIpCustomHeaderOption with 1 element at line 1 column 2"},
    {"request_filter_array_defaults_method", &kEndpointRequestFilter, R"(["f1"])", R"({"id":"f1","method":[]})"},
    {"request_filter_null_method", &kEndpointRequestFilter, R"({"id":"f1","method":null})",
     "error: invalid type: null, expected a sequence at line 1 column 24"},
    {"jwt_missing_names_first_in_order", &kEndpointJwt, R"({"name":"n","kid":"k"})",
     "error: missing field `id` at line 1 column 22"},
    // Required nested record; optional nested record.
    {"create_response_needs_data", &kCreateEndpointResponse, R"({"error":"quota"})",
     "error: missing field `data` at line 1 column 17"},
    {"create_response_null_data", &kCreateEndpointResponse, R"({"data":null})",
     "error: invalid type: null, expected struct SingleEndpoint at line 1 column 12"},
    {"show_response_error_only", &kShowEndpointResponse, R"({"error":"quota"})", R"({"error":"quota"})"},
    {"rate_limits_fraction", &kEndpointRateLimits, R"({"rps":1.5})",
     "error: invalid type: floating point `1.5`, expected i32 at line 1 column 10"},
    {"chain_id_fraction", &kChainNetwork, R"({"slug":"s","name":"n","chain_id":1.5})",
     "error: invalid type: floating point `1.5`, expected i64 at line 1 column 37"},
    {"chain_defaults_networks", &kChain, R"({"slug":"x"})", R"({"slug":"x","networks":[]})"},
    // In the array form a defaulted member may be missing only at the end.
    {"chain_array_needs_optional_after_default", &kChain, R"(["x"])",
     "error: invalid length 2, expected struct Chain with 3 elements at line 1 column 5"},
    {"limiter_array_fails_after_defaulted_methods", &kMethodRateLimiter, R"(["m1","second"])",
     "error: invalid length 3, expected struct MethodRateLimiter with 6 elements at line 1 column 15"},
    {"limiter_missing_created", &kMethodRateLimiter, R"({"id":"m","interval":"second","rate":5,"status":"on"})",
     "error: missing field `created` at line 1 column 53"},
    {"limiters_data_array_may_be_empty", &kGetMethodRateLimitsData, "[]", R"({"rate_limiters":[]})"},
    {"options_envelope_empty_array", &kGetSecurityOptionsResponse, "[]",
     "error: invalid length 1, expected struct GetSecurityOptionsResponse with 2 elements at line 1 column 2"},
    {"delete_bool_string_data", &kDeleteBoolResponse, R"({"data":"yes"})",
     "error: invalid type: string \"yes\", expected a boolean at line 1 column 13"},
    {"filter_id_number", &kCreateRequestFilterData, R"({"id":5})",
     "error: invalid type: integer `5`, expected a string at line 1 column 7"},
    {"header_data_null_name", &kIpCustomHeaderData, R"({"header_name":null})",
     "error: invalid type: null, expected a string at line 1 column 19"},
    {"not_an_object", &kListChainsResponse, R"("chains")",
     "error: invalid type: string \"chains\", expected struct ListChainsResponse at line 1 column 8"},
};

// The name generator makes each row id the test name, so a filter such as
// Rows/AdminRead.tag_id_beyond_i32 runs one row; gtest rejects duplicate ids.
INSTANTIATE_TEST_SUITE_P(Rows, AdminRead, testing::ValuesIn(kReadRows),
                         [](const testing::TestParamInfo<ReadRow>& i) { return std::string(i.param.id); });

// Reads into a concrete struct instead of descriptor-made storage. This checks that members land
// in the matching typed fields, and that an absent member and an explicit null both leave an
// optional empty.
TEST(AdminRead, FillsTypedMembers) {
  GetEndpointSecurityResponse r;
  // The referrers list mixes the array form and the object form of the same record, and the reader
  // accepts each element in its own form.
  ASSERT_TRUE(json::read_record(kGetEndpointSecurityResponse,
                                R"({"data":{"options":{"jwts":false},"referrers":[["r1",null],{"id":"r2",)"
                                R"("referrer":"https://a.example"}]},"error":null})",
                                &r));
  // Asserting the three optionals first stops the test before any dereference below could touch an
  // empty optional.
  ASSERT_TRUE(r.data && r.data->options && r.data->referrers);
  // jwts was given as false and must stay a present false, distinct from the absent tokens toggle
  // checked next.
  EXPECT_EQ(r.data->options->jwts, false);
  EXPECT_EQ(r.data->options->tokens, std::nullopt);
  ASSERT_EQ(r.data->referrers->size(), 2u);
  // The null second element of the array form leaves referrer empty rather than holding an empty
  // string.
  EXPECT_EQ((*r.data->referrers)[0].referrer, std::nullopt);
  EXPECT_EQ((*r.data->referrers)[1].referrer, "https://a.example");
  // tokens is absent from the data object and error is an explicit null; both read as nullopt.
  EXPECT_EQ(r.data->tokens, std::nullopt);
  EXPECT_EQ(r.error, std::nullopt);
}

// ==== Building requests ====

using Built = Expected<RequestSpec, BadPathArg>;

// A request as the test expects it. render(const BuildRow&) turns it into the same one-line form
// that render(const Built&) gives, so a single string comparison checks every part.
struct BuildRow {
  const char* id;
  // A captureless lambda converts to this pointer, which keeps the table a constant aggregate
  // while each row builds its own args record.
  Built (*build)();
  Method method;
  std::string_view path;
  // When true, "?" is rendered even before an empty query, so get_endpoints_without_arguments
  // expects "GET endpoints? -".
  bool takes_query;
  std::string_view query;
  std::string_view body;  // "-" for no body
};

/// The request as one line: method, path, "?" and query when the operation has a query, the body.
std::string render(const Built& b) {
  // A refused build renders the name of the offending parameter, which is what the ASSERT_TRUE in
  // BuildsPathQueryAndBody prints.
  if (!b) return "bad path argument " + std::string(b.error().param);
  // Indexed by the underlying integer of the Method value, so the entries must follow the
  // enumerator order of Method.
  static constexpr const char* kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};
  std::string s = std::string(kMethods[static_cast<int>(b->method)]) + " " + b->path;
  if (b->takes_query) s += "?" + b->query;
  // An absent body renders as "-", keeping it apart from a body holding the empty object "{}".
  s += " " + (b->body ? *b->body : std::string("-"));
  return s;
}

// The row already spells a missing body as "-", so its body text is appended unchanged.
std::string render(const BuildRow& r) {
  static constexpr const char* kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};
  std::string s = std::string(kMethods[static_cast<int>(r.method)]) + " " + std::string(r.path);
  if (r.takes_query) s += "?" + std::string(r.query);
  return s + " " + std::string(r.body);
}

void PrintTo(const BuildRow& r, std::ostream* os) { *os << r.id; }

class AdminBuild : public testing::TestWithParam<BuildRow> {};

TEST_P(AdminBuild, BuildsPathQueryAndBody) {
  const BuildRow& row = GetParam();
  const Built b = row.build();
  // Streaming render(b) shows the refused parameter's name when the build fails.
  ASSERT_TRUE(b) << render(b);
  // Each operation in these rows is expected to belong to the admin family.
  EXPECT_EQ(b->family, Family::Admin);
  EXPECT_EQ(render(b), render(row));
}

// Rows compare rendered requests. The query order is fixed by each operation, not by the order in
// which a row assigns its arguments.
const BuildRow kBuildRows[] = {
    {"get_endpoints_without_arguments",
     [] {
       GetEndpointsRequest a;
       return kGetEndpointsOp.build(&a);
     },
     Method::Get, "endpoints", true, "", "-"},
    {"get_endpoints_every_argument",
     [] {
       // Arguments are assigned here in reverse of the expected query, which starts with limit and
       // ends with tag_labels.
       GetEndpointsRequest a;
       // Each list item becomes a repeated "name[]" pair, with the brackets percent-encoded as
       // %5B%5D and a space written as "+". So this gives
       // tag_labels%5B%5D=t+1&tag_labels%5B%5D=t2.
       a.tag_labels = {{"t 1", "t2"}};
       a.tag_ids = {{-3, 0}};
       a.is_flat_rate = true;
       a.dedicated = false;
       // An empty list adds no pair at all, whereas the empty element in networks below still
       // yields "networks%5B%5D=".
       a.labels = std::vector<std::string>{};
       a.statuses = {{"active"}};
       a.networks = {{"eth-mainnet", ""}};
       a.sort_direction = "desc";
       a.sort_by = "name";
       // The "&" is encoded as %26, so it cannot split the query into another pair.
       a.search = "a&b";
       a.offset = 0;
       // No range check applies: -1 and 0 are written as given.
       a.limit = -1;
       return kGetEndpointsOp.build(&a);
     },
     Method::Get, "endpoints", true,
     "limit=-1&offset=0&search=a%26b&sort_by=name&sort_direction=desc&networks%5B%5D=eth-mainnet&networks%5B%5D="
     "&statuses%5B%5D=active&dedicated=false&is_flat_rate=true&tag_ids%5B%5D=-3&tag_ids%5B%5D=0"
     "&tag_labels%5B%5D=t+1&tag_labels%5B%5D=t2",
     "-"},
    {"create_endpoint_without_arguments",
     [] {
       // With nothing set, the POST still carries a body, the empty object "{}".
       CreateEndpointRequest a;
       return kCreateEndpointOp.build(&a);
     },
     Method::Post, "endpoints", false, "", "{}"},
    {"delete_tag_path_segments",
     [] {
       // Path arguments are encoded as single segments: "/" becomes %2F and "?" becomes %3F, so
       // neither adds a segment nor starts a query.
       DeleteTagArgs a{"a/b?c", "5"};
       return kDeleteTagOp.build(&a);
     },
     Method::Delete, "endpoints/a%2Fb%3Fc/tags/5", false, "", "-"},
    {"update_endpoint_status_body",
     [] {
       // The status goes into the JSON body with its quote escaped.
       UpdateEndpointStatusArgs a{"e1", "pa\"used"};
       return kUpdateEndpointStatusOp.build(&a);
     },
     Method::Patch, "endpoints/e1/status", false, "", R"({"status":"pa\"used"})"},
    {"update_security_options_no_toggles",
     [] {
       // Only the path argument is set, yet the options wrapper is still sent, empty.
       UpdateSecurityOptionsArgs a;
       a.id = "e1";
       return kUpdateSecurityOptionsOp.build(&a);
     },
     Method::Patch, "endpoints/e1/security_options", false, "", R"({"options":{}})"},
    {"update_security_options_member_order",
     [] {
       // The body lists the toggles in record order (tokens, domainMasks, hsts, ipCustomHeader)
       // under camel-case wire names, whatever the assignment order. The empty ip_custom_header is
       // still sent because it is set.
       UpdateSecurityOptionsArgs a;
       a.id = "e1";
       a.ip_custom_header = "";
       a.hsts = "enabled";
       a.domain_masks = "disabled";
       a.tokens = "disabled";
       return kUpdateSecurityOptionsOp.build(&a);
     },
     Method::Patch, "endpoints/e1/security_options", false, "",
     R"({"options":{"tokens":"disabled","domainMasks":"disabled","hsts":"enabled","ipCustomHeader":""}})"},
    {"create_token_sends_no_body",
     [] {
       // Unlike create_endpoint, this POST has no body at all.
       EndpointIdArgs a{"e1"};
       return kCreateTokenOp.build(&a);
     },
     Method::Post, "endpoints/e1/security/tokens", false, "", "-"},
    {"create_jwt_member_order",
     [] {
       // The third member is nullopt and is left out of the body, so only public_key and name are
       // sent, in that order.
       CreateJwtArgs a{"e1", "pk", std::nullopt, "n"};
       return kCreateJwtOp.build(&a);
     },
     Method::Post, "endpoints/e1/security/jwts", false, "", R"({"public_key":"pk","name":"n"})"},
    {"update_request_filter_empty_list",
     [] {
       // A list that is set but empty is still written, as [].
       UpdateRequestFilterArgs a{"e1", "rf1", std::vector<std::string>{}};
       return kUpdateRequestFilterOp.build(&a);
     },
     Method::Put, "endpoints/e1/security/request_filters/rf1", false, "", R"({"method":[]})"},
    {"enable_multichain_sends_no_body",
     [] {
       EndpointIdArgs a{"e1"};
       return kEnableMultichainOp.build(&a);
     },
     Method::Post, "endpoints/e1/enable_multichain", false, "", "-"},
    {"create_method_rate_limit_body",
     [] {
       // The negative rate is copied into the body unchanged.
       CreateMethodRateLimitArgs a{"e1", "second", {"eth_call"}, -1};
       return kCreateMethodRateLimitOp.build(&a);
     },
     Method::Post, "endpoints/e1/method-rate-limits", false, "",
     R"({"interval":"second","methods":["eth_call"],"rate":-1})"},
    {"update_method_rate_limit_nothing_set",
     [] {
       // With every optional member unset, the PATCH body is an empty object.
       UpdateMethodRateLimitArgs a{"e1", "m1", std::nullopt, std::nullopt, std::nullopt};
       return kUpdateMethodRateLimitOp.build(&a);
     },
     Method::Patch, "endpoints/e1/method-rate-limits/m1", false, "", "{}"},
    {"update_rate_limits_no_limits",
     [] {
       // The rate_limits wrapper is sent even when none of its three limits is set.
       UpdateRateLimitsArgs a{"e1", std::nullopt, std::nullopt, std::nullopt};
       return kUpdateRateLimitsOp.build(&a);
     },
     Method::Put, "endpoints/e1/rate-limits", false, "", R"({"rate_limits":{}})"},
    {"update_rate_limits_order",
     [] {
       // Only set limits are written, in member order; the unset middle one is skipped, giving
       // {"rps":1,"rpd":500}.
       UpdateRateLimitsArgs a{"e1", 1, std::nullopt, 500};
       return kUpdateRateLimitsOp.build(&a);
     },
     Method::Put, "endpoints/e1/rate-limits", false, "", R"({"rate_limits":{"rps":1,"rpd":500}})"},
    {"list_chains", [] { return kListChainsOp.build(nullptr); }, Method::Get, "chains", false, "", "-"},
};

// Names each test after its row id, as for AdminRead.
INSTANTIATE_TEST_SUITE_P(Rows, AdminBuild, testing::ValuesIn(kBuildRows),
                         [](const testing::TestParamInfo<BuildRow>& i) { return std::string(i.param.id); });

// An empty path argument and the dot segments "." and ".." are refused with the parameter's name
// instead of producing a request.
TEST(AdminBuild, RefusesPathArgumentsThatAreNoSegment) {
  const struct {
    Built (*build)();
    std::string_view param;
  } rows[] = {
      {[] { EndpointIdArgs a{""}; return kShowEndpointOp.build(&a); }, "id"},
      {[] { DeleteTagArgs a{"e1", ".."}; return kDeleteTagOp.build(&a); }, "tag_id"},
      {[] { DeleteMethodRateLimitArgs a{".", "."}; return kDeleteMethodRateLimitOp.build(&a); }, "id"},
  };
  // Each row must fail and name its parameter. With both DeleteMethodRateLimitArgs members set to
  // ".", the expected name is "id".
  for (const auto& row : rows) {
    const Built b = row.build();
    ASSERT_FALSE(b) << render(b);
    EXPECT_EQ(b.error().param, row.param);
  }
}

// ==== The tables agree with themselves ====

TEST(AdminTables, OperationsAreConsistent) {
  // Checks each operation in the admin client table against its own descriptors.
  for (const OpDesc& op : kAdminClient.ops) {
    SCOPED_TRACE(op.name);
    // The return stub must be the result record's name, or "None" when an operation has no result
    // descriptor.
    EXPECT_EQ(op.return_stub, op.result != nullptr ? op.result->name : std::string_view("None"));
    // The parameters after "$self" are the args record's members; "=None" exactly for optional ones.
    std::string params = "($self";
    // Each operation needs an args descriptor here; one without members gives "($self)". The other
    // parameters follow the member order.
    for (const MemberDesc& m : op.args->members) {
      params += ", " + std::string(m.name) + (m.presence == Presence::Optional ? "=None" : "");
    }
    EXPECT_EQ(op.text_signature, params + ")");
  }
}

}  // namespace
}  // namespace trv::admin
