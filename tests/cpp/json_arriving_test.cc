// tests/cpp/json_arriving_test.cc — a document read while it arrives in pieces gives what reading it whole gives,
// and fails wherever the whole text would not read as it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/admin/client.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace trv::json {
namespace {

/// An endpoint page of `n` elements; `element(i)` gives the text of element i.
std::string page(std::size_t n, const std::function<std::string(std::size_t)>& element, std::string_view sep = ",") {
  std::string s = "{\"data\":[";
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) s += sep;
    s += element(i);
  }
  s += "],\"pagination\":{\"total\":" + std::to_string(n) + ",\"limit\":" + std::to_string(n) + ",\"offset\":0}}";
  return s;
}

std::string endpoint(std::size_t i) {
  const std::string n = std::to_string(i);
  std::string tags = i % 3 == 0 ? "[]" : "[{\"tag_id\":" + n + ",\"label\":\"t" + n + "\"}]";
  return "{\"id\":\"ep" + n + "\",\"name\":\"n" + n + "\",\"label\":" + (i % 2 ? "\"L" + n + "\"" : "null") +
         ",\"status\":\"active\",\"chain\":\"ethereum\",\"network\":\"mainnet\",\"is_dedicated\":false," +
         "\"is_flat_rate\":true,\"http_url\":\"https://n" + n + ".rpc.test/\",\"wss_url\":null,\"tags\":" + tags + "}";
}

/// `s` with the first `from` after `anchor` replaced by `to`.
std::string replace_once(std::string s, std::string_view from, std::string_view to, std::string_view anchor = "") {
  const std::size_t at = s.find(from, s.find(anchor));
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

/// The record written back as JSON, or "error: " and the message.
std::string read_whole(const std::string& text) {
  const RecordDesc& d = admin::kGetEndpointsResponse;
  void* rec = d.make();
  auto r = read_record(d, text, rec);
  std::string out;
  if (r) {
    write_record(d, rec, out);
  } else {
    out = "error: " + r.error().message;
  }
  d.free(rec);
  return out;
}

/// A buffer filled by a thread of its own in pieces of `piece` bytes; `stop_at` ends it early (not complete).
class Feed final : public TextSource {
 public:
  Feed(std::string_view text, std::size_t piece, std::size_t stop_at = std::string::npos) : total_(text.size()) {
    buf_.reserve(text.size());
    writer_ = std::thread([this, text, piece, stop_at] {
      for (std::size_t at = 0; at < text.size() && at < stop_at; at += piece) {
        std::lock_guard<std::mutex> g(m_);
        buf_.append(text.substr(at, std::min(piece, stop_at - at)));
        arrived_ = buf_.size();
        cv_.notify_all();
      }
      std::lock_guard<std::mutex> g(m_);
      ended_ = true;
      cv_.notify_all();
    });
  }
  ~Feed() override { writer_.join(); }
  const char* data() const { return buf_.data(); }
  std::size_t wait(std::size_t want, bool& complete) noexcept override {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [&] { return arrived_ >= want || ended_; });
    complete = ended_ && arrived_ == total_;
    return arrived_;
  }

 private:
  std::size_t total_;
  std::string buf_;
  std::mutex m_;
  std::condition_variable cv_;
  std::size_t arrived_ = 0;
  bool ended_ = false;
  std::thread writer_;
};

/// The record read from `text` arriving in pieces, written back as JSON, or "false" when the reading failed.
std::string read_arriving(std::string_view text, std::size_t piece, std::size_t stop_at = std::string::npos) {
  const RecordDesc& d = admin::kGetEndpointsResponse;
  Feed feed(text, piece, stop_at);
  void* rec = d.make();
  const bool ok = read_arriving_record(d, feed.data(), text.size(), feed, rec);
  std::string out = "false";
  if (ok) {
    out.clear();
    write_record(d, rec, out);
  }
  d.free(rec);
  return out;
}

TEST(ArrivingText, ReadsWhatTheWholeTextReads) {
  // Strings that hold brackets, commas, colons, escaped quotes and backslashes, and multi-byte characters,
  // cut at every place by pieces of many sizes.
  auto tricky = [](std::size_t i) {
    std::string e = endpoint(i);
    if (i % 4 == 1) {
      e = replace_once(e, "\"name\":\"n", "\"name\":\"\\\"],{:\\\\\\\"\u00e9\u20ac\U0001F600\\u00e9 n");
    }
    return e;
  };
  const std::string small = page(40, tricky, " ,\n ");
  const std::string big = page(6000, tricky);
  ASSERT_FALSE(read_whole(small).starts_with("error"));
  for (std::size_t piece : {1, 2, 3, 7, 64, 1000, 4096}) {
    EXPECT_EQ(read_arriving(small, piece), read_whole(small)) << piece;
  }
  const std::string whole = read_whole(big);
  for (std::size_t piece : {997, 16384, 1 << 20}) {
    EXPECT_EQ(read_arriving(big, piece), whole) << piece;
  }
}

// Read as it arrives, a page holds what it carries: each endpoint's list of tags (none or one) in storage of
// exactly its elements, the page's own list (its length guessed) with room for at most a quarter more, strings
// longer than a string holds inline in storage of their length.
TEST(ArrivingText, HoldsNoSpareStorage) {
  const std::string text = page(300, [](std::size_t i) {
    return replace_once(endpoint(i), "\"name\":\"n", i % 2 ? "\"name\":\"a name with\\tan escape " : "\"name\":\"a longer name ");
  });
  const RecordDesc& d = admin::kGetEndpointsResponse;
  for (std::size_t piece : {7, 4096}) {
    SCOPED_TRACE(piece);
    Feed feed(text, piece);
    admin::GetEndpointsResponse rec;
    ASSERT_TRUE(read_arriving_record(d, feed.data(), text.size(), feed, &rec));
    ASSERT_EQ(rec.data.size(), 300u);
    EXPECT_LE(rec.data.capacity(), rec.data.size() + rec.data.size() / 4);
    const std::size_t inline_capacity = std::string().capacity();
    for (const admin::Endpoint& e : rec.data) {
      EXPECT_EQ(e.tags.capacity(), e.tags.size()) << e.id;
      for (const std::string* s : {&e.name, &e.http_url, &e.id}) {
        EXPECT_EQ(s->capacity(), std::max(s->size(), inline_capacity)) << *s;
      }
    }
  }
}

TEST(ArrivingText, FailsWhereTheWholeTextWouldNotReadAsIs) {
  const std::string ok = page(300, endpoint);
  struct Row {
    const char* id;
    std::string text;
    std::size_t stop_at;
  };
  const Row rows[] = {
      {"ends early", ok, ok.size() / 2},
      {"ends inside a string", ok, ok.find("ep150") + 2},
      {"ill-formed UTF-8", replace_once(ok, "\"n150\"", "\"n\xff\xfe\""), std::string::npos},
      {"a truncated sequence", replace_once(ok, "\"n150\"", "\"n\xe2\x82\""), std::string::npos},
      {"a decoding error", replace_once(ok, "\"n150\"", "150"), std::string::npos},
      {"trailing characters", ok + "x", std::string::npos},
  };
  for (const Row& row : rows) {
    for (std::size_t piece : {5, 4096}) {
      EXPECT_EQ(read_arriving(row.text, piece, row.stop_at), "false") << row.id << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace trv::json
