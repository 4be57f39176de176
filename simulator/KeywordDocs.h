// The documented scenario keywords, for the README and the tests: each with
// its syntax, one example line and what it does.
#pragma once

#include <string_view>
#include <vector>

namespace simulator {

struct TKeywordDoc {
  std::string_view keyword;
  std::string_view syntax;
  std::string_view example;
  std::string_view doc;
};
extern const std::vector<TKeywordDoc> KeywordDocs;

}  // namespace simulator
