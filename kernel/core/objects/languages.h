// The table of languages. It only grows, and is read without a lock.
#pragma once

#include <wex/server.h>

namespace wex {

// Null for an index that no language has.
const char* LanguageName(wex_LanguageIndex language);

inline bool IsLanguage(wex_LanguageIndex language) { return LanguageName(language) != nullptr; }

}  // namespace wex
