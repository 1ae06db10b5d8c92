// tests/fuzz/fuzz_url.cc — libFuzzer target for URL parsing, joining and form-encoding.
//
// The input is parsed alone and, split at its first newline, as a relative reference on a base (the part before
// the newline, or a fixed API base when that does not parse). A URL that parses must serialise to text that
// parses again to the same serialisation, with each component a consistent slice of it. The input is also
// form-encoded and must decode back to itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/url/url.h"

namespace {

using trv::url::HostKind;
using trv::url::Url;

[[noreturn]] void fail(const char* what, std::string_view a, std::string_view b = {}) {
  std::fprintf(stderr, "%s\n  %.*s\n  %.*s\n", what, static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()),
               b.data());
  std::abort();
}

bool inside(std::string_view part, const std::string& whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

/// Checks one parsed URL: components, origin, and that its serialisation parses to itself.
void check(const Url& u, std::string_view input) {
  const std::string& href = u.href();
  const std::string_view scheme = u.scheme();
  if (scheme.empty() || href.compare(0, scheme.size() + 1, std::string(scheme) + ":") != 0) {
    fail("scheme is not the start of href", href, input);
  }
  for (std::string_view part : {u.username(), u.password(), u.path()}) {
    if (!part.empty() && !inside(part, href)) fail("component outside href", href, input);
  }
  for (auto part : {u.host(), u.query(), u.fragment()}) {
    if (part && !part->empty() && !inside(*part, href)) fail("component outside href", href, input);
  }
  if (u.host().has_value() != (u.host_kind() != HostKind::None)) fail("host and host kind disagree", href, input);
  if (u.cannot_be_a_base() && u.host()) fail("opaque path with a host", href, input);
  for (char c : href) {  // spaces stay only in an opaque path
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7F || (b == 0x20 && !u.cannot_be_a_base())) fail("href not printable ASCII", href, input);
  }
  (void)u.origin();

  auto again = trv::url::parse(href);
  if (!again) fail("href does not parse", href, trv::url::message(again.error()));
  if (again->href() != href) fail("href not stable", href, again->href());
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Form-encodes `s` and decodes the result back.
void check_form(std::string_view s) {
  std::string enc;
  trv::url::form_urlencode_append(enc, s);
  std::string dec;
  for (std::size_t i = 0; i < enc.size(); ++i) {
    const char c = enc[i];
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
                       c == '-' || c == '.' || c == '_';
    if (plain) {
      dec += c;
    } else if (c == '+') {
      dec += ' ';
    } else if (c == '%' && i + 2 < enc.size() && hex_value(enc[i + 1]) >= 0 && hex_value(enc[i + 2]) >= 0) {
      dec += static_cast<char>(hex_value(enc[i + 1]) * 16 + hex_value(enc[i + 2]));
      i += 2;
    } else {
      fail("form encoding produced an unexpected byte", enc, s);
    }
  }
  if (dec != s) fail("form encoding does not decode back", s, enc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto u = trv::url::parse(text)) check(*u, text);

  static const Url api_base = *trv::url::parse("https://api.example.com/v0/");
  const std::size_t nl = text.find('\n');
  const std::string_view rel = nl == std::string_view::npos ? text : text.substr(nl + 1);
  auto own_base = nl == std::string_view::npos ? trv::url::parse("") : trv::url::parse(text.substr(0, nl));
  const Url& base = own_base ? *own_base : api_base;
  if (auto joined = trv::url::parse(rel, &base)) check(*joined, rel);

  check_form(text);
  return 0;
}
