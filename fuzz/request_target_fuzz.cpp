// Any request target splits into a target that is a prefix of what came, a path that is a prefix
// of the target and decoded values never longer than the text they came from.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/request_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vo::SplitTarget split = vo::SplitRequestTarget(text);
  if (!text.starts_with(split.target)) __builtin_trap();
  if (!std::string_view(split.target).starts_with(split.path)) __builtin_trap();
  bool hasQuery = split.target.find('?') != std::string_view::npos;
  if (hasQuery == split.params.empty()) __builtin_trap();
  for (const auto& [name, value] : split.params) {
    if (name.size() + value.size() > split.target.size() * 2) __builtin_trap();
  }
  if (vo::DecodeParameterValue(text).size() > text.size()) __builtin_trap();
  return 0;
}
