// What every protocol and transport must do for the echo interface.
#pragma once

#include <gtest/gtest.h>

#include "support/echo.h"

namespace wex::test {

// `EXPECT_TRUE(Returned(Call(...), {Cardinal(3)}))`
testing::AssertionResult Returned(const Outcome& outcome, const Values& results = {});

// Sends each sample, except those named, to an echo object and expects it back.
void ExpectEchoesSamples(const Ref& echo, const std::vector<std::string>& except = {},
                         const CallOptions& options = {});

// Both user exceptions, a protocol exception, an asynchronous call, references, and a ping.
void ExpectCarriesCalls(const Ref& echo, const CallOptions& options = {});

// For a suite over both kinds of runtime:
//   INSTANTIATE_TEST_SUITE_P(, Suite, BothThreadings(), testing::PrintToStringParamName());
inline auto BothThreadings() { return testing::Values(Threading::kSingle, Threading::kThreaded); }
void PrintTo(Threading threading, std::ostream* out);

}  // namespace wex::test
