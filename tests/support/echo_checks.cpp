#include "support/echo_checks.h"

#include <algorithm>

namespace wex::test {
namespace {

void ExpectExceptions(const Ref& echo, const CallOptions& options) {
  EXPECT_TRUE(Returned(Call(echo, "Raise", {Integer(0)}, options)));

  const Outcome plain = Call(echo, "Raise", {Integer(1)}, options);
  EXPECT_TRUE(plain.pe == wex_PE_Success && plain.exception == 1 && plain.results.empty()) << plain;

  const Outcome valued = Call(echo, "Raise", {Integer(2)}, options);
  EXPECT_TRUE(valued.pe == wex_PE_Success && valued.exception == 2) << valued;
  EXPECT_EQ(valued.results, Values{Text("the reason")});

  const Outcome refused = Call(echo, "Raise", {Integer(-int32_t{wex_PE_Unknown})}, options);
  EXPECT_EQ(refused.pe, wex_PE_Unknown) << refused;
}

}  // namespace

testing::AssertionResult Returned(const Outcome& outcome, const Values& results) {
  if (outcome.returned() && outcome.results == results) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "got " << outcome << "; expected " << testing::PrintToString(results);
}

void ExpectEchoesSamples(const Ref& echo, const std::vector<std::string>& except,
                         const CallOptions& options) {
  for (const auto& [name, value] : Samples()) {
    if (std::find(except.begin(), except.end(), name) != except.end()) continue;
    EXPECT_TRUE(Returned(Echo(echo, value, options), {value})) << name;
  }
}

void ExpectCarriesCalls(const Ref& echo, const CallOptions& options) {
  EXPECT_TRUE(Returned(Call(echo, "Nothing", {}, options)));
  ExpectExceptions(echo, options);

  EXPECT_TRUE(Returned(Call(echo, "Note", {Cardinal(7)}, options)));
  EXPECT_TRUE(Returned(Call(echo, "Notes", {}, options), {Text("7 ")}));

  for (const Value& object : {AsValue(echo), AsValue({})}) {
    EXPECT_TRUE(Returned(Call(echo, "Pass", {object}, options), {object}));
  }

  wex_Connection* opened = nullptr;
  EXPECT_TRUE(wex_PingObject(echo.get(), &opened));
  Watch(opened);
}

void PrintTo(Threading threading, std::ostream* out) {
  *out << (threading == Threading::kSingle ? "single" : "threaded");
}

}  // namespace wex::test
