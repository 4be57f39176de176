// The board list against a library whose every answer comes from the
// fuzzer's input: the highest index, statuses, names of any bytes and any
// length value (top bit set, beyond the capacity, no zero byte).
//
// Properties: one entry per listed index, in order, each "[i] " and then the
// error text for a failing status or the name cut at the length and the first
// zero byte, one character per byte, in valid UTF-8; every call gets a zeroed
// 260-byte buffer and a length of 260; the first entry is selected.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "BoardLibrary.h"
#include "FuzzInput.h"
#include "LineShape.h"
#include "RecordingFormView.h"
#include "RunControl.h"

namespace {

using fuzz::Check;

struct TNameAnswer {
  uint32_t status = 0;
  uint32_t length = 0;
  std::string bytes;  // what the library writes, at most the capacity
};

class TFuzzBoard final : public board::TBoardLibrary {
 public:
  explicit TFuzzBoard(fuzz::TFuzzInput& input) : input_(input) {}
  int32_t highest = 0;
  int highestCalls = 0;
  std::vector<TNameAnswer> answers;

  int32_t BRD_GetHighestBoardIndex() override {
    ++highestCalls;
    return highest;
  }
  uint32_t BRD_GetNameA(int64_t board, uint32_t capacity, char* name, uint32_t* length) override {
    Check(board == static_cast<int64_t>(answers.size()), "names asked in index order");
    Check(capacity == 260 && *length == 260, "capacity and length of 260");
    Check(std::all_of(name, name + capacity, [](char c) { return c == 0; }), "zeroed buffer");
    TNameAnswer answer;
    const uint8_t kind = input_.Take<uint8_t>();
    answer.status = (kind & 3) == 0 ? input_.Take<uint32_t>() : 0;
    answer.bytes = input_.TakeBytes(input_.Take<uint16_t>() % (capacity + 1));
    std::copy(answer.bytes.begin(), answer.bytes.end(), name);
    answer.length =
        (kind & 4) != 0 ? input_.Take<uint32_t>() : static_cast<uint32_t>(answer.bytes.size());
    *length = answer.length;
    answers.push_back(answer);
    return answer.status;
  }
  uint32_t BRD_Reset(int64_t) override { return Unexpected(); }
  uint32_t ADC_SetDifferential(int64_t, int32_t) override { return Unexpected(); }
  uint32_t ADC_SetRate(int64_t, uint32_t, double) override { return Unexpected(); }
  uint32_t PIO_In32(int64_t, uint32_t) override { return Unexpected(); }
  uint32_t PIO_Out32(int64_t, uint32_t, uint32_t) override { return Unexpected(); }

 private:
  uint32_t Unexpected() { fuzz::Fail("the board list calls only the two naming operations"); }
  fuzz::TFuzzInput& input_;
};

// A list left over from before, to see it emptied.
support::TRecordingFormView LeftOverList() {
  support::TRecordingFormView form;
  form.boardList = {"left over"};
  form.selected = 5;
  return form;
}

size_t CodePoints(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::TFuzzInput input(data, size);
  TFuzzBoard board(input);
  // Mostly small lists; now and then any 32-bit value.
  const uint8_t pick = input.Take<uint8_t>();
  board.highest = pick < 0xF0 ? static_cast<int32_t>(pick % 8) - 2 : input.Take<int32_t>();
  support::TRecordingFormView form = LeftOverList();

  app::FillBoardList(board, form);

  Check(board.highestCalls == 1, "highest index asked once");
  const size_t listed =
      board.highest < 0 ? 0 : std::min<size_t>(static_cast<size_t>(board.highest) + 1, 256);
  Check(form.boardList.size() == listed && board.answers.size() == listed, "one entry per index");
  Check(form.selected == (listed > 0 ? 0 : -1), "first entry selected");
  Check(form.log.size() == (board.highest >= 256 ? 1u : 0u), "a note only for unlisted boards");

  for (size_t i = 0; i < listed; ++i) {
    const std::string& entry = form.boardList[i];
    const TNameAnswer& answer = board.answers[i];
    fuzz::CheckUtf8(entry);
    const std::string prefix = "[" + std::to_string(i) + "] ";
    Check(entry.compare(0, prefix.size(), prefix) == 0, "entry prefix: " + entry);
    const std::string_view name = std::string_view(entry).substr(prefix.size());
    if (answer.status != 0) {
      Check(name == "<Error " + std::to_string(answer.status) + " from BRD_GetName>",
            "error text: " + entry);
      continue;
    }
    // The name: the first `length` bytes of the zero-filled buffer, none for
    // a length with the top bit set, at most 260, up to the first zero byte.
    std::string buffer = answer.bytes;
    buffer.resize(260, '\0');
    const uint32_t usable = (answer.length & 0x80000000u) != 0 ? 0 : std::min(answer.length, 260u);
    std::string_view bytes = std::string_view(buffer).substr(0, usable);
    bytes = bytes.substr(0, bytes.find('\0'));
    Check(CodePoints(name) == bytes.size(), "one character per byte: " + entry);
    for (size_t k = 0, at = 0; k < bytes.size(); ++k) {
      const auto c = static_cast<unsigned char>(bytes[k]);
      if (c < 0x80) {
        Check(name[at] == bytes[k], "ASCII kept: " + entry);
        ++at;
      } else {
        at += (static_cast<unsigned char>(name[at]) >= 0xE0) ? 3 : 2;
      }
    }
  }
  return 0;
}
