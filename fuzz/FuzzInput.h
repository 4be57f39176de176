// Takes values off the fuzzer's input; an exhausted input yields zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzz {

class TFuzzInput {
 public:
  TFuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  template <typename T>
  T Take() {
    T value{};
    const size_t n = sizeof(T) < size_ ? sizeof(T) : size_;
    std::memcpy(&value, data_, n);
    data_ += n;
    size_ -= n;
    return value;
  }

  std::string TakeBytes(size_t n) {
    n = n < size_ ? n : size_;
    std::string bytes(reinterpret_cast<const char*>(data_), n);
    data_ += n;
    size_ -= n;
    return bytes;
  }

  bool Empty() const { return size_ == 0; }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Aborts with a message: the fuzzer records the input as a crash.
[[noreturn]] void Fail(const std::string& what);

inline void Check(bool condition, const std::string& what) {
  if (!condition) {
    Fail(what);
  }
}

}  // namespace fuzz
