#include "pairing/passcode.h"

#include <algorithm>

namespace vo {

namespace {

// The product must reach five digits so that four can be taken from its front.
constexpr std::int32_t kMinPasscodeProduct = 99999;
constexpr std::size_t kPasscodeDigits = 4;
// A phone sends at most this many digits; a longer run is never the passcode, whatever its zeros.
constexpr std::size_t kMaxPasscodeDigitsSent = 259;

// A generator of its own per call: values 0..32767 from a linear congruential sequence, so that
// two threads making passcodes never share a hidden state.
class PasscodeValues {
 public:
  explicit PasscodeValues(std::uint32_t seed) : state_(seed) {}
  int operator()() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ / 65536u) % 32768u);
  }

 private:
  std::uint32_t state_;
};

// The product wraps as a signed 32-bit number would; unsigned arithmetic keeps the wrap defined.
std::int32_t WrappingProduct(std::int32_t product, int factor) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(product) *
                                   static_cast<std::uint32_t>(factor));
}

bool IsDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool SameNumber(std::string_view digits, const std::string& passcode) {
  if (digits.size() > kMaxPasscodeDigitsSent || !IsDigits(digits)) return false;
  std::size_t firstSignificant = digits.find_first_not_of('0');
  if (firstSignificant == std::string_view::npos) return false;  // zero is never a passcode
  return digits.substr(firstSignificant) == passcode;
}

}  // namespace

std::string PasscodeFromValues(const std::function<int()>& nextValue) {
  std::int32_t product = 1;
  while (product < kMinPasscodeProduct) {
    int factor = nextValue();
    if (factor <= 0) continue;  // a zero factor would hold the product at 0 for good
    product = WrappingProduct(product, factor);
    // Wrapping can also reach 0 (enough factors of two); from there no factor helps, so start
    // again.
    if (product == 0) product = 1;
  }
  return std::to_string(product).substr(0, kPasscodeDigits);
}

std::string MakePasscode(std::uint32_t seedTicks) {
  PasscodeValues values(seedTicks);
  return PasscodeFromValues(std::ref(values));
}

std::string PairingPasscode::Renew(std::uint32_t seedTicks) {
  std::string made = MakePasscode(seedTicks);
  std::lock_guard lock(mutex_);
  passcode_ = made;
  taken_.clear();
  wrongTries_ = 0;
  return made;
}

PasscodeCheck PairingPasscode::Take(std::string_view digits) {
  std::lock_guard lock(mutex_);
  if (passcode_.empty()) return PasscodeCheck::kNoPasscode;
  if (SameNumber(digits, passcode_)) {
    taken_ = std::move(passcode_);
    passcode_.clear();
    wrongTries_ = 0;
    return PasscodeCheck::kAccepted;
  }
  if (++wrongTries_ >= kMaxWrongPasscodeTries) {
    passcode_.clear();
    wrongTries_ = 0;
  }
  return PasscodeCheck::kWrong;
}

void PairingPasscode::Return(std::string_view digits) {
  std::lock_guard lock(mutex_);
  if (!passcode_.empty() || !SameNumber(digits, taken_)) return;
  passcode_ = std::move(taken_);
  taken_.clear();
}

std::string PairingPasscode::Current() const {
  std::lock_guard lock(mutex_);
  return passcode_;
}

}  // namespace vo
