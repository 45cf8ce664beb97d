// The settings are read once, so each case runs in a process of its own.
#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "wexsec/gss_support.h"

namespace wex::test {
namespace {

using testing::AllOf;
using testing::ContainsRegex;
using testing::ExitedWithCode;
using testing::HasSubstr;
using testing::Not;

class DebugOutput : public testing::Test {
 protected:
  DebugOutput() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // Exits without flushing, so only what the library has flushed is seen.
  static void WrapAndExit(const char* categories, std::string_view message, const char* file = nullptr) {
    setenv("GSSDEBUG", categories, 1);
    if (file) setenv("GSSDEBUGFILE", file, 1);
    const Input input(message);
    gss_buffer_desc output;
    gss_wrap(&minor_status, nullptr, 0, 0, &input, nullptr, &output);
    std::_Exit(0);
  }
};

TEST_F(DebugOutput, CategoriesAreChosenByExactName) {
  EXPECT_EXIT(
      WrapAndExit("INIT,packet,CALL", "x"), ExitedWithCode(0),
      AllOf(HasSubstr("bad debug option \"packet\": valid options are: PACKET INIT PROTO ERROR CALL ALL \n"),
            ContainsRegex("GSS \\(pid [0-9]+\\): Added security scheme <nil>\\.\n"),
            HasSubstr("gss_wrap() returning: 524288 (GSS_S_NO_CONTEXT (No context has been established))\n"),
            Not(HasSubstr("input buffer"))));
}

TEST_F(DebugOutput, PacketsAreDumpedInRowsUpToALimit) {
  const std::string rows =
      "     0:  30 31 32 33  34 35 36 37  38 39 61 62  63 64 65 66   0123456789abcdef\n"
      "    16:  20 7e 7f ff  " +
      std::string(40, ' ') + " ~..\n";
  EXPECT_EXIT(WrapAndExit("PACKET", "0123456789abcdef ~\x7F\xFF"), ExitedWithCode(0),
              HasSubstr("gss_wrap() input buffer:\n" + rows));
  EXPECT_EXIT(WrapAndExit("PACKET", std::string(5000, 'x')), ExitedWithCode(0),
              AllOf(HasSubstr("Request to dump packet of 5000 bytes, only 4096 bytes being dumped.\n"),
                    HasSubstr("  4080:  "), Not(HasSubstr("  4096:  "))));
}

TEST_F(DebugOutput, IsAppendedToTheNamedFileIfThatOpens) {
  const char* path = "wexsec_debug_test.log";
  std::ofstream(path) << "earlier\n";
  EXPECT_EXIT(WrapAndExit("CALL", "x", path), ExitedWithCode(0), Not(HasSubstr("gss_wrap")));
  std::ifstream file(path);
  EXPECT_THAT(std::string(std::istreambuf_iterator<char>(file), {}), ContainsRegex("^earlier\n.*gss_wrap"));
  std::remove(path);

  EXPECT_EXIT(
      WrapAndExit("CALL", "x", "/"), ExitedWithCode(0),
      AllOf(HasSubstr("could not open debug file /, using stderr...\n"), HasSubstr("gss_wrap() called\n")));
}

}  // namespace
}  // namespace wex::test
