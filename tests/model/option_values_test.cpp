// The texts of the least size and the depth, as the command line and the
// options dialog both read them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/option_values.h"

namespace vorlex::test {
namespace {

constexpr std::int64_t kK = 1024;
constexpr std::int64_t kM = kK * kK;
constexpr std::int64_t kG = kM * kK;

struct SizeCase {
  std::string text;
  SizeFault fault;
  std::int64_t bytes;  // when taken
};

TEST(OptionValues, SizeTexts) {
  const std::vector<SizeCase> cases = {
      {"0", SizeFault::kNone, 0},
      {"1500", SizeFault::kNone, 1500},
      {"500K", SizeFault::kNone, 500 * kK},
      {"500k", SizeFault::kNone, 500 * kK},
      {"1m", SizeFault::kNone, kM},
      {"2G", SizeFault::kNone, 2 * kG},
      {"0G", SizeFault::kNone, 0},
      // Leading zeros, however many, are only zeros.
      {"007", SizeFault::kNone, 7},
      {"00000000000000000000001K", SizeFault::kNone, kK},
      // The largest of each unit, and one more.
      {"9223372036854775807", SizeFault::kNone, INT64_MAX},
      {"9223372036854775808", SizeFault::kTooLarge, 0},
      {"8589934591G", SizeFault::kNone, 8589934591 * kG},
      {"8589934592G", SizeFault::kTooLarge, 0},
      {"9007199254740991K", SizeFault::kNone, 9007199254740991 * kK},
      {"9007199254740992K", SizeFault::kTooLarge, 0},
      {"99999999999999999999999", SizeFault::kTooLarge, 0},
      {"", SizeFault::kEmpty, 0},
      {"K", SizeFault::kNotASize, 0},
      {"-1", SizeFault::kNotASize, 0},
      {"+1", SizeFault::kNotASize, 0},
      {"-0", SizeFault::kNotASize, 0},
      {"1.5M", SizeFault::kNotASize, 0},
      {"3T", SizeFault::kNotASize, 0},
      {"1KB", SizeFault::kNotASize, 0},
      {"1KK", SizeFault::kNotASize, 0},
      {"0x10", SizeFault::kNotASize, 0},
      {"1e3", SizeFault::kNotASize, 0},
      // No space anywhere: the command line never had one, and the dialog
      // takes what the command line takes.
      {" 1", SizeFault::kNotASize, 0},
      {"1 ", SizeFault::kNotASize, 0},
      {"1 K", SizeFault::kNotASize, 0},
      {" ", SizeFault::kNotASize, 0},
      // Digits of other scripts are no digits here.
      {"１", SizeFault::kNotASize, 0},
      {std::string("1\0", 2), SizeFault::kNotASize, 0},
  };
  for (const SizeCase& c : cases) {
    const ParsedSize parsed = ParseSize(c.text);
    EXPECT_EQ(parsed.fault, c.fault) << '"' << c.text << '"';
    EXPECT_EQ(parsed.ok(), c.fault == SizeFault::kNone) << c.text;
    if (parsed.ok()) {
      EXPECT_EQ(parsed.bytes, c.bytes) << c.text;
    }
  }
}

// The dialog shows a size in its shortest form, which reads back as the
// same size.
TEST(OptionValues, SizeTextReadsBack) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "0"},           {1, "1"},       {1500, "1500"},      {kK, "1K"},
      {1025, "1025"},     {500 * kK, "500K"}, {1024 * kK, "1M"}, {3 * kM + kK, "3073K"},
      {2 * kG, "2G"},     {INT64_MAX, "9223372036854775807"},    {8589934591 * kG, "8589934591G"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(SizeText(bytes), text);
    const ParsedSize back = ParseSize(text);
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_EQ(back.bytes, bytes) << text;
  }
}

TEST(OptionValues, DepthTexts) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"0", 0},       {"9", 9},       {"4096", kDeepestDepth}, {"0004", 4},
      {"4097", {}},   {"-1", {}},     {"+2", {}},              {"", {}},
      {" 3", {}},     {"3 ", {}},     {"abc", {}},             {"2.0", {}},
      {"99999999999", {}},
  };
  for (const auto& [text, depth] : cases) EXPECT_EQ(ParseDepth(text), depth) << '"' << text << '"';
  EXPECT_TRUE(IsDepth(kShallowestDepth) && IsDepth(kDeepestDepth));
  EXPECT_FALSE(IsDepth(kShallowestDepth - 1) || IsDepth(kDeepestDepth + 1));
}

}  // namespace
}  // namespace vorlex::test
