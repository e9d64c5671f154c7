#pragma once
// The four-digit passcode that the phone must send to pair. A passcode exists only once the user
// asked for one (the pairing window, or --pair); it is spent once a phone has paired with it, or
// after kMaxWrongPasscodeTries.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace vo {

// Guessing a four-digit code must not be a matter of a few thousand requests.
inline constexpr int kMaxWrongPasscodeTries = 5;

// Four decimal digits, the first never 0, from a pseudo-random sequence seeded with the tick.
std::string MakePasscode(std::uint32_t seedTicks);
// The same passcode drawn from any source of values in 0..32767, so that rare sequences can be
// tried.
std::string PasscodeFromValues(const std::function<int()>& nextValue);

enum class PasscodeCheck { kAccepted, kWrong, kNoPasscode };

class PairingPasscode {
 public:
  // Makes, stores and returns a new passcode; the count of wrong tries starts again.
  std::string Renew(std::uint32_t seedTicks);
  // Compares the phone's digits with the passcode as decimal numbers (a leading zero is allowed).
  // An accepted passcode is taken at once, so that it pairs one phone even when two send it
  // together; Return gives it back to a pairing that could not be completed.
  PasscodeCheck Take(std::string_view digits);
  // Makes the passcode that these digits took valid again, unless a new one was made since.
  void Return(std::string_view digits);
  std::string Current() const;

 private:
  mutable std::mutex mutex_;  // guards passcode_, taken_ and wrongTries_
  std::string passcode_;
  std::string taken_;  // the passcode last taken, until a new one is made
  int wrongTries_ = 0;
};

}  // namespace vo
