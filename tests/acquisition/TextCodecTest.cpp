/*
 * Tests the Windows-1252 and UTF-8 conversions and the UTF-8 decoder with GoogleTest. Each single
 * byte must decode to exactly one code point, and mixed text must keep its order. The strict
 * conversion refuses text that the lossy one turns into '?'. Every byte the test counts as defined
 * must survive a round trip. DecodeUtf8 must accept only shortest-form scalars up to U+10FFFF, and
 * on failure it must leave the index where it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "TextCodec.h"

using namespace acquisition;

namespace {

TEST(Windows1252ToUtf8, EveryByteBecomesExactlyOneCharacter) {
  // The loop starts at 1, so byte 0 is not covered. Each other byte is converted on its own.
  for (int byte = 1; byte < 256; ++byte) {
    const std::string utf8 = Windows1252ToUtf8(std::string(1, static_cast<char>(byte)));
    size_t i = 0;
    ASSERT_TRUE(DecodeUtf8(utf8, i).has_value()) << byte;
    // If i reaches the end, the first decoded code point used up all of the UTF-8, so the byte did
    // not become two characters.
    EXPECT_EQ(i, utf8.size()) << byte;
    if (byte < 0x80) {
      EXPECT_EQ(utf8, std::string(1, static_cast<char>(byte)));
    }
  }
}

TEST(Windows1252ToUtf8, MixedTextKeepsItsOrder) {
  // The literals are split because a hex escape takes every hex digit after it: "\x81b" would be
  // one out-of-range escape, not 0x81 followed by 'b'.
  EXPECT_EQ(Windows1252ToUtf8("a\x81"
                              "b\xB1"
                              "c\x9D"
                              "\x80"),
            "a\u0081b\u00B1c\u009D\u20AC");
}

TEST(Utf8ToWindows1252, StrictAndLossy) {
  struct TRow {
    const char* utf8;
    const char* strict;  // nullptr: refused
    const char* lossy;
  };
  // clang-format off
  const TRow rows[] = {
      {"Rig A \u00B15 V",  "Rig A \xB1" "5 V",  "Rig A \xB1" "5 V"},
      {"\u20AC\u0152\u017E", "\x80\x8C\x9E",     "\x80\x8C\x9E"},
      {"a\u4E2Db",         nullptr,            "a?b"},      // no code in the page
      {"a\xFF" "b",        nullptr,            "a?b"},      // stray byte
      {"a\xC3",            nullptr,            "a?"},       // cut sequence
      {"\xC0\xAF",         nullptr,            "??"},       // overlong form
      {"",                 "",                 ""},
  };
  // clang-format on
  for (const TRow& row : rows) {
    // The strict form returns an optional. Rows with nullptr expect it to be empty; other rows
    // expect exactly the page bytes.
    const auto strict = Utf8ToWindows1252(row.utf8);
    if (row.strict == nullptr) {
      EXPECT_FALSE(strict.has_value()) << row.utf8;
    } else {
      EXPECT_EQ(strict, std::string(row.strict)) << row.utf8;
    }
    // The lossy form writes one '?' for each bad sequence or unmappable code point. The overlong
    // C0 AF gives two, because neither byte starts a valid sequence, and the cut C3 gives one.
    EXPECT_EQ(Utf8ToWindows1252Lossy(row.utf8), row.lossy) << row.utf8;
  }
}

TEST(Utf8ToWindows1252, RoundTripsEveryDefinedByte) {
  for (int byte = 1; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    const std::string utf8 = Windows1252ToUtf8(one);
    // These five bytes appear in MixedTextKeepsItsOrder as C1 controls (0x81 becomes U+0081). The
    // reverse strict conversion is not checked for them.
    const bool undefined =
        byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
    if (!undefined) {
      EXPECT_EQ(Utf8ToWindows1252(utf8), one) << byte;
    }
  }
}

TEST(DecodeUtf8, RejectsWhatIsNotShortestFormUtf8) {
  struct TRow {
    std::string text;
    int32_t code;  // -1: rejected
  };
  // clang-format off
  const TRow rows[] = {
      {"A",                 0x41},
      {"\xC2\xB1",          0xB1},
      {"\xE2\x82\xAC",      0x20AC},
      {"\xF4\x8F\xBF\xBF",  0x10FFFF},
      {"\xF4\x90\x80\x80",  -1},   // beyond U+10FFFF
      {"\xED\xA0\x80",      -1},   // a surrogate
      {"\xE0\x80\xAF",      -1},   // overlong
      {"\xE2\x82",          -1},   // cut short
      {"\x80",              -1},   // continuation byte first
      {"",                  -1},
  };
  // clang-format on
  for (const TRow& row : rows) {
    size_t i = 0;
    const auto code = DecodeUtf8(row.text, i);
    if (row.code < 0) {
      EXPECT_FALSE(code.has_value()) << row.text;
      // After a refused decode, i must still be 0, where it started.
      EXPECT_EQ(i, 0u);
    } else {
      EXPECT_EQ(code, static_cast<char32_t>(row.code)) << row.text;
      EXPECT_EQ(i, row.text.size());
    }
  }
}

}  // namespace
