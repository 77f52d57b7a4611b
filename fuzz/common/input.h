// The byte reader every harness (and the tests that replay harness inputs) draws from.
#ifndef NUVAK_FUZZ_COMMON_INPUT_H
#define NUVAK_FUZZ_COMMON_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzgen {

// Reads the input front to back; past its end every read gives 0.
class Input {
public:
  Input(const uint8_t *data, size_t size) : data_(data), size_(size)
  {
  }
  bool done() const
  {
    return pos_ >= size_;
  }
  uint8_t byte()
  {
    return pos_ < size_ ? data_[pos_++] : 0;
  }
  unsigned below(unsigned n)
  {
    return n ? byte() % n : 0;
  }
  bool flag()
  {
    return byte() & 1;
  }
  uint32_t u32()
  {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
      v |= uint32_t{byte()} << (8 * i);
    return v;
  }
  uint64_t u64()
  {
    return uint64_t{u32()} | uint64_t{u32()} << 32;
  }
  // A short string; it may contain any byte but NUL.
  std::string text()
  {
    std::string s;
    for (unsigned n = below(6); n > 0; n--)
      s.push_back(static_cast<char>(byte() | 0x20));
    return s;
  }

private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};

} // namespace fuzzgen

#endif
