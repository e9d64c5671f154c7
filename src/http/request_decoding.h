#pragma once
// Pure text functions for a request: the target's split into path, target and parameters, the
// decoding of parameter values, and Base64 for Basic credentials. Texts are bytes; no character
// set conversion.
#include <map>
#include <string>
#include <string_view>

namespace vo {

struct SplitTarget {
  std::string path;
  std::string target;
  std::map<std::string, std::string> params;
};

// rawTarget runs from the first character of the target to the end of the request line, line
// end and protocol version included.
SplitTarget SplitRequestTarget(std::string_view rawTarget);
std::string DecodeParameterValue(std::string_view value);
std::string Base64Decode(std::string_view text);

}  // namespace vo
