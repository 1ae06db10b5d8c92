// Finding the end of a plain run of string text: every stop byte at every offset, across block edges.
#include <gtest/gtest.h>

#include <string>

#include "core/json/scan.h"

namespace trv::json {
namespace {

TEST(ScanPlain, StopsAtTheFirstQuoteBackslashOrControlByte) {
  const char stops[] = {'"', '\\', '\0', '\x1f', '\n'};
  const char passes[] = {' ', 'a', '\x7f', '\x80', '\xff', '\xc3'};  // never a stop, whatever the byte width
  for (std::size_t len = 0; len <= 48; ++len) {
    for (char fill : passes) {
      const std::string plain(len, fill);
      EXPECT_EQ(scan_plain(plain.data(), plain.data() + len), plain.data() + len) << len;
      for (std::size_t at = 0; at < len; ++at) {
        for (char stop : stops) {
          std::string s = plain;
          s[at] = stop;
          if (at + 1 < len) s[len - 1] = '"';  // a later stop must not win over the first one
          ASSERT_EQ(scan_plain(s.data(), s.data() + len) - s.data(), static_cast<long>(at))
              << "len " << len << " at " << at << " stop " << int(stop) << " fill " << int(fill);
        }
      }
    }
  }
}

}  // namespace
}  // namespace trv::json
