// tests/cpp/path_segment_test.cc — the parameters marked as path segments are exactly those the requests refuse.
#include <gtest/gtest.h>

#include <string>

#include "core/admin/client.h"
#include "core/kvstore/client.h"
#include "core/streams/client.h"
#include "core/webhooks/client.h"

namespace trv {
namespace {

/// A new arguments record of `op` with every text parameter "x" and parameter `bad` (if any) set to `value`.
void* args_with(const OpDesc& op, const MemberDesc* bad, std::string_view value) {
  // make allocates a new arguments record that the caller must release with op.args->free. Only
  // Str members are set; all others keep their made values.
  void* a = op.args->make();
  for (const MemberDesc& m : op.args->members) {
    // `&m == bad` compares addresses, so `bad` must point into op.args->members. A null `bad` sets
    // every text to "x".
    if (m.type->kind == Kind::Str) *static_cast<std::string*>(m.get(a)) = &m == bad ? value : "x";
  }
  return a;
}

// For each operation of the four clients, all-"x" arguments must build. Then each text parameter
// in turn is set to "", "." and "..": the build must fail exactly when that parameter is marked as
// a path segment, and the error must name it.
TEST(PathSegments, MarkedParametersAreTheOnesTheRequestRefuses) {
  int marked = 0;
  for (const ClientDesc* client : {&admin::kAdminClient, &streams::kStreamsClient, &webhooks::kWebhooksClient,
                                   &kvstore::kKvStoreClient}) {
    for (const OpDesc& op : client->ops) {
      SCOPED_TRACE(std::string(client->name) + "." + std::string(op.name));
      void* ok = args_with(op, nullptr, {});
      EXPECT_TRUE(op.build(ok).has_value());
      op.args->free(ok);
      for (const MemberDesc& m : op.args->members) {
        SCOPED_TRACE(m.name);
        if (m.type->kind != Kind::Str) {
          EXPECT_FALSE(m.path_segment);
          continue;
        }
        marked += m.path_segment ? 1 : 0;
        for (std::string_view value : {"", ".", ".."}) {
          void* a = args_with(op, &m, value);
          const auto built = op.build(a);
          op.args->free(a);
          EXPECT_EQ(!built.has_value(), m.path_segment) << '"' << value << '"';
          if (!built.has_value()) {
            EXPECT_EQ(built.error().param, m.name);
          }
        }
      }
    }
  }
  // Guards against the loop passing without any marked parameter being exercised.
  EXPECT_GT(marked, 0);
}

TEST(PathSegments, OnlyEmptyDotAndDotDotAreRefused) {
  struct Row {
    std::string_view text;
    bool ok;
  };
  // Only the three exact texts are refused; near misses such as "...", "./" and "%2e" are
  // accepted.
  constexpr Row kRows[] = {{"", false}, {".", false}, {"..", false}, {"...", true},
                           {"./", true}, {"a", true},  {" ", true},   {"%2e", true}};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(is_path_segment(row.text), row.ok);
  }
}

}  // namespace
}  // namespace trv
