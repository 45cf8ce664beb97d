/*
 * Gives each language name a fixed index, the first slot that is free or already holds the same
 * text; a full table is fatal.
 */
#include "core/objects/languages.h"

#include <array>
#include <atomic>
#include <cstring>

#include "runtime/error.h"
#include "runtime/trace.h"

namespace wex {

constinit std::array<std::atomic<const char*>, WEX_MAX_LANGUAGES> _wex_LanguageTable = {"internal"};

}  // namespace wex

using namespace wex;

wex_LanguageIndex wex_RegisterLanguage(const char* name) {
  _wex_InitDebugging();
  for (wex_LanguageIndex index = 0; index < WEX_MAX_LANGUAGES; ++index) {
    const char* occupant = nullptr;
    // A failed exchange loads the slot's name into `occupant` for the comparison below. The
    // pointer itself is stored, so `name` must stay valid.
    if (_wex_LanguageTable[index].compare_exchange_strong(occupant, name)) {
      WEX_TRACE(kTraceServer, "wex_RegisterLanguage(%s) returns %u.\n", name, index);
      return index;
    }
    if (std::strcmp(occupant, name) == 0) return index;
  }
  Fatal("RegisterLanguage");
}
