#include "pairing/passcode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vo {
namespace {

TEST(MakePasscode, IsFourDigitsWithoutLeadingZeroForManySeeds) {
  std::set<std::string> seen;
  for (std::uint32_t seed = 0; seed < 3000; ++seed) {
    for (std::uint32_t tick : {seed, 0xFFFFFFFFu - seed, seed * 7919u + 1234567u}) {
      std::string passcode = MakePasscode(tick);
      ASSERT_EQ(passcode.size(), 4u) << "seed " << tick;
      ASSERT_GE(passcode, "1000") << "seed " << tick;
      ASSERT_LE(passcode, "9999") << "seed " << tick;
      ASSERT_EQ(passcode.find_first_not_of("0123456789"), std::string::npos);
      seen.insert(passcode);
    }
  }
  // A guessable generator (one value, or a handful) would show here.
  EXPECT_GT(seen.size(), 1000u);
}

TEST(MakePasscode, SameTickGivesSamePasscode) {
  for (std::uint32_t tick : {0u, 1u, 123456u, 0xFFFFFFFFu}) {
    EXPECT_EQ(MakePasscode(tick), MakePasscode(tick));
  }
}

struct ValuesCase {
  const char* name;
  std::vector<int> values;
  const char* passcode;
};

void PrintTo(const ValuesCase& c, std::ostream* os) {
  *os << c.name;
}

class PasscodeFromValuesTest : public testing::TestWithParam<ValuesCase> {};

TEST_P(PasscodeFromValuesTest, TakesFirstFourDigitsOfProduct) {
  const ValuesCase& c = GetParam();
  std::size_t next = 0;
  std::string passcode = PasscodeFromValues([&]() {
    // Running past the list would mean the loop did not stop where it should.
    if (next >= c.values.size()) throw std::out_of_range("values exhausted");
    return c.values[next++];
  });
  EXPECT_EQ(passcode, c.passcode);
  EXPECT_EQ(next, c.values.size());
}

INSTANTIATE_TEST_SUITE_P(
    Products, PasscodeFromValuesTest,
    testing::Values(
        ValuesCase{"StopsAtFirstProductOfFiveDigits", {300, 400}, "1200"},
        ValuesCase{"SkipsZeroValues", {0, 300, 0, 0, 400}, "1200"},
        ValuesCase{"ExactlyTheThreshold", {99999}, "9999"},
        ValuesCase{"JustBelowThresholdGoesOn", {99998, 2}, "1999"},
        ValuesCase{"WrapsThroughNegativeAndGoesOn", {3, 32767, 32767, 3}, "1073"},
        // 6 * 16384 * 24576 * 16 is 0 in 32 bits: the loop must not stay there for ever.
        ValuesCase{"StartsAgainWhenProductWrapsToZero", {6, 16384, 24576, 16, 500, 400}, "2000"}),
    [](const auto& info) { return std::string(info.param.name); });

class PairingPasscodeTest : public testing::Test {
 protected:
  std::string Renewed() { return passcode_.Renew(42); }
  PairingPasscode passcode_;
};

TEST_F(PairingPasscodeTest, NoPasscodeUntilRenewed) {
  EXPECT_EQ(passcode_.Current(), "");
  EXPECT_EQ(passcode_.Take(""), PasscodeCheck::kNoPasscode);
  EXPECT_EQ(passcode_.Take("0"), PasscodeCheck::kNoPasscode);
  EXPECT_EQ(passcode_.Take("1234"), PasscodeCheck::kNoPasscode);
}

TEST_F(PairingPasscodeTest, RenewStoresWhatItReturns) {
  std::string made = Renewed();
  EXPECT_EQ(made, MakePasscode(42));
  EXPECT_EQ(passcode_.Current(), made);
}

TEST_F(PairingPasscodeTest, ComparesDigitsAsNumbers) {
  std::string code = Renewed();
  struct Case {
    std::string digits;
    PasscodeCheck expected;
  };
  const Case cases[] = {
      {code, PasscodeCheck::kAccepted},
      {"0" + code, PasscodeCheck::kAccepted},
      {std::string(255, '0') + code, PasscodeCheck::kAccepted},
      // Past what a phone may send, zeros or not, the digits never match.
      {std::string(300, '0') + code, PasscodeCheck::kWrong},
      {"", PasscodeCheck::kWrong},
      {"0", PasscodeCheck::kWrong},
      {code + "0", PasscodeCheck::kWrong},
      {code.substr(0, 3), PasscodeCheck::kWrong},
      {code + "x", PasscodeCheck::kWrong},
      {"-" + code, PasscodeCheck::kWrong},
      {" " + code, PasscodeCheck::kWrong},
  };
  for (const Case& c : cases) {
    // Each wrong try counts; a right one in between starts the count again.
    EXPECT_EQ(passcode_.Take(c.digits), c.expected) << "digits '" << c.digits << "'";
    passcode_.Return(c.digits);
    EXPECT_EQ(passcode_.Take(code), PasscodeCheck::kAccepted);
    passcode_.Return(code);
  }
}

TEST_F(PairingPasscodeTest, WrongTriesSpendThePasscode) {
  std::string code = Renewed();
  std::string wrong = code == "1111" ? "2222" : "1111";
  for (int i = 1; i < kMaxWrongPasscodeTries; ++i) {
    EXPECT_EQ(passcode_.Take(wrong), PasscodeCheck::kWrong);
  }
  EXPECT_EQ(passcode_.Current(), code);
  EXPECT_EQ(passcode_.Take(wrong), PasscodeCheck::kWrong);
  EXPECT_EQ(passcode_.Current(), "");
  EXPECT_EQ(passcode_.Take(code), PasscodeCheck::kNoPasscode);

  std::string renewed = Renewed();
  EXPECT_EQ(passcode_.Take(renewed), PasscodeCheck::kAccepted);
}

TEST_F(PairingPasscodeTest, RightPasscodeStartsTheCountAgain) {
  std::string code = Renewed();
  std::string wrong = code == "1111" ? "2222" : "1111";
  for (int round = 0; round < 3; ++round) {
    for (int i = 1; i < kMaxWrongPasscodeTries; ++i) passcode_.Take(wrong);
    EXPECT_EQ(passcode_.Take(code), PasscodeCheck::kAccepted) << "round " << round;
    passcode_.Return(code);
  }
}

TEST_F(PairingPasscodeTest, AcceptedPasscodeIsTakenUntilReturned) {
  const std::string code = Renewed();
  EXPECT_EQ(passcode_.Take("0" + code), PasscodeCheck::kAccepted);
  EXPECT_EQ(passcode_.Current(), "");
  EXPECT_EQ(passcode_.Take(code), PasscodeCheck::kNoPasscode) << "a second phone at the same time";

  passcode_.Return("1");  // not what was taken
  EXPECT_EQ(passcode_.Current(), "");
  passcode_.Return("0" + code);
  EXPECT_EQ(passcode_.Current(), code);
  EXPECT_EQ(passcode_.Take(code), PasscodeCheck::kAccepted);
}

TEST_F(PairingPasscodeTest, PasscodeMadeWhileOneWasTakenStays) {
  const std::string taken = Renewed();
  ASSERT_EQ(passcode_.Take(taken), PasscodeCheck::kAccepted);
  const std::string renewed = passcode_.Renew(7);
  ASSERT_NE(renewed, taken);
  passcode_.Return(taken);
  EXPECT_EQ(passcode_.Current(), renewed);

  // Also once the new one was taken in turn: the older passcode is over.
  ASSERT_EQ(passcode_.Take(renewed), PasscodeCheck::kAccepted);
  passcode_.Return(taken);
  EXPECT_EQ(passcode_.Current(), "");
}

TEST_F(PairingPasscodeTest, RenewStartsTheCountAgain) {
  Renewed();
  for (int i = 1; i < kMaxWrongPasscodeTries; ++i) passcode_.Take("0");
  std::string code = passcode_.Renew(7);
  passcode_.Take("0");
  EXPECT_EQ(passcode_.Current(), code);
}

}  // namespace
}  // namespace vo
