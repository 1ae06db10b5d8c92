// tests/cpp/json_parts_test.cc — a document read in parts gives what reading it whole and in order gives: a long
// list of records read on several threads, and a document read while it arrives in pieces.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/admin/client.h"
#include "core/json/reader.h"
#include "core/json/writer.h"

namespace trv::json {
namespace {

/// Takes every task and never runs one: the reader reads every part itself.
class IdleHelpers final : public Helpers {
 public:
  std::size_t ways() const noexcept override { return 4; }
  void start(std::size_t, const std::function<void()>&) noexcept override {}
};

/// Runs each task on a thread of its own; the threads are joined when the helpers go.
class ThreadHelpers final : public Helpers {
 public:
  explicit ThreadHelpers(std::size_t ways) : ways_(ways) {}
  std::size_t started() const { return threads_.size(); }
  ~ThreadHelpers() override {
    for (std::thread& t : threads_) t.join();
  }
  std::size_t ways() const noexcept override { return ways_; }
  void start(std::size_t count, const std::function<void()>& task) noexcept override {
    std::lock_guard<std::mutex> g(m_);
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back(task);
  }

 private:
  std::size_t ways_;
  std::mutex m_;
  std::vector<std::thread> threads_;
};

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

/// Elements whose first key also starts every tag of a two-tag list, and whose second tag also reads as an
/// element: a part start is guessed inside a tag list, where a part reads well up to the tag list's end.
std::string label_first(std::size_t i) {
  const std::string n = std::to_string(i);
  const std::string rest = "\"name\":\"n\",\"status\":\"s\",\"chain\":\"c\",\"network\":\"m\",\"is_dedicated\":true,"
                           "\"is_flat_rate\":false,\"http_url\":\"u\",\"wss_url\":\"w\"";
  return "{\"label\":\"L" + n + "\",\"id\":\"ep" + n + "\"," + rest + ",\"tags\":[{\"label\":\"a\",\"tag_id\":1}," +
         "{\"label\":\"b\",\"tag_id\":2,\"id\":\"x\"," + rest + "}]}";
}

/// `s` with the first `from` after `anchor` replaced by `to`.
std::string replace_once(std::string s, std::string_view from, std::string_view to, std::string_view anchor = "") {
  const std::size_t at = s.find(from, s.find(anchor));
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

/// The record written back as JSON, or "error: " and the message.
std::string read_with(const std::string& text, Helpers* helpers) {
  const RecordDesc& d = admin::kGetEndpointsResponse;
  void* rec = d.make();
  auto r = read_record(d, text, rec, helpers);
  std::string out;
  if (r) {
    write_record(d, rec, out);
  } else {
    out = "error: " + r.error().message;
  }
  d.free(rec);
  return out;
}

struct PartsRow {
  const char* id;
  std::string text;
};

void PrintTo(const PartsRow& r, std::ostream* os) { *os << r.id; }

std::vector<PartsRow> parts_rows() {
  const std::string plain = page(6000, endpoint);
  const std::size_t late = plain.find("\"ep5900\"");
  return {
      {"compact", plain},
      {"whitespace between elements", page(6000, endpoint, " ,\n  ")},
      {"first key repeated inside elements", page(6000, label_first)},
      {"wrong type late in the list", replace_once(plain, "\"name\":\"n5900\"", "\"name\":5900")},
      {"missing member late in the list", replace_once(plain, "\"status\":\"active\",", "", "\"ep5000\"")},
      {"duplicate key in a middle element", replace_once(plain, "\"id\":\"ep3000\"", "\"id\":\"ep3000\",\"id\":\"x\"")},
      {"trailing comma", replace_once(plain, "]}],\"pagination\"", "]},],\"pagination\"")},
      {"cut in the middle", plain.substr(0, late)},
      {"bad syntax between elements", replace_once(plain, ",{\"id\":\"ep4000\"", ";{\"id\":\"ep4000\"")},
      {"short list", page(20, endpoint)},
  };
}

class ListInParts : public ::testing::TestWithParam<PartsRow> {};

TEST_P(ListInParts, SameAsInOrder) {
  const std::string& text = GetParam().text;
  const std::string expected = read_with(text, nullptr);
  IdleHelpers idle;
  EXPECT_EQ(read_with(text, &idle), expected);
  for (std::size_t ways : {2, 3, 8}) {
    ThreadHelpers threads(ways);
    EXPECT_EQ(read_with(text, &threads), expected) << ways << " ways";
  }
}

INSTANTIATE_TEST_SUITE_P(Json, ListInParts, ::testing::ValuesIn(parts_rows()),
                         [](const auto& info) {
                           std::string n = info.param.id;
                           for (char& c : n) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

TEST(ListInParts, LongListsAreSplitShortOnesNot) {
  ThreadHelpers long_list(4);
  read_with(page(6000, endpoint), &long_list);
  EXPECT_EQ(long_list.started(), 3U);
  ThreadHelpers short_list(4);
  read_with(page(200, endpoint), &short_list);
  EXPECT_EQ(short_list.started(), 0U);
}

TEST(ListInParts, ErrorsAreTheReadersOwn) {
  // The rows above hold failures; make sure they fail for the reason named, not for a fault of the table.
  for (const PartsRow& row : parts_rows()) {
    const std::string got = read_with(row.text, nullptr);
    const bool fails = std::string_view(row.id) != "compact" && std::string_view(row.id) != "short list" &&
                       std::string_view(row.id) != "whitespace between elements" &&
                       std::string_view(row.id) != "first key repeated inside elements";
    EXPECT_EQ(got.starts_with("error: "), fails) << row.id << ": " << got.substr(0, 120);
  }
}

// ==== Arriving text ====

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
std::string read_arriving(std::string_view text, std::size_t piece, Helpers* helpers = nullptr,
                          std::size_t stop_at = std::string::npos) {
  const RecordDesc& d = admin::kGetEndpointsResponse;
  Feed feed(text, piece, stop_at);
  void* rec = d.make();
  const bool ok = read_arriving_record(d, feed.data(), text.size(), feed, rec, helpers);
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
  ASSERT_FALSE(read_with(small, nullptr).starts_with("error"));
  for (std::size_t piece : {1, 2, 3, 7, 64, 1000, 4096}) {
    EXPECT_EQ(read_arriving(small, piece), read_with(small, nullptr)) << piece;
  }
  const std::string whole = read_with(big, nullptr);
  for (std::size_t piece : {997, 16384, 1 << 20}) {
    EXPECT_EQ(read_arriving(big, piece), whole) << piece;
    ThreadHelpers helpers(4);
    EXPECT_EQ(read_arriving(big, piece, &helpers), whole) << piece;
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
      EXPECT_EQ(read_arriving(row.text, piece, nullptr, row.stop_at), "false") << row.id << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace trv::json
