// The folder compression run: each item's compressible attachments into one archive
// that replaces them, stationery pictures deleted, bytes counted per folder. A message
// is only ever replaced whole (the store writes the new file and renames it over the
// old one), and only after its archive was made, so a run that stops at any moment
// leaves every message either as it was or with all its attachments in the archive.
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "addin/compression/file_names.h"
#include "addin/compression/item_work_folder.h"
#include "addin/compression/zip_jobs.h"
#include "addin/core/error_log.h"
#include "addin/core/setting_names.h"
#include "addin/core/settings.h"
#include "addin/folders/folder_paths.h"
#include "addin/folders/frm_compress.h"
#include "addin/folders/run_log.h"
#include "addin/results/statistics.h"
#include "platform/base/format.h"
#include "platform/base/html_escape.h"
#include "platform/base/posix.h"
#include "platform/base/releaser.h"
#include "platform/base/resume.h"
#include "platform/base/safe_file_name.h"
#include "platform/base/text.h"
#include "platform/base/write_error.h"

namespace trimly {

using platform::HostError;
using platform::step;
namespace cdo = host::cdo;

namespace {

constexpr const char* kStationeryMarker = "BODY background=cid:";

// The standard classes in the order they decide; a longer class is a custom form.
constexpr std::array<const char*, 7> kStandardClasses = {
    "IPM.Note",     "IPM.Post", "IPM.Appointment", "IPM.Contact",
    "IPM.DistList", "IPM.Task", "IPM.Activity"};

bool class_passes(const std::string& message_class, bool custom_items) {
    for (const char* standard : kStandardClasses) {
        if (message_class.find(standard) == std::string::npos) continue;
        return message_class.size() <= std::strlen(standard) || custom_items;
    }
    return false;
}

// A picture the HTML body shows by its name: src="...name".
bool is_inline_picture(const std::string& html, const std::string& name) {
    if (html.empty() || name.empty()) return false;
    const std::string lower_html = platform::to_lower(html);
    const size_t at = lower_html.find(platform::to_lower(name) + "\"");
    if (at == std::string::npos) return false;
    const size_t src = html.rfind("src=", at);
    if (src == std::string::npos) return false;
    const size_t length = at + name.size() + 1 - src;
    return length >= 1 && length <= 254;
}

std::string content_id(cdo::Attachment& attachment) {
    return platform::step_or(
        [&] { return attachment.Fields()->Item(cdo::PR_ATTACH_CONTENT_ID)->Value().as_text(); },
        std::string());
}

// An item's own work folder, made when its first attachment is copied out and removed
// on the releaser's thread when the item is done: removing a folder of copies costs
// about as much as the rest of the run's own work on a small item. The run drains the
// releaser at the end of each folder, so no folder of it outlives the run.
class ReleasedWorkFolder {
  public:
    explicit ReleasedWorkFolder(platform::Releaser& releaser) : releaser_(releaser) {}
    ~ReleasedWorkFolder() {
        if (!work_) return;
        try {
            releaser_.post([work = std::move(work_)]() mutable { work.reset(); });
        } catch (const std::bad_alloc&) {
            // Removed here and now, as the member ends.
        }
    }
    ReleasedWorkFolder(const ReleasedWorkFolder&) = delete;
    ReleasedWorkFolder& operator=(const ReleasedWorkFolder&) = delete;

    explicit operator bool() const { return work_ != nullptr; }
    ItemWorkFolder* operator->() {
        if (!work_) work_ = std::make_shared<ItemWorkFolder>();
        return work_.get();
    }

  private:
    platform::Releaser& releaser_;
    std::shared_ptr<ItemWorkFolder> work_;
};

struct SavedAttachment {
    // Found again by identity: two attachments of one name are never mistaken.
    std::shared_ptr<cdo::Attachment> attachment;
    std::string path;
};

}  // namespace

bool IsSignedOrEncrypted(cdo::Message& message) {
    long flags = 0;
    step([&] { flags = message.Fields()->Item(cdo::PR_SECURITY_FLAGS)->Value().as_long(); });
    if (flags & (cdo::SECURITY_SIGNED | cdo::SECURITY_ENCRYPTED)) return true;
    std::string message_class;
    step([&] { message_class = message.Type(); });
    return message_class.starts_with("IPM.Note.SMIME");
}

void frmCompress::PrepareFolderRun() {
    FolderRunState& f = state_.folder_runs;
    state_.zip.blnFolderRun = true;
    step([&] { f.blnCustomItems = ReadUserSetting(setting::kCustomItems).as_bool(); });
    step([&] {
        f.strExcludeCompress = ReadUserSetting(setting::kExcludeCompress).as_text();
        if (f.strExcludeCompress.empty()) {
            f.strExcludeCompress = kDefaultExcludeList;
            WriteUserSetting(setting::kExcludeCompress, Variant(f.strExcludeCompress), REG_SZ);
        }
    });
    step([&] { f.intLevel = CompressionLevel(ReadUserSetting(setting::kLevel)); });
    f.strWorkPath = WorkFolderPath();
    // What runs killed before their end left in the work folder goes now.
    step([&] { RemoveItemFolderLeftovers(); });
}

void frmCompress::StartRunLog(bool scheduled) {
    step([&] {
        auto inbox = state_.objApp->GetNamespace("MAPI")->GetDefaultFolder(host::olFolderInbox);
        objLogItem = inbox->Items()->Add();
        objLogItem->set_Subject(kRunLogSubject +
                                platform::format_general_date(platform::now_local()));
    });
    strLogBody = RunLogHeader(scheduled);
}

void frmCompress::FinishRunLog() {
    if (!strStopped.empty()) strLogBody += "<p>" + platform::html_escape(strStopped) + "</p>";
    strLogBody += RunLogTotal(intAttachCountTotal, lngOrigBytesTotal, lngCompBytesTotal);
    strLogBody += RunLogEnd(lngSkippedSecureTotal);
    if (!objLogItem) return;
    step([&] { objLogItem->set_HTMLBody(strLogBody); });
    if (!state_.blnOutlookSecurity)
        step([&] { objLogItem->set_SentOnBehalfOfName("Tern Hill Trimly"); });
    if (auto e = step([&] { objLogItem->Save(); }))
        LogError("FinishRunLog the run's log message was not saved: " + e->description);
    // Saved once, where it belongs: a move and a delete of the saved copy could leave
    // two logs or none.
    step([&] {
        auto inbox = state_.objApp->GetNamespace("MAPI")->GetDefaultFolder(host::olFolderInbox);
        auto parent = objLogItem->Parent();
        if (!parent || parent->EntryID() != inbox->EntryID()) objLogItem = objLogItem->Move(inbox);
    });
}

void frmCompress::FinishRunStatistics() {
    // The bytes were added and saved folder by folder; what else the run counted
    // (stationery) is saved now.
    if (state_.folder_runs.blnOtherStore) return;
    step([&] { SaveResults(state_); });
}

void frmCompress::StopOnError(const HostError& error, long not_reached, const std::string& where) {
    const bool disk_full = error.number == platform::err::kDiskFull;
    // A store that can no longer be read or written (a server gone, a device failing)
    // would fail every message after this one alike.
    const bool store_lost = error.number == platform::err::kDeviceIO;
    if ((!disk_full && !store_lost) || !strStopped.empty()) return;
    // The folder's messages after the one that failed are left as they were too.
    const std::string counts =
        std::to_string(lngMessagesChanged) + " messages compressed, " +
        std::to_string(lngMessagesMet - lngMessagesChanged + std::max(0L, not_reached)) +
        " left as they were.";
    strStopped = disk_full
                     ? "Stopped: the disk is full. " + counts
                     : "Stopped at " + where + ": the mail store cannot be reached. " + counts;
    blnCancel = true;
    LogError("CompressAttachments " + strStopped + " " + error.description);
}

bool frmCompress::CompressAttachments(const std::shared_ptr<host::Folder>& objFolder) {
    FolderRunState& f = state_.folder_runs;
    ZipJobState& zip = state_.zip;
    bool error = false;
    auto guarded = [&](auto&& fn) {
        if (step(fn)) error = true;
    };
    // 1
    zip.lngOrigBytes = 0;
    zip.lngCompBytes = 0;
    f.lngAttachCount = 0;
    f.lngSkippedSecure = 0;
    // 2
    std::shared_ptr<cdo::Folder> folder;
    guarded(
        [&] { folder = state_.objSession->GetFolder(objFolder->EntryID(), objFolder->StoreID()); });
    if (!folder) return true;
    std::string container_class;
    step([&] {
        container_class = folder->Fields()->Item(cdo::PR_CONTAINER_CLASS)->Value().as_text();
    });
    if (container_class == "IPF.Contact" && state_.blnOutlookSecurity) return error;
    // 3: the collection lists the folder once and reads one message at a time, so a
    // message that loses its last attachment on the way shifts no other.
    std::shared_ptr<cdo::Messages> messages;
    long count = 0;
    guarded([&] {
        messages = folder->Messages();
        messages->Filter()->Fields()->Add(cdo::PR_HASATTACH, Variant(true));
        count = messages->Count();
    });
    if (!messages || count <= 0) return error;
    // 4
    std::string folder_name;
    step([&] { folder_name = objFolder->Name(); });
    auto& msg = (*this)["lblMsg"];
    auto& bar = (*this)["ProgressBar1"];
    msg.caption = "Compressing attachments in " + folder_name;
    DoEvents();
    bar.min = 0;
    bar.max = static_cast<int>(std::min<long>(count, INT32_MAX));
    bar.value = Variant(std::int32_t{0});
    // 5
    std::shared_ptr<cdo::Message> message;
    long met_here = 0;
    std::string subject;
    auto where = [&] { return "the message \"" + subject + "\" in the folder " + folder_name; };
    if (auto e = step([&] { message = messages->GetFirst(); })) {
        error = true;
        StopOnError(*e, count, "the first message in the folder " + folder_name);
    }
    while (message && !blnCancel) {
        // A message that gained attachments since the count adds nothing past the end.
        if (bar.value.as_long() < bar.max) bar.value = Variant(bar.value.as_long() + 1);
        refresh();
        DoEvents();
        ++lngMessagesMet;
        ++met_here;
        subject.clear();
        step([&] { subject = message->Subject(); });
        if (IsSignedOrEncrypted(*message)) {
            add_guarded(f.lngSkippedSecure, 1);
        } else {
            if (auto e = step([&] {
                    if (checked("chkHTML")) RemoveStationery(*message);
                })) {
                error = true;
                StopOnError(*e, count - met_here, where());
            }
            if (auto e = step([&] {
                    if (checked("chkCompress") && !blnCancel)
                        CompressItemAttachments(*message, f.blnCustomItems);
                })) {
                error = true;
                StopOnError(*e, count - met_here, where());
            }
        }
        item_of_ = nullptr;
        // One message in memory at a time, give or take the one whose part tree the
        // releaser's thread frees while this one reads on.
        try {
            zip.releaser.post([held = std::move(message), item = std::move(item_)]() mutable {
                item.reset();
                held.reset();
            });
        } catch (const std::bad_alloc&) {
            // Let go of here and now, as the lambda ends.
        }
        item_.reset();
        message.reset();
        if (auto e = step([&] { message = messages->GetNext(); })) {
            error = true;
            StopOnError(*e, count - met_here,
                        "the message after \"" + subject + "\" in the folder " + folder_name);
        }
    }
    // The item folders of this folder's messages are gone before its counts are saved.
    zip.releaser.drain();
    // 6
    if (checked("chkLog")) {
        std::string path;
        step([&] { path = FolderPath(objFolder); });
        strLogBody += RunLogRow(path, f.lngAttachCount, zip.lngOrigBytes, zip.lngCompBytes);
    }
    // 7
    add_guarded(lngOrigBytesTotal, zip.lngOrigBytes);
    add_guarded(lngCompBytesTotal, zip.lngCompBytes);
    if (auto sum = intAttachCountTotal + f.lngAttachCount; sum <= INT16_MAX && sum >= INT16_MIN)
        intAttachCountTotal = static_cast<std::int16_t>(sum);
    add_guarded(lngSkippedSecureTotal, f.lngSkippedSecure);
    // Saved after each folder: a run killed midway loses at most one folder's counts.
    if (!f.blnOtherStore) {
        add_guarded(state_.results.InOriginal, zip.lngOrigBytes);
        add_guarded(state_.results.InCompressed, zip.lngCompBytes);
        step([&] { SaveResults(state_); });
    }
    return error;
}

bool frmCompress::EnumerateFolders(const std::shared_ptr<host::Folder>& objParentFolder) {
    if (blnCancel) return false;
    bool error = false;
    std::shared_ptr<host::Folders> folders;
    long count = 0;
    if (step([&] {
            folders = objParentFolder->Folders();
            count = folders->Count();
        }))
        return true;
    // Cancel is seen before each subtree, siblings included.
    for (long i = 1; i <= count && !blnCancel; ++i) {
        std::shared_ptr<host::Folder> sub;
        if (step([&] { sub = folders->Item(i); }) || !sub) {
            error = true;
            continue;
        }
        if (CompressAttachments(sub)) error = true;
        if (EnumerateFolders(sub)) error = true;
    }
    return error;
}

std::shared_ptr<host::Item> frmCompress::outlook_item(cdo::Message& message) {
    // Looked up once per message: stationery and compression both want it.
    if (item_of_ != &message || !item_) {
        item_ = state_.objApp->GetNamespace("MAPI")->GetItemFromID(message.ID(), message.StoreID());
        item_of_ = &message;
    }
    return item_;
}

void frmCompress::RemoveStationery(cdo::Message& message) {
    auto item = outlook_item(message);
    if (!item || item->GetInspector()->EditorType() != host::olEditorHTML) return;
    const std::string html = item->HTMLBody();
    const size_t marker = html.find(kStationeryMarker);
    if (marker == std::string::npos) return;
    const size_t start = marker + std::strlen(kStationeryMarker);
    const size_t close = html.find('>', start);
    if (close == std::string::npos) return;
    std::string candidate = html.substr(start, close - start);
    if (size_t blank = candidate.find(' '); blank != std::string::npos)
        candidate = std::string(platform::trim(candidate.substr(0, blank)));
    if (candidate.empty()) return;
    DeleteStationery(message, candidate);
}

void frmCompress::DeleteStationery(cdo::Message& objItemCDO, const std::string& strFileName) {
    auto attachments = objItemCDO.Attachments();
    const long count = attachments->Count();
    for (long i = 1; i <= count; ++i) {
        auto attachment = attachments->Item(i);
        if (content_id(*attachment) != strFileName) continue;
        std::int32_t size = 0;
        step([&] { size = attachment->Fields()->Item(cdo::PR_ATTACH_SIZE)->Value().as_long(); });
        attachment->Delete();
        objItemCDO.Update();
        // Counted once the store holds the message without it.
        add_guarded(state_.results.InDeletedStationery, size);
        return;
    }
}

void frmCompress::CompressItemAttachments(cdo::Message& message, bool blnCustomItems) {
    FolderRunState& f = state_.folder_runs;
    ZipJobState& zip = state_.zip;
    // 1
    if (!class_passes(message.Type(), blnCustomItems)) return;
    // 2
    auto attachments = message.Attachments();
    const long n = attachments->Count();
    if (n == 0) return;
    // Made for the first attachment to zip: many items with attachments have none.
    ReleasedWorkFolder work(zip.releaser);
    std::vector<SavedAttachment> saved;
    std::string stem;
    std::string item_list;
    bool html_read = false;
    std::string html;
    // 3
    for (long i = 1; i <= n; ++i) {
        step([&] {
            auto attachment = attachments->Item(i);
            if (attachment->Type() != cdo::CdoFileData) return;
            const std::string file_name = attachment->Name();
            // Inline, embedded and excluded attachments all stay: the body, which takes
            // reading the item, is looked at last and only for a candidate.
            if (!content_id(*attachment).empty()) return;
            if (ExtensionListed(file_name, f.strExcludeCompress)) return;
            if (!html_read) {
                html_read = true;
                step([&] { html = outlook_item(message)->HTMLBody(); });
            }
            if (is_inline_picture(html, file_name)) return;
            if (!work->usable()) return;
            std::string path;
            try {
                path = work->reserve(file_name);
                attachment->WriteToFile(path);
                work->give_attached_mode(path);
            } catch (const HostError&) {
                if (!path.empty()) std::remove(path.c_str());
                return;  // stays on the item, not counted
            }
            // The archive is named after the safe name: the stored one is a stranger's.
            if (stem.empty()) stem = NameWithoutExtension(platform::safe_file_name(file_name));
            item_list += " \"" + path + "\"";
            saved.push_back({attachment, path});
        });
    }
    // 4
    if (saved.empty()) return;
    // 5: what the run counted comes back off when the item cannot be changed
    const std::int32_t attach_before = f.lngAttachCount;
    const std::int32_t orig_before = zip.lngOrigBytes, comp_before = zip.lngCompBytes;
    auto uncount = [&] {
        f.lngAttachCount = attach_before;
        zip.lngOrigBytes = orig_before;
        zip.lngCompBytes = comp_before;
    };
    if (zip.blnFolderRun) add_guarded(f.lngAttachCount, static_cast<std::int32_t>(n));
    // 6
    const std::string archive =
        work->subfolder("archive") + platform::safe_file_name(stem + ".zip");
    if (ZipFiles(zip, archive, item_list.substr(1), f.intLevel) != 0) {
        uncount();
        // The archive could not be made: on a full work folder that is the end of the run.
        if (platform::posix::disk_full(work->path()))
            throw HostError(platform::err::kDiskFull,
                            "the work folder's disk is full: " + work->path());
        return;
    }
    // 7: the originals leave only with their archive, in one stored replacement
    try {
        for (auto& s : saved) s.attachment->Delete();
        attachments->Add(stem + ".zip", cdo::CdoFileData, archive);
        message.Update();
    } catch (const HostError&) {
        uncount();
        throw;
    }
    ++lngMessagesChanged;
    // 8: the work folder goes with `work`, on the releaser's thread
}

}  // namespace trimly
