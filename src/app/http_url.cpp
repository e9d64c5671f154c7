#include "app/http_url.h"

#include <algorithm>

#include "app/port_text.h"

namespace vo {

namespace {

struct Scheme {
  std::string_view prefix;
  bool secure;
  std::uint16_t defaultPort;
};
constexpr Scheme kSchemes[] = {{"http://", false, 80}, {"https://", true, 443}};

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
  return IsDigit(c) || (LowerAscii(c) >= 'a' && LowerAscii(c) <= 'f');
}

bool IsNameCharacter(char c) {
  return IsDigit(c) || (LowerAscii(c) >= 'a' && LowerAscii(c) <= 'z') || c == '-' || c == '.' ||
         c == '_';
}

bool IsAddressCharacter(char c) {
  return IsHexDigit(c) || c == ':' || c == '.';
}

// Visible ASCII; a query or a fragment has no place in an address that paths are appended to.
bool IsPathCharacter(char c) {
  return c > ' ' && c < '\x7f' && c != '?' && c != '#';
}

template <typename Test>
bool AllOf(std::string_view text, Test test) {
  return !text.empty() && std::all_of(text.begin(), text.end(), test);
}

}  // namespace

std::optional<HttpUrl> ParseHttpUrl(std::string_view url) {
  const Scheme* scheme = nullptr;
  for (const Scheme& known : kSchemes) {
    if (StartsWithNoCase(url, known.prefix)) scheme = &known;
  }
  if (!scheme) return std::nullopt;
  const std::string_view rest = url.substr(scheme->prefix.size());
  const std::size_t pathStart = rest.find('/');
  const std::string_view authority = rest.substr(0, pathStart);
  const std::string_view path = pathStart == std::string_view::npos ? "/" : rest.substr(pathStart);
  if (!AllOf(path, IsPathCharacter)) return std::nullopt;

  std::string_view host = authority;
  std::optional<std::string_view> port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    if (!AllOf(host, IsAddressCharacter)) return std::nullopt;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (!AllOf(host, IsNameCharacter)) return std::nullopt;
  }

  HttpUrl parsed{scheme->secure, std::string(host), scheme->defaultPort, std::string(path)};
  if (port) {
    const std::optional<int> number = ParsePortText(*port);
    if (!number) return std::nullopt;
    parsed.port = static_cast<std::uint16_t>(*number);
  }
  return parsed;
}

}  // namespace vo
