#pragma once
// The folder runs' state: whether a folder run, an attachment removal or the exclude
// dialog is in progress. Held by the module state.
namespace trimly {

struct FolderRunState {
    bool blnBusy = false;
};

}  // namespace trimly
