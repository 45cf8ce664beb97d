// From the backing file to the contexts, and back. Whatever goes wrong is said on standard error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "names/backing_file.h"
#include "names/contexts.h"

namespace wex::names {

// The server id in the first line of the text of the file at the path.
std::optional<std::string> NamingImpl_ReadServerID(const std::string& path, std::string_view text);

// Rebuilds the contexts from the file's text. Calls no bound object. A binding whose handle stands for
// nothing is dropped, and the file rewritten without it; after any other fault the file is left as it is.
bool NamingImpl_LoadBackingFile(BackingFile& file, std::string_view text, LocalContextRegistry& contexts);

// A failure ends the process, since the contexts then hold a change that the file does not.
void NamingImpl_WriteBackingFile(BackingFile& file, const LocalContextRegistry& contexts);

}  // namespace wex::names
