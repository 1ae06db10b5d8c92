// tests/fuzz/fuzz_json_records.cc — libFuzzer target for the JSON reader on the response records.
//
// Each input is read as every record an operation of any client hands back (and the admin records listed
// below). A failure must carry its position; a record that reads must write back as JSON that reads again and
// writes to the same text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/admin/client.h"
#include "core/json/reader.h"
#include "core/json/writer.h"
#include "core/kvstore/client.h"
#include "core/streams/client.h"
#include "core/webhooks/client.h"

namespace {

using trv::RecordDesc;

/// The result record of every operation of the four clients, each once, after a few admin records read as
/// parts of other replies.
std::vector<const RecordDesc*> response_records() {
  std::vector<const RecordDesc*> out{
      &trv::admin::kGetEndpointsResponse,       &trv::admin::kShowEndpointResponse,
      &trv::admin::kListChainsResponse,         &trv::admin::kGetEndpointSecurityResponse,
      &trv::admin::kGetSecurityOptionsResponse, &trv::admin::kGetMethodRateLimitsResponse,
      &trv::admin::kCreateRequestFilterResponse,
  };
  for (const trv::ClientDesc* client :
       {&trv::admin::kAdminClient, &trv::streams::kStreamsClient, &trv::webhooks::kWebhooksClient,
        &trv::kvstore::kKvStoreClient}) {
    for (const trv::OpDesc& op : client->ops) {
      if (op.result != nullptr && std::find(out.begin(), out.end(), op.result) == out.end()) out.push_back(op.result);
    }
  }
  return out;
}

const std::vector<const RecordDesc*> kRecords = response_records();

[[noreturn]] void fail(const char* what, std::string_view record, std::string_view a, std::string_view b = {}) {
  std::fprintf(stderr, "%s (%.*s)\n  %.*s\n  %.*s\n", what, static_cast<int>(record.size()), record.data(),
               static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()), b.data());
  std::abort();
}

/// " at line L column C" closes the message, L and C decimal numbers.
bool has_position(std::string_view m) {
  const std::size_t at = m.rfind(" at line ");
  if (at == std::string_view::npos) return false;
  const std::size_t col = m.find(" column ", at + 9);
  if (col == std::string_view::npos || col == at + 9 || col + 8 >= m.size()) return false;
  for (std::size_t i = at + 9; i < m.size(); ++i) {
    if (i >= col && i < col + 8) continue;
    if (m[i] < '0' || m[i] > '9') return false;
  }
  return true;
}

void check(const RecordDesc& desc, std::string_view text) {
  void* rec = desc.make();
  auto r = trv::json::read_record(desc, text, rec);
  if (!r) {
    desc.free(rec);
    if (!has_position(r.error().message)) fail("message without position", desc.name, r.error().message, text);
    return;
  }
  std::string first;
  trv::json::write_record(desc, rec, first);
  desc.free(rec);
  void* again = desc.make();
  auto r2 = trv::json::read_record(desc, first, again);
  if (!r2) {
    desc.free(again);
    fail("written record does not read", desc.name, first, r2.error().message);
  }
  std::string second;
  trv::json::write_record(desc, again, second);
  desc.free(again);
  if (first != second) fail("round trip changed the record", desc.name, first, second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const RecordDesc* d : kRecords) check(*d, text);
  return 0;
}
