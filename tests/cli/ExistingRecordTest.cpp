/*
 * Checks how the start of an existing file is classified and which record kind may overwrite it.
 * Each row is written to the same scratch path. Holding is asked about the first 4 KiB of text,
 * and ReplaceError is asked about the file on disk for the JUnit, report and metrics kinds, where
 * no error means the file may be replaced. In these rows, a JUnit file, a report or metrics of
 * this program may be replaced only by its own kind, an empty or missing file by any kind, and
 * everything else by none.
 */
#include "ExistingRecord.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ScratchFolder.h"

namespace {

using common::TRecordKind;

// What a file's start says it holds, and which record may replace it.
TEST(ExistingRecord, TellsWhatAFileHoldsAndWhichRecordMayReplaceIt) {
  // A report is recognised by more than its doctype: the page below with a different title counts
  // as plain text.
  const std::string report =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>FIFO depth check report</title>\n";
  // 4095 letters followed by a two-byte character, so a 4096-byte read ends inside the character;
  // the file still counts as text and is quoted by its first 40 characters.
  const std::string cut = std::string(4095, 'a') + "\xC2\xB1";  // a character across the 4 KiB read
  struct TRow {
    std::string text;
    std::string holding;
    bool junit, report, metrics;  // replaced by each
  };
  // clang-format off
  const TRow rows[] = {
      {"",                                                     "",                              true,  true,  true },
      {"<?xml version=\"1.0\"?>\n<testsuites name=\"x\">",      "a JUnit file",                  true,  false, false},
      {"\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- made by CI -->\n<testsuite/>", "a JUnit file",  true,  false, false},
      {"<testsuitesX/>",                                       "text starting '<testsuitesX/>'", false, false, false},
      {"<?xml version=\"1.0\"?>\n<!-- never closed",           "text starting '<?xml version=\"1.0\"?>'", false, false, false},
      {report,                                                 "a report of this program",      false, true,  false},
      {"<!DOCTYPE html>\n<title>Notes</title>\n",              "text starting '<!DOCTYPE html>'", false, false, false},
      {"# HELP fifo_depth_cycles_total Test cycles.\n",        "metrics of this program",       false, false, true },
      {"fifo_depth_running 0\n",                               "metrics of this program",       false, false, true },
      {"# HELP node_load1 Load.\n",                            "text starting '# HELP node_load1 Load.'", false, false, false},
      {"{\"type\":\"start\",\"time\":\"x\"}\n",                "an event log of this program",  false, false, false},
      {std::string("\x7F" "ELF\x02\x01", 6),                   "a program or library (ELF)",    false, false, false},
      {"#!/bin/sh\nexit 0\n",                                  "a script",                      false, false, false},
      {std::string("PK\x03\x04\0\0", 6),                       "binary data",                   false, false, false},
      {"replay \"field\x1B.txt\"\n",                           "binary data",                   false, false, false},
      {"  boards 2\nboard 0 name \"x\"\n",                     "text starting 'boards 2'",      false, false, false},
      {cut,                                                    "text starting '" + std::string(40, 'a') + "'", false, false, false},
  };
  // clang-format on
  const std::string path = support::ScratchFolder() + "existing";
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.text.substr(0, 60));
    // The temporary stream closes when this statement ends, so the bytes are on disk before
    // ReplaceError reads them. trunc drops the longer text of the previous row, and binary writes
    // bytes such as \0 as they are.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << row.text;
    // The empty file has no start to describe, and its holding never shows because every kind may
    // replace it.
    if (!row.text.empty()) {
      EXPECT_EQ(common::Holding(row.text.substr(0, 4096)), row.holding);
    }
    const auto replaced = [&](common::TRecordKind kind) {
      // ReplaceError gives no value when the replacement is allowed, and the refusal text
      // otherwise.
      return !common::ReplaceError(path, kind);
    };
    EXPECT_EQ(replaced(common::TRecordKind::Junit), row.junit);
    EXPECT_EQ(replaced(common::TRecordKind::Report), row.report);
    EXPECT_EQ(replaced(common::TRecordKind::Metrics), row.metrics);
    if (!row.junit) {
      // The refusal names the path, the new kind, what the file holds, and the new kind again.
      EXPECT_EQ(common::ReplaceError(path, common::TRecordKind::Junit),
                "refusing to replace '" + path + "' with a JUnit file: it holds " + row.holding +
                    ", not a JUnit file");
    }
  }
  // A path with nothing there is a new record.
  EXPECT_EQ(common::ReplaceError(path + "-not-there", common::TRecordKind::Report), std::nullopt);
}

}  // namespace
