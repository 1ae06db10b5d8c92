// src/core/utf8.h — UTF-8 validation with replacement of ill-formed sequences.
#pragma once

#include <cstddef>
#include <string>

namespace trv {

/// Length (1-4) of the well-formed UTF-8 sequence at p[0..n), n > 0; or 0, with `bad` set to the length of
/// the maximal ill-formed subpart there (at least 1).
std::size_t utf8_sequence(const unsigned char* p, std::size_t n, std::size_t& bad) noexcept;

/// Length of the longest well-formed prefix of text[0..n) that ends before an ill-formed sequence.
std::size_t utf8_valid_prefix(const char* text, std::size_t n) noexcept;

/// Replaces every maximal ill-formed subpart of `s` by U+FFFD (in place; untouched when already valid).
void utf8_replace_invalid(std::string& s);

}  // namespace trv
