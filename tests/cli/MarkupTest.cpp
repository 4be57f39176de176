#include <gtest/gtest.h>

#include <string>

#include "Markup.h"

namespace {

struct TEscapeRow {
  std::string in;
  std::string out;
};

TEST(XmlText, EscapesMarkupAndReplacesWhatXmlForbids) {
  // clang-format off
  const TEscapeRow rows[] = {
      {"board 7 \xC2\xB1" "5V",            "board 7 \xC2\xB1" "5V"},
      {"<a href='x'>&amp;\"</a>",          "&lt;a href=&apos;x&apos;&gt;&amp;amp;&quot;&lt;/a&gt;"},
      {"tab\tline\nreturn\r",              "tab\tline\nreturn&#13;"},
      {std::string("nul\0end", 7),         "nul\xEF\xBF\xBD" "end"},
      {"\x01\x08\x0B\x0C\x1F\x7F",         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\x7F"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF",         "\xEF\xBF\xBD\xEF\xBF\xBD"},              // U+FFFE, U+FFFF
      {"\xED\x9F\xBF\xEE\x80\x80",         "\xED\x9F\xBF\xEE\x80\x80"},              // U+D7FF, U+E000
      {"\xF4\x8F\xBF\xBF\xEF\xBF\xBD",     "\xF4\x8F\xBF\xBF\xEF\xBF\xBD"},          // U+10FFFF, U+FFFD
      {"\xED\xA0\x80",                     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"a\xFF" "b\xC0\xAF" "c\xE2\x82",    "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80",                 "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
  };
  // clang-format on
  for (const TEscapeRow& row : rows) {
    EXPECT_EQ(common::XmlText(row.in), row.out) << testing::PrintToString(row.in);
  }
  // In an attribute tab and line feed are references too, or a parser folds them.
  EXPECT_EQ(common::XmlAttribute("a\tb\nc\r<\xFF"), "a&#9;b&#10;c&#13;&lt;\xEF\xBF\xBD");
}

// The same decoder as the XML text: a stray byte is one U+FFFD, a valid
// sequence stays as it was, controls are escapes a JSON parser reads back.
TEST(JsonString, EscapesQuotesAndControlsAndReplacesWhatIsNotUtf8) {
  // clang-format off
  const TEscapeRow rows[] = {
      {"",                                 "\"\""},
      {"Rig \"A\" \\ ok",                  "\"Rig \\\"A\\\" \\\\ ok\""},
      {"tab\tline\nreturn\r",              "\"tab\\u0009line\\u000Areturn\\u000D\""},
      {std::string("nul\0\x1F\x7F", 6),    "\"nul\\u0000\\u001F\\u007F\""},
      {"\xC2\xB1" "5V \xE2\x82\xAC",       "\"\xC2\xB1" "5V \xE2\x82\xAC\""},
      {"\xF4\x8F\xBF\xBF\xEF\xBF\xBE",     "\"\xF4\x8F\xBF\xBF\xEF\xBF\xBE\""},      // U+10FFFF, U+FFFE
      {"\xED\xA0\x80",                     "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
      {"a\xFF" "b\xC0\xAF" "c\xE2\x82",    "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xF4\x90\x80\x80",                 "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // past U+10FFFF
      {"\xE0\x9F\xBF",                     "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong
  };
  // clang-format on
  for (const TEscapeRow& row : rows) {
    EXPECT_EQ(common::JsonString(row.in), row.out) << testing::PrintToString(row.in);
  }
}

}  // namespace
