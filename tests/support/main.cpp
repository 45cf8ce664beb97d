// The entry point of the kernel's test programs. An internal failure ends the test instead of sleeping.
#include <gmock/gmock.h>
#include <wex/debug.h>
#include <wex/memory.h>

#include "support/errors.h"

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  wex_SetAssertionFailureAction(wex::test::kAssertionExit);
  wex_SetCheckFailureAction(wex::test::kCheckExit);
  wex_SetMemFailureAction(wex::test::kMemoryExit);
  return RUN_ALL_TESTS();
}
