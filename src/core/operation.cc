// src/core/operation.cc — RequestBuilder: path segments, query pairs and JSON bodies.
#include "operation.h"

#include <charconv>

#include "json/reader.h"
#include "json/writer.h"
#include "url/segment.h"
#include "url/url.h"

namespace trv {

namespace {

// Writes `v` in decimal into the caller's buffer, which fits the 20 characters of the lowest
// int64. The returned view is valid only while `buf` lives.
std::string_view decimal(char (&buf)[24], std::int64_t v) {
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return {buf, static_cast<std::size_t>(r.ptr - buf)};
}

}  // namespace

RequestBuilder& RequestBuilder::seg(std::string_view param, std::string_view value) {
  if (!is_path_segment(value)) {
    // Only the first bad path argument is kept. The path is left unchanged, and done() returns
    // that parameter's name as BadPathArg.
    if (!bad_) bad_ = param;
    return *this;
  }
  url::append_path_segment(spec_.path, value);
  return *this;
}

RequestBuilder& RequestBuilder::seg(std::string_view, std::int64_t value) {
  char buf[24];
  // The decimal form of an integer is never empty, "." or "..", so it needs no check and `param`
  // goes unused.
  spec_.path += decimal(buf, value);
  return *this;
}

void RequestBuilder::pair(std::string_view key, std::string_view value) {
  spec_.takes_query = true;
  // Pairs are joined by '&' with no leading '?'. For example, limit 5 followed by cursor "c" gives
  // "limit=5&cursor=c".
  if (!spec_.query.empty()) spec_.query += '&';
  url::form_urlencode_append(spec_.query, key);
  spec_.query += '=';
  url::form_urlencode_append(spec_.query, value);
}

RequestBuilder& RequestBuilder::q(std::string_view key, std::string_view v) {
  pair(key, v);
  return *this;
}

void RequestBuilder::add(std::string_view key, std::int64_t v) {
  char buf[24];
  pair(key, decimal(buf, v));
}

std::optional<std::size_t> RequestBuilder::word_index(const WordsDesc& words, std::string_view text) {
  auto w = json::read_word(words, text);
  if (w) return *w;
  // Only the first unreadable word is kept. The caller's output value is left as it was.
  if (!spec_.bad_word) spec_.bad_word = std::move(w).error();
  return std::nullopt;
}

RequestBuilder& RequestBuilder::body(const RecordDesc& desc, const void* rec) {
  std::string out;
  json::write_record(desc, rec, out);
  // Each call replaces any body set earlier.
  spec_.body = std::move(out);
  return *this;
}

}  // namespace trv
