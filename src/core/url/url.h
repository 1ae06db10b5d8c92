// src/core/url/url.h — WHATWG URL parsing, relative joining, and application/x-www-form-urlencoded output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/expected.h"

namespace trv::url {

enum class ParseError : std::uint8_t {
  EmptyHost,
  IdnaError,
  InvalidPort,
  InvalidIpv4Address,
  InvalidIpv6Address,
  InvalidDomainCharacter,
  RelativeUrlWithoutBase,
  RelativeUrlWithCannotBeABaseBase,
  SetHostOnCannotBeABaseUrl,
  Overflow,
};

/// Display text of `e` (static storage, UTF-8).
std::string_view message(ParseError e) noexcept;

enum class HostKind : std::uint8_t { None, Domain, Opaque, Ipv4, Ipv6 };

/// A parsed URL: its serialisation plus the offsets of each component inside it.
class Url {
 public:
  /// The full serialisation.
  const std::string& href() const noexcept { return s_; }
  /// Scheme without ':' (lower case).
  std::string_view scheme() const noexcept { return slice(0, scheme_end_); }
  std::string_view username() const noexcept;
  std::string_view password() const noexcept;
  /// Serialised host (IPv6 in brackets); absent when the URL has no host. A file URL's host may be "".
  std::optional<std::string_view> host() const noexcept;
  HostKind host_kind() const noexcept { return host_kind_; }
  /// Port; absent when not given or equal to the scheme's default.
  std::optional<std::uint16_t> port() const noexcept {
    return has_port_ ? std::optional<std::uint16_t>(port_) : std::nullopt;
  }
  /// Serialised path ("/a/b"), or the opaque path.
  std::string_view path() const noexcept { return slice(path_start_, path_end()); }
  /// Query without '?'; absent when there is no '?'.
  std::optional<std::string_view> query() const noexcept;
  /// Fragment without '#'; absent when there is no '#'.
  std::optional<std::string_view> fragment() const noexcept;
  /// True when the path is opaque ("mailto:x").
  bool cannot_be_a_base() const noexcept { return opaque_path_; }
  bool is_special() const noexcept { return special_; }
  /// ASCII serialisation of the origin; "null" for an opaque origin.
  std::string origin() const;

  /// Replaces the serialised path verbatim; the caller guarantees `path` is a valid serialised path.
  void set_path_raw(std::string path);
  /// Replaces the query verbatim (already encoded); nullopt removes the '?'.
  void set_query_raw(std::optional<std::string> q);

 private:
  friend class Parser;
  Url() = default;

  std::string_view slice(std::uint32_t b, std::uint32_t e) const noexcept {
    return std::string_view(s_).substr(b, e - b);
  }
  std::uint32_t path_end() const noexcept;
  std::uint32_t query_end() const noexcept;
  bool has_authority() const noexcept;

  std::string s_;
  std::uint32_t scheme_end_ = 0;    // index of ':'
  std::uint32_t username_end_ = 0;  // end of username
  std::uint32_t host_start_ = 0;
  std::uint32_t host_end_ = 0;
  std::uint32_t path_start_ = 0;
  std::uint32_t query_start_ = 0;     // index of '?', valid when has_query_
  std::uint32_t fragment_start_ = 0;  // index of '#', valid when has_fragment_
  std::uint16_t port_ = 0;
  HostKind host_kind_ = HostKind::None;
  bool has_port_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
  bool opaque_path_ = false;
  bool special_ = false;
};

/// Parses `input` as the WHATWG basic URL parser does, against `base` when given.
Expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

/// application/x-www-form-urlencoded serialisation of one string: bytes other than ASCII alphanumerics and
/// "*-._" become %XX (upper-case hex), space becomes "+".
void form_urlencode_append(std::string& out, std::string_view s);

/// Appends "k=v" pairs joined by "&"; a leading "&" is added only when `out` is non-empty.
void form_urlencode_pairs(std::string& out, const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace trv::url
