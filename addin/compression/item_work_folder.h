#pragma once
// A private folder in the work folder for the copies and archives of one item. It is
// removed with everything in it however the item's compression ends, so no copy of an
// attachment outlives the call. A process killed meanwhile cannot remove it: the folder
// is locked while its process lives, so a later run can tell such leftovers from the
// folders of processes still at work (RemoveItemFolderLeftovers).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/posix.h"

namespace trimly {

class ItemWorkFolder {
  public:
    ItemWorkFolder();
    ~ItemWorkFolder();
    ItemWorkFolder(const ItemWorkFolder&) = delete;
    ItemWorkFolder& operator=(const ItemWorkFolder&) = delete;

    // Empty when no folder could be made; otherwise ends with '/'.
    const std::string& path() const { return path_; }
    bool usable() const { return !path_.empty(); }

    // A new empty file for an attachment named `name`: the name made safe and, when a
    // file of that name is there already, numbered. Its full path; HostError on failure.
    // It is held open, fresh (platform/base/fresh_files.h), until give_attached_mode or
    // the folder's end: a save to it writes straight into it.
    std::string reserve(std::string_view name) const;
    // The same path, without making the file: for a writer that makes it itself. Only
    // this item writes in its folder, so the name stays free.
    std::string free_path(std::string_view name) const;
    // A name for `name` (as free_path gives it) that reads the file open as `fd` in this
    // process: a link, valid while `fd` stays open. Nothing is written through it. The
    // link's path; empty when none could be made (then copy the content instead).
    std::string link_to_open_file(std::string_view name, int fd) const;
    // Gives a copy made in this folder the mode a file a person attaches has (0644): an
    // archive entry takes the mode of its file, and a recipient should not get files
    // only they can read. The copy stays out of others' reach in this private folder
    // all the same. A link is never followed.
    void give_attached_mode(const std::string& copy) const;
    // A sub-folder for a copy that must keep its own name beside the others.
    std::string subfolder(std::string_view name) const;

  private:
    std::string path_;
    // The work folder it is in, held open: the folder is removed relative to it.
    std::shared_ptr<const platform::posix::Fd> work_;
    std::string name_;                        // in the work folder
    int lock_fd_ = -1;                        // the folder, open and locked until it is gone
    mutable std::vector<std::string> fresh_;  // files reserved and held fresh
};

// The work folder, TempFolderPath() + "Ziptemp/", made private when missing; empty
// when there is no safe place for it.
std::string WorkFolderPath();

// Removes from the work folder the item folders that processes killed before their end
// left there: only folders of ours (an item folder's name, owned by this user, not a
// link) that no live process holds, and nothing inside them is followed through a
// link. The number of folders removed.
int RemoveItemFolderLeftovers();

}  // namespace trimly
