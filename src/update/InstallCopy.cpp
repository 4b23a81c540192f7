/*
 * Copies an unpacked tree over a target folder so that a failure leaves the target as it was.
 * CopyTree walks the source in name order, creating folders and handing each file to CopyOne, and
 * every folder or file created and every target moved into the backup tree is recorded in a shared
 * Journal. On the first error the walk stops and RollBack uses that Journal to put backups back
 * and delete what was added.
 */
#include "update/InstallCopy.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "base/Log.h"

namespace kova {
namespace {

namespace fs = std::filesystem;

// Only execute bits are carried over from the file being replaced.
constexpr auto kExecBits = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;

// What the copy changed, in order, so RollBack can undo it.
struct Journal {
    std::vector<fs::path> createdDirs;
    std::vector<fs::path> createdFiles;
    std::vector<std::pair<fs::path, fs::path>> replaced;  // target, its backup
};

// An iteration error stops the listing and stays in ec; the entries read so far are still sorted
// and returned.
std::vector<fs::directory_entry> SortedEntries(const fs::path& folder, std::error_code& ec) {
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path().filename() < b.path().filename();
    });
    return entries;
}

// One file: copied beside its target first, then renamed over it, so the
// target is never half written and a running program file can be replaced.
void CopyOne(const fs::path& src, const fs::path& dst, const fs::path& backup, Journal& journal,
             std::error_code& ec) {
    // Staged in the target's own folder so the final rename stays on one file system; e.g. bin/app
    // is staged as bin/.app.update-new.
    const fs::path tmp = dst.parent_path() / ("." + dst.filename().string() + ".update-new");
    fs::copy_file(src, tmp, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        return;
    }
    // symlink_status sees a link itself, so a link at the target is backed up rather than
    // followed; the error is cleared because a missing target is the normal new-file case.
    const auto old = fs::symlink_status(dst, ec);
    ec.clear();
    if (fs::exists(old)) {
        if (fs::is_directory(old)) {
            fs::remove(tmp, ec);
            ec = std::make_error_code(std::errc::is_a_directory);
            return;
        }
        // A program replaced by a package made without Unix modes stays runnable.
        fs::permissions(tmp, old.permissions() & kExecBits, fs::perm_options::add, ec);
        // The backup mirrors the target's place below backupDir, so its parent folders may not
        // exist yet.
        fs::create_directories(backup.parent_path(), ec);
        fs::rename(dst, backup, ec);
        if (ec) {
            fs::remove(tmp, ec);
            ec = std::make_error_code(std::errc::io_error);
            return;
        }
        // Recorded only after the move worked, so RollBack never renames a backup that is not
        // there.
        journal.replaced.emplace_back(dst, backup);
    } else {
        journal.createdFiles.push_back(dst);
    }
    fs::rename(tmp, dst, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
    }
}

void CopyTree(const fs::path& from, const fs::path& to, const fs::path& backup, Journal& journal,
              std::error_code& ec) {
    const auto entries = SortedEntries(from, ec);
    for (const auto& entry : entries) {
        // The previous entry or a failed listing may have left ec set.
        if (ec) {
            return;
        }
        const fs::path name = entry.path().filename();
        if (entry.is_directory(ec)) {
            const fs::path dir = to / name;
            if (!fs::exists(dir)) {
                if (!fs::create_directory(dir, ec)) {
                    return;
                }
                journal.createdDirs.push_back(dir);
            } else if (!fs::is_directory(dir)) {
                ec = std::make_error_code(std::errc::not_a_directory);
                LOG(ERROR) << "CopyDirectory Error:" << ec.value() << " " << dir.string();
                return;
            }
            CopyTree(entry.path(), dir, backup / name, journal, ec);
        } else if (!ec) {
            CopyOne(entry.path(), to / name, backup / name, journal, ec);
            if (ec) {
                LOG(ERROR) << "CopyDirectory Error:" << ec.value() << " " << (to / name).string();
            }
        }
    }
}

// Replaced files go back newest first, then created files and folders are deleted; false only when
// a backup could not be renamed back, as removal errors are not counted.
bool RollBack(const Journal& journal) {
    bool restored = true;
    std::error_code ec;
    for (auto it = journal.replaced.rbegin(); it != journal.replaced.rend(); ++it) {
        fs::rename(it->second, it->first, ec);
        if (ec) {
            LOG(ERROR) << "CopyDirectory rollback failed for " << it->first.string() << ": "
                       << ec.message();
            restored = false;
        }
    }
    for (const auto& file : journal.createdFiles) {
        fs::remove(file, ec);
    }
    for (auto it = journal.createdDirs.rbegin(); it != journal.createdDirs.rend(); ++it) {
        fs::remove_all(*it, ec);
    }
    return restored;
}

}  // namespace

bool CopyDirectoryAtomically(const fs::path& from, const fs::path& to, const fs::path& backupDir) {
    std::error_code ec;
    if (!fs::is_directory(from, ec) || fs::is_empty(from, ec)) {
        LOG(ERROR) << "CopyDirectory Error: nothing to copy in " << from.string();
        return false;
    }
    // Emptied first so the folder holds only this copy's backups.
    DeleteDirectory(backupDir);
    fs::create_directories(to, ec);
    Journal journal;
    CopyTree(from, to, backupDir, journal, ec);
    if (!ec) {
        DeleteDirectory(backupDir);
        return true;
    }
    // Old files that could not be put back stay in the backup folder.
    if (RollBack(journal)) {
        DeleteDirectory(backupDir);
    }
    return false;
}

// Success needs both a clean remove_all and the folder no longer existing.
bool DeleteDirectory(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    return !ec && !fs::exists(folder, ec);
}

}  // namespace kova
