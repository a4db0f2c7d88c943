// Giving a recognised file its extension without ever replacing another file.
#pragma once

#include <string>
#include <string_view>

namespace mendora::quillet {

// The part of name after its last "." replaced by extension; a name without "." (a leading
// "." does not start an extension) gets "." and the extension appended.
std::string RenamedFileName(std::string_view name, std::string_view extension);

// Renames name to newName inside the open folder dirFd, never replacing an existing entry.
// Returns 0, or an errno value: EEXIST when newName is taken.
int RenameNoReplace(int dirFd, const std::string& name, const std::string& newName);

}  // namespace mendora::quillet
