// src/core/url/host.h — host parsing for the URL parser: domains (IDNA), IPv4, IPv6, opaque hosts (internal).
#pragma once

#include <string>
#include <string_view>

#include "core/expected.h"
#include "core/url/url.h"

namespace trv::url::detail {

/// Parses `input` as a host and appends its serialisation to `out`; on failure `out` may hold a partial write.
/// `special` selects domain parsing (true) or opaque-host parsing (false).
Expected<HostKind, ParseError> parse_host(std::string_view input, bool special, std::string& out);

/// Domain to ASCII: lower-cases an ASCII domain, runs UTS #46 processing (ICU) otherwise.
Expected<Unit, ParseError> domain_to_ascii(std::string_view domain, std::string& out);

}  // namespace trv::url::detail
