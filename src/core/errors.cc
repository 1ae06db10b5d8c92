// src/core/errors.cc — display texts of SdkError.
#include "errors.h"

namespace trv {

// Builds the text by visiting whichever variant `v` holds, so each error kind gets its own prefix
// and fields.
std::string SdkError::display() const {
  struct Visitor {
    std::string operator()(const Http& e) const { return "HTTP error: " + e.failure.text; }
    std::string operator()(const Api& e) const {
      std::string s = "API error (status " + std::to_string(e.status) + "): ";
      s += e.body;
      return s;
    }
    std::string operator()(const Decode& e) const {
      std::string s = "Failed to decode response: " + e.message;
      // The response body goes on its own line after the decode message.
      s += "\nBody: ";
      s += e.body;
      return s;
    }
    std::string operator()(const InvalidUrl& e) const {
      return "Invalid URL: " + std::string(url::message(e.error));
    }
    std::string operator()(const Config& e) const { return "Configuration error: " + e.message; }
  };
  return std::visit(Visitor{}, v);
}

int http_kind(const SdkError& e) noexcept {
  const auto* h = std::get_if<SdkError::Http>(&e.v);
  // Every variant other than Http maps to 3 without reading any failure kind.
  if (h == nullptr) return 3;
  switch (h->failure.kind) {
    case HttpFailure::Kind::Timeout: return 0;
    case HttpFailure::Kind::Connect: return 1;
    case HttpFailure::Kind::Other: return 2;
  }
  // Reached only for a kind value outside the three enumerators, which counts as other (2).
  return 2;
}

}  // namespace trv
