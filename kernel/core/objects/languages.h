// The table of languages. It only grows, and is read without a lock.
#pragma once

#include <wex/server.h>

#include <array>
#include <atomic>

namespace wex {

// A slot is claimed without a mutex, so that a language may be registered under any lock or before there are
// any.
extern constinit std::array<std::atomic<const char*>, WEX_MAX_LANGUAGES> _wex_LanguageTable;

// Null for an index that no language has. Inline, since the kernel asks on every call that a stub serves.
inline const char* LanguageName(wex_LanguageIndex language) {
  return language < WEX_MAX_LANGUAGES ? _wex_LanguageTable[language].load() : nullptr;
}

inline bool IsLanguage(wex_LanguageIndex language) { return LanguageName(language) != nullptr; }

}  // namespace wex
