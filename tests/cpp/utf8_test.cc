// UTF-8 repair: each maximal ill-formed subpart becomes one U+FFFD.
#include <gtest/gtest.h>

#include <string>

#include "utf8.h"

namespace trv {
namespace {

struct Case {
  const char* in;
  const char* out;
};

TEST(Utf8, ReplacesMaximalSubparts) {
  const Case cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                             // truncated 3-byte sequence: one replacement
      {"\xE2\x82" "x", "\xEF\xBF\xBD" "x"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong lead bytes are each ill-formed
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},                     // a byte order mark stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string s = c.in;
    utf8_replace_invalid(s);
    EXPECT_EQ(s, c.out);
  }
}

// Long ASCII runs are skipped in blocks: an ill-formed byte is still found at every offset around them.
TEST(Utf8, FindsIllFormedBytesAtEveryOffsetOfALongRun) {
  for (std::size_t len : {63u, 64u, 65u, 130u}) {
    for (std::size_t at = 0; at < len; ++at) {
      SCOPED_TRACE(testing::Message() << len << " " << at);
      std::string s(len, 'a');
      s[at] = '\xFF';
      utf8_replace_invalid(s);
      EXPECT_EQ(s, std::string(at, 'a') + "\xEF\xBF\xBD" + std::string(len - at - 1, 'a'));
    }
  }
}

}  // namespace
}  // namespace trv
