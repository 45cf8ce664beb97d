// Files and directories that belong to the user who runs the process.
#pragma once

#include <cstdint>
#include <string_view>

namespace wex::platform {

uint32_t UserId();

bool IsReadable(const char* path);
bool IsWritable(const char* path);

// Makes a directory that only this user may enter, unless it exists. False when the path names anything but a
// directory of this user's, or one that the group or others may write in.
bool MakePrivateDirectory(const char* path);

// Puts a file that only this user may read and write in the place of `path`, all at once or not at all.
bool ReplaceFile(const char* path, std::string_view contents);

}  // namespace wex::platform
