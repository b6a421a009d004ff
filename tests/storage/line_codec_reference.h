#pragma once

// The straightforward encoder, one byte at a time by the rules in storage/line_codec.h, kept to
// check the fast one in the tests and the line record fuzzer: every stored line must encode to
// exactly these bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellora::testing {

inline std::vector<uint8_t> ReferenceEncode(const uint8_t* in, size_t n) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < n) {
    if (i + 1 < n && in[i] == in[i + 1]) {
      size_t run = 1;
      while (i + run < n && run < 128 && in[i + run] == in[i]) ++run;
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      out.push_back(in[i]);
      i += run;
    } else if (i + 1 == n) {  // the last byte stands alone
      out.push_back(0);
      out.push_back(in[i]);
      i += 1;
    } else {  // bytes that differ from their successor, never the last byte
      size_t run = 0;
      while (run < 127 && i + run + 1 < n && in[i + run] != in[i + run + 1]) ++run;
      out.push_back(static_cast<uint8_t>(run - 1));
      out.insert(out.end(), in + i, in + i + run);
      i += run;
    }
  }
  return out;
}

inline std::vector<uint8_t> ReferenceEncode(const std::vector<uint8_t>& in) {
  return ReferenceEncode(in.data(), in.size());
}

}  // namespace vellora::testing
