// A Lisp program in SBCL, on its own locks, alarms, waits and threads, as this process's server and client.
#include <gtest/gtest.h>

#include "support/child.h"
#include "support/interface.h"

namespace wex::test {
namespace {

// Drives a Lisp process by sending it one form at a time and reading one line in reply.
// ExpectLispServes has Lisp export an object and calls it from here, and ExpectLispCalls exports
// an object here and has Lisp call it. Both use the one method `Pass`, which takes and returns a
// number and a pickle. The remaining tests have Lisp wait in vain for a time and close a port that
// a thread is waiting on.
Values NumberAndPickle(int64_t number, const std::string& text) {
  return {{TypeOf(wex_TypeID_wex_longinteger), static_cast<uint64_t>(number)},
          {.type = TypeOf(wex_TypeID_wex_pickle), .members = {Text(text)}}};
}

class Sbcl : public testing::Test {
 protected:
  void SetUp() override {
    StartRuntime(Threading::kThreaded);
    const std::vector<const wex_Type*> both = {TypeOf(wex_TypeID_wex_longinteger),
                                               TypeOf(wex_TypeID_wex_pickle)};
    relay_ = Define({.name = "Test.Relay", .id = "IDL:Test/Relay:1.0", .methods = {{"Pass", both, both}}});
  }

  std::string Evaluate(const std::string& form) {
    // Each form must be answered by exactly one line, or later answers would be matched with the
    // wrong forms.
    lisp_.Say(form);
    return lisp_.Hear();
  }

  void ExpectLispServes(const std::string& layers) {
    const Ref served = Ref::Of(Evaluate("(serve " + layers + ")"), relay_);
    // The Lisp side negates the number and puts the text in capitals, so 2 and "hello" give -2 and
    // "HELLO". The second number, -4294967301, does not fit in 32 bits. INT64_MAX is the largest
    // that can be used, and its negation still fits.
    for (const int64_t number : {int64_t{2}, -(int64_t{1} << 32) - 5, INT64_MAX}) {
      const Outcome outcome = Call(served, "Pass", NumberAndPickle(number, "hello"));
      ASSERT_TRUE(outcome.returned()) << outcome;
      EXPECT_EQ(outcome.results, NumberAndPickle(-number, "HELLO"));
    }
  }

  void ExpectLispCalls() {
    Server server("server");
    server.Listen();
    const Ref echo = server.Export(relay_, "echo");
    // The number is one above the smallest 64-bit integer. Here it comes back unchanged, unlike
    // from the object that Lisp serves.
    EXPECT_EQ(Evaluate("(pass \"" + echo.Handle() + "\" -9223372036854775807 \"and back\")"),
              "(-9223372036854775807 and back)");
  }

  // As a member with an initializer, the Lisp process starts before SetUp starts this process's
  // runtime.
  Child lisp_{std::vector<std::string>{SBCL, "--script", LISP_PEER, KERNEL_LIBRARY, GLUE_LIBRARY}};
  wex_Class* relay_ = nullptr;
};

TEST_F(Sbcl, ServesAndMakesCallsWithPickles) {
  ExpectLispServes(R"("sunrpcrm" "tcp_127.0.0.1_0")");
  ExpectLispCalls();
}

TEST_F(Sbcl, RunsTheMultiplexerOnThreadsOfItsOwn) { ExpectLispServes(R"("w3mux" "tcp_127.0.0.1_0")"); }

TEST_F(Sbcl, EndsATimedWaitWithAnAlarmOfItsOwn) { EXPECT_EQ(Evaluate("(wait-in-vain 50)"), "timed out"); }

TEST_F(Sbcl, ClosesAPortUnderAWaitingThreadAndGoesOnReading) {
  // Serving comes first, since it creates the port and the listener that the next form needs.
  Evaluate(R"((serve "sunrpcrm" "tcp_127.0.0.1_0"))");
  ASSERT_EQ(Evaluate("(close-port-under-its-listener)"), "closed");
  // A complete call after the close shows that Lisp can still read from other connections.
  ExpectLispCalls();
}

}  // namespace
}  // namespace wex::test
