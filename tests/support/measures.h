#pragma once
// What the benchmarks make of their runs.
#include <algorithm>
#include <chrono>
#include <vector>

namespace vo::testing {

inline double Milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// The middle value (the upper one of an even count); the values must not be empty.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace vo::testing
