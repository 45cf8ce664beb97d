// From the backing file to the contexts, and back. Whatever goes wrong is said on standard error.
#pragma once

#include <optional>
#include <string>

#include "names/backing_file.h"
#include "names/contexts.h"

namespace wex::names {

// The server id in a file's first line.
std::optional<std::string> NamingImpl_ReadServerID(const std::string& path);

// Calls no bound object. A binding whose handle stands for nothing is dropped, and the file rewritten without
// it; after any other fault the file is left as it is.
bool NamingImpl_LoadBackingFile(BackingFile& file, LocalContextRegistry& contexts);

// A failure ends the process, since the contexts then hold a change that the file does not.
void NamingImpl_WriteBackingFile(BackingFile& file, const LocalContextRegistry& contexts);

}  // namespace wex::names
