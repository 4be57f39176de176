#include <gtest/gtest.h>

#include <string>

#include "QuotedName.h"

namespace {

// The expected words are what `ls --quoting-style=shell-escape-always`
// prints for the same names, but for the single quote (see QuotedName.h).
TEST(QuotedName, EscapesControlCharactersAsGnuToolsDo) {
  struct TRow {
    std::string name;
    std::string quoted;
  };
  // clang-format off
  const TRow rows[] = {
      {"plain",              "'plain'"},
      {"a b",                "'a b'"},
      {"",                   "''"},
      {"\033b",              "''$'\\033''b'"},
      {"a\033",              "'a'$'\\033'"},
      {"a\033\ab",           "'a'$'\\033\\a''b'"},
      {"tab\there",          "'tab'$'\\t''here'"},
      {"\x7f",               "''$'\\177'"},
      {"caf\xc3\xa9",        "'caf\xc3\xa9'"},       // printable UTF-8 stays
      {"bad\xff",            "'bad'$'\\377'"},       // not UTF-8
      {"\xc2\x85x",          "''$'\\302\\205''x'"},  // a C1 control
      {"line\nbreak\r",      "'line'$'\\n''break'$'\\r'"},
      {"it's",               "'it'\\''s'"},
  };
  // clang-format on
  for (const TRow& row : rows) {
    EXPECT_EQ(common::QuotedName(row.name), row.quoted) << row.quoted;
  }
}

}  // namespace
