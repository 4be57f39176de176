/*
 * Reads and checks a TOML station file into a TStation and carries its limits onto the run.
 * ReadStation reads a regular file within a size bound. ParseStation first has TooDeep scan the
 * text for nesting and dotted keys too deep for the recursive parser, then parses it and walks the
 * tree with TReader, whose every error reads "FILE:LINE: what". LimitRows holds four steps for
 * each limit option: read it from the file, copy the station's value into the options, drop a
 * slot's value the command line overrides, and apply a slot's value to a board. ApplyStationLimits
 * yields the slot map that IdentifiedBoards and ApplyLimits take.
 */
#include "Station.h"

#include <fmt/core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <set>

#include <toml++/toml.h>

#include "Clock.h"
#include "Markup.h"
#include "ResolvedBoards.h"
#include "ShellQuoted.h"
#include "TextCodec.h"

namespace cli {

namespace {

using TError = std::optional<std::string>;

// The parser recurses on nested arrays and tables and on every part of a
// dotted key: deeper input is refused before it sees it. A station file
// needs four parts ([slot.0.limits] max-repeats) and no nesting.
constexpr int MaxKeyParts = 16;
// A station file is a few KB; reading more is never needed.
constexpr int64_t MaxStationBytes = int64_t{16} << 20;
constexpr int MaxNesting = 16;

// Where the text nests or dots deeper than the parser may be given, as the
// line and what; nothing when it does not. Strings and comments are skipped.
std::optional<std::pair<int, std::string>> TooDeep(std::string_view text) {
  int line = 1;
  int depth = 0;
  int dots = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      dots = 0;
    } else if (c == '#') {
      // A comment runs to the line's end. i stops just before the newline so the next pass counts
      // it; when there is no newline, the loop ends.
      i = std::min(text.find('\n', i), text.size()) - 1;
    } else if (c == '"' || c == '\'') {
      // A triple quote closes only on the same triple. Literal strings (') take no escapes, so
      // only a double-quoted string can hide its closing quote behind a backslash.
      const std::string_view triple = c == '"' ? R"(""")" : "'''";
      const bool multi = text.substr(i, 3) == triple;
      const std::string_view close = multi ? text.substr(i, 3) : text.substr(i, 1);
      size_t at = i + close.size();
      for (; at < text.size() && text.substr(at, close.size()) != close; ++at) {
        if (c == '"' && text[at] == '\\' && at + 1 < text.size()) {
          ++at;  // an escape: the next byte too
        }
        // Newlines inside multi-line strings still count, so later line numbers stay right.
        line += text[at] == '\n' ? 1 : 0;
      }
      // An unclosed string takes the rest of the text and the scan ends there.
      i = std::min(at + close.size(), text.size()) - 1;
    } else if (c == '.') {
      // dots counts the dots of one key. It is reset at '=', ',', brackets and newlines, so a.b.c
      // counts 2 and the 1.5 in "a.b = 1.5" does not add to its key. Sixteen dots, which make
      // seventeen parts, are refused.
      if (++dots >= MaxKeyParts) {
        return std::pair(line, fmt::format("a dotted key of more than {} parts", MaxKeyParts));
      }
    } else if (c == '[' || c == '{') {
      dots = 0;
      if (++depth > MaxNesting) {
        return std::pair(line, fmt::format("nested more than {} deep", MaxNesting));
      }
    } else if (c == ']' || c == '}') {
      dots = 0;
      // An unmatched closer never takes depth below zero.
      depth = std::max(depth - 1, 0);
    } else if (c == '=' || c == ',') {
      dots = 0;
    }
  }
  return std::nullopt;
}

// One row per option that judges a board, its key the option's name: how
// the file's value is read, how the whole station's goes into the options,
// and how a slot's is dropped (the command line gave it) or applied.
struct TLimitRow {
  std::string_view key;
  TError (*read)(const toml::node& value, TBoardLimits& limits);
  void (*toOptions)(const TBoardLimits& limits, TOptions& options);
  void (*drop)(TBoardLimits& limits);
  void (*apply)(const TBoardLimits& limits, TBoardData& data);
};

// Takes only a TOML integer, not a float or a string, from min to max. range is the text the
// message shows for those bounds, and out is written only on success.
TError Integer(const toml::node& value, int64_t min, int64_t max, std::string_view range,
               int64_t& out) {
  const std::optional<int64_t> number = value.value_exact<int64_t>();
  if (!value.is_integer() || !number) {
    return fmt::format("must be an integer, {}", range);
  }
  if (*number < min || *number > max) {
    return fmt::format("{} out of range ({})", *number, range);
  }
  out = *number;
  return std::nullopt;
}

// clang-format off
const TLimitRow LimitRows[] = {
  {"require-toggling",
   [](const toml::node& v, TBoardLimits& l) -> TError {
     int64_t mask = 0;
     // The field is set even when e holds an error. That error ends the parse and ParseStation
     // then clears the whole station, so the value never lasts.
     TError e = Integer(v, 0, 0xFFFF, "0x0000 to 0xFFFF", mask);
     l.requireToggling = static_cast<uint16_t>(mask);
     return e; },
   [](const TBoardLimits& l, TOptions& o) { if (l.requireToggling) { o.requireToggling = *l.requireToggling; } },
   [](TBoardLimits& l) { l.requireToggling.reset(); },
   [](const TBoardLimits& l, TBoardData& d) { if (l.requireToggling) { d.requireToggling = *l.requireToggling; } }},
  {"max-repeats",
   [](const toml::node& v, TBoardLimits& l) -> TError {
     int64_t n = 0;
     TError e = Integer(v, 1, INT64_MAX, "1 or more", n);
     l.maxRepeats = n;
     return e; },
   [](const TBoardLimits& l, TOptions& o) { if (l.maxRepeats) { o.maxRepeats = l.maxRepeats; } },
   [](TBoardLimits& l) { l.maxRepeats.reset(); },
   [](const TBoardLimits& l, TBoardData& d) { if (l.maxRepeats) { d.maxRepeats = l.maxRepeats; } }},
  {"max-cycle-time",
   [](const toml::node& v, TBoardLimits& l) -> TError {
     const std::optional<std::string> text = v.value_exact<std::string>();
     if (!v.is_string() || !text) {
       return "must be a string such as \"500ms\", \"1s\" or \"off\"";
     }
     int64_t ms = 0;
     TError e = ParseCycleTime(text->c_str(), ms);
     l.maxCycleMs = ms;
     return e; },
   [](const TBoardLimits& l, TOptions& o) { if (l.maxCycleMs) { o.maxCycleMs = *l.maxCycleMs; } },
   [](TBoardLimits& l) { l.maxCycleMs.reset(); },
   [](const TBoardLimits& l, TBoardData& d) { if (l.maxCycleMs) { d.maxCycleNs = *l.maxCycleMs * NsPerMs; } }},
  {"max-frozen-cycles",
   [](const toml::node& v, TBoardLimits& l) -> TError {
     int64_t n = 0;
     // "off" gives 0, which for this limit means off. A value that is not a string is unequal to
     // "off" and goes to Integer.
     TError e = v.value_exact<std::string>() == "off" ? TError{} : Integer(v, 0, INT64_MAX, "0 or more, or \"off\"", n);
     l.maxFrozenCycles = n;
     return e; },
   [](const TBoardLimits& l, TOptions& o) { if (l.maxFrozenCycles) { o.maxFrozenCycles = *l.maxFrozenCycles; } },
   [](TBoardLimits& l) { l.maxFrozenCycles.reset(); },
   [](const TBoardLimits& l, TBoardData& d) { if (l.maxFrozenCycles) { d.maxFrozenCycles = *l.maxFrozenCycles; } }},
  {"min-cycles",
   [](const toml::node& v, TBoardLimits& l) -> TError {
     int64_t n = 0;
     TError e = Integer(v, 1, MaxMinCycles, "1 to 1000000000", n);
     l.minCycles = n;
     return e; },
   [](const TBoardLimits& l, TOptions& o) { if (l.minCycles) { o.minCycles = *l.minCycles; } },
   [](TBoardLimits& l) { l.minCycles.reset(); },
   [](const TBoardLimits& l, TBoardData& d) { if (l.minCycles) { d.minCycles = *l.minCycles; } }},
  {"warnings-fail",
   [](const toml::node& v, TBoardLimits& l) -> TError {
     const std::optional<bool> on = v.value_exact<bool>();
     if (!v.is_boolean() || !on) {
       return "must be true or false";
     }
     l.warningsFail = *on;
     return std::nullopt; },
   [](const TBoardLimits& l, TOptions& o) { if (l.warningsFail) { o.warningsFail = *l.warningsFail; } },
   [](TBoardLimits& l) { l.warningsFail.reset(); },
   [](const TBoardLimits& l, TBoardData& d) { if (l.warningsFail) { d.warningsFail = *l.warningsFail; } }},
};
// clang-format on

// The path as messages show it: nothing a terminal acts on left raw.
std::string ShownPath(std::string_view path) {
  // Any byte below a space or from DEL up, UTF-8 included, makes the path shown shell-quoted. A
  // plain "a b" is shown as it is.
  const bool plain = std::none_of(path.begin(), path.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte >= 0x7F;
  });
  return plain ? std::string(path) : acquisition::ShellQuoted(path);
}

class TReader {
 public:
  explicit TReader(std::string_view path) : path_(path) {}

  std::string At(const toml::source_region& where, std::string_view what) const {
    return fmt::format("{}:{}: {}", ShownPath(path_), where.begin.line, what);
  }

  TError Text(const toml::key& key, const toml::node& value, std::optional<std::string>& out) {
    const std::optional<std::string_view> text = value.value_exact<std::string_view>();
    // Printed as they are in the verdict lines: no control character, and
    // nothing that reorders the line (a FAIL that reads as PASS).
    bool control = false;
    if (text) {
      // A character that does not decode comes as no value and counts as a control character.
      acquisition::ForEachCharacter(*text, [&](std::optional<char32_t> c, std::string_view) {
        control = control || !c || acquisition::IsTerminalControl(*c);
      });
    }
    // A value that is not a string, an empty string and text with any such character are each
    // refused at the key's line.
    if (!value.is_string() || !text || text->empty() || control) {
      return At(key.source(),
                fmt::format("{} must be a non-empty string without control characters", key.str()));
    }
    out = std::string(*text);
    return std::nullopt;
  }

  // Serves both the station's limits table and each slot's. The first unknown or bad limit ends
  // it, with its message at that limit's own line.
  TError Limits(const toml::key& key, const toml::node& node, TBoardLimits& limits) {
    const toml::table* table = node.as_table();
    if (table == nullptr) {
      return At(key.source(), "limits must be a table");
    }
    for (auto&& [name, value] : *table) {
      const TLimitRow* row = nullptr;
      for (const TLimitRow& r : LimitRows) {
        // The last matching row wins. The keys in LimitRows are distinct, so at most one row
        // matches.
        row = r.key == name.str() ? &r : row;
      }
      if (row == nullptr) {
        return At(name.source(), fmt::format("unknown limit {}", common::JsonString(name.str())));
      }
      if (TError error = row->read(value, limits)) {
        return At(name.source(), fmt::format("{} {}", name.str(), *error));
      }
    }
    return std::nullopt;
  }

  TError Slot(const toml::key& key, const toml::node& node, TSlot& slot) {
    const toml::table* table = node.as_table();
    if (table == nullptr) {
      return At(key.source(), fmt::format("slot {} must be a table", key.str()));
    }
    // Kept for StationSlotsError, which names this line when the library lacks the slot.
    slot.line = static_cast<int>(key.source().begin.line);
    for (auto&& [name, value] : *table) {
      TError error;
      if (name == "serial") {
        error = Text(name, value, slot.serial);
      } else if (name == "part") {
        error = Text(name, value, slot.part);
      } else if (name == "lot") {
        error = Text(name, value, slot.lot);
      } else if (name == "limits") {
        error = Limits(name, value, slot.limits);
      } else {
        error = At(name.source(), fmt::format("unknown key {} in slot {}",
                                              common::JsonString(name.str()), key.str()));
      }
      if (error) {
        return error;
      }
    }
    return std::nullopt;
  }

  TError Slots(const toml::key& key, const toml::node& node, TStation& station) {
    const toml::table* table = node.as_table();
    if (table == nullptr) {
      return At(key.source(), "slot must be a table of slots by board index ([slot.0])");
    }
    std::map<std::string, int32_t> serials;
    for (auto&& [name, value] : *table) {
      const std::string_view digits = name.str();
      int64_t index = 0;
      // A name counts only as one to four digits without a leading zero ("0" alone is allowed). So
      // "07" and "7" cannot both name slot 7, and each index has one key. The loop still sums a
      // bad name, but number then rejects it.
      bool number = !digits.empty() && digits.size() <= 4 && (digits == "0" || digits[0] != '0');
      for (const char c : digits) {
        number = number && c >= '0' && c <= '9';
        index = index * 10 + (c - '0');
      }
      if (!number || index >= MaxBoards) {
        return At(name.source(), fmt::format("slot {} is not a board index (0 to {})",
                                             common::JsonString(digits), MaxBoards - 1));
      }
      TSlot slot;
      if (TError error = Slot(name, value, slot)) {
        return error;
      }
      if (slot.serial) {
        // serials maps each serial to the first slot that had it. A second slot with the same
        // serial is refused, and the message names both slots.
        const auto [seen, fresh] = serials.emplace(*slot.serial, static_cast<int32_t>(index));
        if (!fresh) {
          return At(name.source(),
                    fmt::format("serial {} is on slots {} and {}", common::JsonString(*slot.serial),
                                seen->second, index));
        }
      }
      station.slots.emplace(static_cast<int32_t>(index), std::move(slot));
    }
    return std::nullopt;
  }

  TError Station(const toml::table& root, TStation& station) {
    for (auto&& [name, value] : root) {
      TError error;
      if (name == "name") {
        std::optional<std::string> text;
        error = Text(name, value, text);
        // Text sets text only on success, so a bad name keeps the host's name until the error
        // clears the station.
        station.name = text.value_or(station.name);
      } else if (name == "operator") {
        error = Text(name, value, station.operatorName);
      } else if (name == "expect-library") {
        error = Text(name, value, station.expectLibrary);
        // The line is recorded even when the value is refused. The kind check runs only on a valid
        // string.
        station.expectLibraryLine = static_cast<int>(name.source().begin.line);
        if (!error && station.expectLibrary != "maker" && station.expectLibrary != "simulated" &&
            station.expectLibrary != "recording") {
          error = At(name.source(), fmt::format("expect-library {} is not a library kind (maker, "
                                                "simulated or recording)",
                                                common::JsonString(*station.expectLibrary)));
        }
      } else if (name == "limits") {
        error = Limits(name, value, station.limits);
      } else if (name == "slot") {
        error = Slots(name, value, station);
      } else {
        error = At(name.source(), fmt::format("unknown key {}", common::JsonString(name.str())));
      }
      if (error) {
        return error;
      }
    }
    return std::nullopt;
  }

 private:
  // A view only: the string that path refers to must outlive the reader.
  std::string_view path_;
};

}  // namespace

// host is the name a file without one gets. On any error, whether from the scan, the parser or
// TReader, the station is reset to an empty TStation with no host name either, and only error
// carries meaning.
TStationRead ParseStation(std::string_view path, std::string_view text, const std::string& host) {
  TStationRead read;
  read.station.name = host;
  TReader reader(path);
  // Runs before toml::parse, which recurses on nesting and dotted keys, so input that is too deep
  // never reaches the parser.
  if (const auto deep = TooDeep(text)) {
    read.error = fmt::format("{}:{}: {}", ShownPath(path), deep->first, deep->second);
    return read;
  }
  try {
    const toml::table root = toml::parse(text, path);
    read.error = reader.Station(root, read.station);
  } catch (const toml::parse_error& error) {
    read.error = reader.At(error.source(), error.description());
  }
  if (read.error) {
    read.station = TStation{};
  }
  return read;
}

TStationRead ReadStation(const std::string& path, const std::string& host) {
  TStationRead read;
  // Returns a copy of read with its error set, so each failure ends in one return.
  const auto fail = [&](std::string_view why) {
    read.error = fmt::format("{}: cannot read the station file: {}", ShownPath(path), why);
    return read;
  };
  // Non-blocking: a FIFO without a writer would hold the open for ever.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    return fail(std::strerror(errno));
  }
  struct stat status {};
  std::string text;
  // An empty why means success so far; any text ends the read with that reason.
  std::string_view why;
  if (fstat(fd, &status) != 0) {
    why = std::strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    why = std::strerror(EISDIR);
  } else if (!S_ISREG(status.st_mode)) {
    why = "not a regular file";
  } else if (status.st_size > MaxStationBytes) {
    why = "larger than 16 MiB";
  } else {
    // Up to one byte more than the bound: a file that grew since is refused too.
    char buffer[1 << 16];
    // Reading stops once the text passes the bound, which it may overshoot by up to one buffer. A
    // read that fails with EINTR is tried again.
    while (why.empty() && text.size() <= static_cast<size_t>(MaxStationBytes)) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno != EINTR) {
        why = std::strerror(errno);
      } else if (n == 0) {
        break;
      } else if (n > 0) {
        text.append(buffer, static_cast<size_t>(n));
      }
    }
    if (why.empty() && text.size() > static_cast<size_t>(MaxStationBytes)) {
      why = "larger than 16 MiB";
    }
  }
  close(fd);
  if (!why.empty()) {
    return fail(why);
  }
  return ParseStation(path, text, host);
}

// Slots are checked in index order, so the lowest one above highest is named. With highest 3 and a
// slot 5, the message ends "it reports boards 0 to 3".
std::optional<std::string> StationSlotsError(const std::string& path, const TStation& station,
                                             int32_t highest) {
  for (const auto& [index, slot] : station.slots) {
    if (index > highest) {
      return fmt::format("{}:{}: slot {}: the board library does not report it ({})",
                         ShownPath(path), slot.line, index,
                         highest < 0    ? "it reports no boards"
                         : highest == 0 ? "it reports board 0 only"
                                        : fmt::format("it reports boards 0 to {}", highest));
    }
  }
  return std::nullopt;
}

std::map<int32_t, TSlot> ApplyStationLimits(const TStation& station, TOptions& options,
                                            const std::vector<std::string>& given) {
  // Empty: the command line did not ask for a kind.
  if (options.expectLibrary.empty() && station.expectLibrary) {
    options.expectLibrary = *station.expectLibrary;
  }
  std::map<int32_t, TSlot> slots = station.slots;
  for (const TLimitRow& row : LimitRows) {
    // A limit the command line gave beats the file. It is dropped from every slot and the
    // station's value is not copied, so with max-repeats in given neither the station's nor any
    // slot's max-repeats counts. Otherwise the station's value, when set, goes into options, and
    // the slots keep theirs for ApplyLimits.
    if (std::find(given.begin(), given.end(), row.key) != given.end()) {
      for (auto& [index, slot] : slots) {
        row.drop(slot.limits);
      }
    } else {
      row.toOptions(station.limits, options);
    }
  }
  return slots;
}

std::vector<TBoardRecord> IdentifiedBoards(const std::vector<int32_t>& boards,
                                           const std::map<int32_t, TSlot>* slots) {
  std::vector<TBoardRecord> records;
  records.reserve(boards.size());
  for (const int32_t board : boards) {
    TBoardRecord& record = records.emplace_back();
    record.index = board;
    // A null slots, or a board the map lacks, leaves serial, part and lot unset.
    if (slots != nullptr) {
      if (const auto slot = slots->find(board); slot != slots->end()) {
        record.serial = slot->second.serial;
        record.part = slot->second.part;
        record.lot = slot->second.lot;
      }
    }
  }
  return records;
}

// Each row sets only the fields these limits hold, so the unset ones leave data as it was.
void ApplyLimits(const TBoardLimits& limits, TBoardData& data) {
  for (const TLimitRow& row : LimitRows) {
    row.apply(limits, data);
  }
}

// The keys come in LimitRows' order, the same keys the station file's limits tables accept.
std::vector<std::string> LimitKeys() {
  std::vector<std::string> keys;
  for (const TLimitRow& row : LimitRows) {
    keys.emplace_back(row.key);
  }
  return keys;
}

}  // namespace cli
