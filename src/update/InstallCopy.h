#pragma once
// Copying the unpacked package over the program folder, all or nothing: every
// file it replaces is moved aside first and put back when a later file fails.
#include <filesystem>

namespace kova {

// Copies the tree below from into to (files overwrite, folders merge), in
// name order. On failure logs "CopyDirectory Error:", restores every replaced
// file, removes what it added and returns false. backupDir (inside to's file
// system) holds the replaced files meanwhile and is removed at the end.
bool CopyDirectoryAtomically(const std::filesystem::path& from, const std::filesystem::path& to,
                             const std::filesystem::path& backupDir);

// Deletes folder with everything in it (read-only entries too); true when it
// is gone.
bool DeleteDirectory(const std::filesystem::path& folder);

}  // namespace kova
