// A door text file of the tests (the control file, DORINFO1.DEF) written
// with other line ends than CR LF.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace doortest {

// A CR LF file with each CR LF made what end(n) gives for line n (from 1).
inline std::string WithEnds(const std::string& crLf,
                            const std::function<std::string(int)>& end) {
  std::string out;
  int line = 0;
  for (std::size_t i = 0; i < crLf.size(); ++i) {
    if (crLf.compare(i, 2, "\r\n") != 0) {
      out += crLf[i];
      continue;
    }
    out += end(++line);
    ++i;
  }
  return out;
}

}  // namespace doortest
