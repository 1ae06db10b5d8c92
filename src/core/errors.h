// src/core/errors.h — SdkError, the one error value of the library, and its display texts.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "expected.h"
#include "url/url.h"

namespace trv {

/// A failure of the HTTP client: what kind it is and its one-line display text
/// ("error sending request for url (...)" and the like).
struct HttpFailure {
  enum class Kind : std::uint8_t { Timeout, Connect, Other };
  Kind kind = Kind::Other;
  std::string text;
};

/// A JSON reader failure: the message with its " at line L column C" suffix, or the bare message for a word
/// read outside a document.
struct JsonError {
  std::string message;
};

struct SdkError {
  struct Http { HttpFailure failure; };
  struct Api { std::uint16_t status; std::string body; };
  struct Decode { std::string message; std::string body; };
  struct InvalidUrl { url::ParseError error; };
  struct Config { std::string message; };
  using Variant = std::variant<Http, Api, Decode, InvalidUrl, Config>;

  Variant v;

  static SdkError http(HttpFailure f) { return {Http{std::move(f)}}; }
  static SdkError api(std::uint16_t status, std::string body) { return {Api{status, std::move(body)}}; }
  static SdkError decode(std::string message, std::string body) { return {Decode{std::move(message), std::move(body)}}; }
  static SdkError invalid_url(url::ParseError e) { return {InvalidUrl{e}}; }
  static SdkError config(std::string message) { return {Config{std::move(message)}}; }

  /// The display text: "HTTP error: {}", "API error (status {}): {}", ...
  std::string display() const;
};

/// 0 time-out, 1 failure to connect, 2 other HTTP failure, 3 any other variant.
int http_kind(const SdkError& e) noexcept;

template <class T>
using Result = Expected<T, SdkError>;

}  // namespace trv
