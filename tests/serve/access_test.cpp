// The access token (random, compared exactly, masked in logs) and the limit on wrong guesses.
#include <gtest/gtest.h>

#include <set>

#include "serve/access_token.h"
#include "serve/guess_limiter.h"

namespace trelvix::serve {
namespace {

// Fifty calls must give fifty distinct, token-shaped values.
TEST(AccessToken, IsNewRandomHexEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string token = NewAccessToken();
    EXPECT_TRUE(IsTokenShaped(token)) << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 50u);
}

// Comparison is exact: a change in the first or last character, a shorter or longer text, upper
// case or an empty text is unequal.
TEST(AccessToken, OnlyTheSameTextIsEqual) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(TokensEqual(token, token));
  const char* wrong[] = {"0123456789abcdef0123456789abcdee", "1123456789abcdef0123456789abcdef",
                         "0123456789abcdef0123456789abcde",  "0123456789abcdef0123456789abcdef0",
                         "0123456789ABCDEF0123456789ABCDEF", ""};
  for (const char* w : wrong) EXPECT_FALSE(TokensEqual(token, w)) << w;
}

// Only a token-shaped first path segment is masked; the rest of the path is kept.
TEST(AccessToken, FormAndMasking) {
  EXPECT_TRUE(IsTokenShaped("ffffffffffffffffffffffffffffffff"));
  EXPECT_FALSE(IsTokenShaped("fffffffffffffffffffffffffffffffg"));
  EXPECT_FALSE(IsTokenShaped("favicon.ico"));
  EXPECT_EQ(MaskTokenInPath("/0123456789abcdef0123456789abcdef/play/3"), "/[token]/play/3");
  EXPECT_EQ(MaskTokenInPath("/0123456789abcdef0123456789abcdef"), "/[token]");
  EXPECT_EQ(MaskTokenInPath("/"), "/");
}

// The limit is 3 wrong guesses and the block lasts 60 s, per address. The third guess blocks, and
// the block still holds at 59 s but is over at 61 s. A single guess at 62 s does not block again,
// because the count restarts after a block.
TEST(GuessLimiter, BlocksAnAddressAtTheLimitForTheBlockTime) {
  using namespace std::chrono_literals;
  TGuessLimiter limiter(3, 60s);
  const auto t0 = TGuessLimiter::Clock::now();
  for (int i = 0; i < 2; ++i) limiter.WrongGuess("10.0.0.7", t0);
  EXPECT_FALSE(limiter.Blocked("10.0.0.7", t0)) << "below the limit";
  limiter.WrongGuess("10.0.0.7", t0);
  EXPECT_TRUE(limiter.Blocked("10.0.0.7", t0));
  EXPECT_TRUE(limiter.Blocked("10.0.0.7", t0 + 59s));
  EXPECT_FALSE(limiter.Blocked("10.0.0.8", t0)) << "other addresses are not affected";
  EXPECT_FALSE(limiter.Blocked("10.0.0.7", t0 + 61s)) << "the block ends";
  limiter.WrongGuess("10.0.0.7", t0 + 62s);
  EXPECT_FALSE(limiter.Blocked("10.0.0.7", t0 + 62s)) << "counting starts again after a block";
}

}  // namespace
}  // namespace trelvix::serve
