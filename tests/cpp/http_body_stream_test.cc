// tests/cpp/http_body_stream_test.cc — a body read while another thread appends it: the reader sees only bytes
// in place, sleeps until enough have come, and wakes when the body ends, complete or not.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "core/http/client.h"

namespace trv::http {
namespace {

/// Appends `text` to a buffer reserved for `announced` bytes in pieces of `piece`, as the reactor does, and
/// ends the stream after `upto` bytes (complete when that is all of `announced`).
void fill(std::string& buf, BodyStream& s, std::string_view text, std::size_t piece, std::size_t upto,
          std::size_t announced) {
  for (std::size_t at = 0; at < upto; at += piece) {
    buf.append(text.substr(at, std::min(piece, upto - at)));
    s.arrived(buf.size());
  }
  s.end(upto == announced, upto == announced ? std::string() : std::move(buf));
}

TEST(BodyStream, ReaderSeesWhatArrivedAndHowItEnded) {
  const std::string text(300000, 'x');
  struct Row {
    std::size_t piece, upto;
    bool complete;
  } rows[] = {{1000, text.size(), true}, {16384, text.size(), true}, {4096, text.size() / 3, false}, {1, 0, false}};
  for (const Row& row : rows) {
    std::string buf;
    buf.reserve(text.size());
    BodyStream s(buf.data(), text.size());
    std::thread writer(fill, std::ref(buf), std::ref(s), std::string_view(text), row.piece, row.upto, text.size());
    std::size_t seen = 0;
    bool complete = false;
    for (;;) {
      const std::size_t n = s.wait(seen + 50000, complete);
      ASSERT_GE(n, seen);
      ASSERT_EQ(std::string_view(s.data() + seen, n - seen), std::string_view(text).substr(seen, n - seen));
      const bool short_of_it = n < seen + 50000;
      seen = n;
      if (complete) break;
      if (short_of_it) {
        // Woken before the amount asked for: only because the body ended early, for good.
        EXPECT_EQ(s.wait(n + 1, complete), n);
        EXPECT_FALSE(complete);
        break;
      }
    }
    writer.join();
    EXPECT_EQ(complete, row.complete) << row.piece;
    EXPECT_EQ(seen, row.upto) << row.piece;
  }
}

}  // namespace
}  // namespace trv::http
