// TrimlyItem: Level 1 removal, then the attachments of an outgoing item replaced by
// archives. The item never ends with fewer attachments than it came with unless an
// archive holding them took their place in the same step.
#include "addin/compression/send_compression.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "addin/compression/file_names.h"
#include "addin/compression/item_work_folder.h"
#include "addin/compression/level1_security.h"
#include "addin/compression/self_extractor.h"
#include "addin/compression/zip_jobs.h"
#include "addin/core/error_line.h"
#include "addin/core/error_log.h"
#include "addin/core/setting_names.h"
#include "addin/core/settings.h"
#include "platform/base/releaser.h"
#include "platform/base/resume.h"
#include "platform/base/safe_file_name.h"
#include "platform/base/text.h"
#include "platform/system/system.h"

namespace trimly {

using platform::HostError;
using platform::step;

namespace {

constexpr const char* kCrLf = "\r\n";

struct AttachmentRow {
    // The attachment itself: it is found again by identity, never by name, so two
    // attachments of the same name cannot be mistaken for each other.
    std::shared_ptr<host::Attachment> attachment;
    std::string saved_file;  // empty unless it is zipped
    std::string archive_path;
    std::string base_name;
    std::string file_name;
    int type = 0;
    bool archive_attached = false;
    std::int32_t original_bytes = 0;
    std::int32_t compressed_bytes = 0;  // what its archive grew by (separate mode)
};

// The low 32 bits of a file's length, as sizes are counted; 0 when it cannot be read.
std::int32_t file_size(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(st.st_size & 0xFFFFFFFF));
}

void remove_file(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

std::string in_quotes(const std::string& path) {
    return "\"" + path + "\"";
}

void log_failure(const std::string& what, const HostError& e) {
    LogError(ErrorLine("TrimlyItem " + what, e), kEventError);
}

// Saves an attachment's content under a new name in the item's work folder. A copy
// that could not be written whole is removed, so only whole files are ever zipped.
std::optional<std::string> save_copy(const ItemWorkFolder& work, host::Attachment& attachment,
                                     const std::string& file_name) {
    std::string path;
    try {
        // One new file per copy: making files is what costs on a busy file system.
        path = work.free_path(file_name);
        attachment.SaveAsFile(path);
        work.give_attached_mode(path);
        return path;
    } catch (const HostError& e) {
        remove_file(path);
        log_failure("SaveAsFile " + in_quotes(file_name), e);
        return std::nullopt;
    }
}

// What the item's first steps learned about it.
struct ItemFacts {
    bool word_editor = false;
    bool is_html = false;
    bool self_ex_choice = false;
    std::string subject;
    // The options dialog's marker and the billing text it stood for, when the item
    // carried it.
    std::string marker;
    std::string saved_billing;
};

ItemFacts read_editor(host::Item& item) {
    ItemFacts facts;
    int editor = 0;
    step([&] { editor = item.GetInspector()->EditorType(); });
    if (editor == host::olEditorWord) {
        facts.word_editor = true;
        facts.is_html = true;
        step([&] { facts.is_html = !item.HTMLBody().empty(); });
    } else if (editor == host::olEditorHTML) {
        facts.is_html = true;
    }
    step([&] { facts.subject = item.Subject(); });
    return facts;
}

// The options dialog's choices apply to the item that carries its marker, and only
// to that item: they are handed to its job, and any other item leaves them where they
// are for the item they were chosen for.
void take_item_options(ModuleState& state, host::Item& item, ItemFacts& facts,
                       ArchiveChoices& choices) {
    ItemOptions& opt = state.zip.item_options;
    std::string billing;
    bool marked = false;
    step([&] {
        billing = item.BillingInformation();
        marked = !opt.strItemMarker.empty() && billing == opt.strItemMarker;
    });
    if (!marked) return;
    step([&] { item.set_BillingInformation(opt.strSavedBilling); });
    facts.marker = opt.strItemMarker;
    facts.saved_billing = opt.strSavedBilling;
    facts.self_ex_choice = opt.blnItemSelfEx;
    opt.blnItemSelfEx = false;
    opt.hand_over(choices);
    opt.strItemMarker.clear();
    step([&] {
        if (state.upward.unload_options_form) state.upward.unload_options_form(state);
    });
}

// Steps 7 and 8: Level 1 attachments leave the item, and the person is told.
void remove_level1(ModuleState& state, host::Item& item, const ItemFacts& facts,
                   const std::string& block) {
    std::string notice =
        facts.subject.empty()
            ? std::string("Potentially harmful Level 1 Attachments deleted") + kCrLf
            : "Potentially harmful Level 1 Attachments deleted from " + facts.subject + kCrLf;
    notice += std::string("File Name(s):") + kCrLf;
    bool removed = false;
    std::shared_ptr<host::Attachments> attachments;
    long count = 0;
    step([&] {
        attachments = item.Attachments();
        count = attachments->Count();
    });
    for (long i = count; i >= 1; --i) {
        step([&] {
            auto a = attachments->Item(i);
            int type = a->Type();
            std::string name;
            if (type == host::olByValue) {
                name = a->FileName();
                if (!ExtensionListed(name, block)) return;
            } else if (type == host::olByReference || type == host::olOLE) {
                name = a->DisplayName();
            } else {
                return;
            }
            a->Delete();
            notice += name + kCrLf;
            removed = true;
        });
    }
    if (!removed) return;
    LogError(notice, kEventInformation);
    if (!state.blnNoMessage)
        step([&] { ShowSecurityNotice(state, notice, facts.subject, facts.word_editor); });
}

// Steps 9 to 12. True when the item's class and the switches let it be compressed.
bool passes_gate(ModuleState& state, host::Item& item) {
    long cls = 0;
    std::string message_class;
    if (step([&] { cls = item.Class(); })) return false;
    const ItemClassGateRow* row = nullptr;
    for (const auto& r : kItemClassGate)
        if (r.item_class == cls) {
            row = &r;
            break;
        }
    if (!row) return false;
    step([&] { message_class = item.MessageClass(); });
    std::int32_t custom = 0, enabled = 0, on = 0;
    step([&] { custom = ReadUserSetting(setting::kCustomItems).as_long(); });
    if (custom == 0 && message_class != row->message_class) return false;
    step([&] { enabled = ReadUserSetting(row->setting).as_long(); });
    if (enabled == 0) return false;
    step([&] { on = ReadUserSetting(setting::kOnOffState).as_long(); });
    if (on != 0) return true;
    bool reset = false;
    step([&] { reset = ReadUserSetting(setting::kAlwaysReset).as_bool(); });
    if (reset) {
        WriteUserSetting(setting::kOnOffState, Variant(std::int32_t{1}), REG_DWORD);
        std::shared_ptr<host::Inspectors> inspectors;
        long n = 0;
        step([&] {
            inspectors = state.objApp->Inspectors();
            n = inspectors->Count();
        });
        for (long i = 1; i <= n; ++i)
            step([&] {
                if (state.upward.setup_inspector_bar)
                    state.upward.setup_inspector_bar(state, inspectors->Item(i),
                                                     inspectors->Item(i)->CurrentItem());
            });
    }
    return false;
}

// What an item's job holds until it ends: its own folder in the work folder and the
// host's files that links there name. Let go of on the releaser's thread (the last
// close of a large file and the removal of a folder take time), so the send goes on.
class JobHoldings {
  public:
    explicit JobHoldings(platform::Releaser& releaser)
        : releaser_(releaser), work_(std::make_shared<ItemWorkFolder>()) {}
    ~JobHoldings() {
        try {
            auto contents =
                std::make_shared<std::vector<platform::posix::Fd>>(std::move(linked_contents));
            releaser_.post([work = std::move(work_), contents]() mutable {
                contents.reset();  // the files first, then the folder with their links
                work.reset();
            });
        } catch (const std::bad_alloc&) {
            // Let go of here and now, as the members end.
        }
    }
    JobHoldings(const JobHoldings&) = delete;
    JobHoldings& operator=(const JobHoldings&) = delete;

    const ItemWorkFolder& work() const { return *work_; }
    // Open until the job ends.
    std::vector<platform::posix::Fd> linked_contents;

  private:
    platform::Releaser& releaser_;
    std::shared_ptr<ItemWorkFolder> work_;
};

struct Job {
    Job(ModuleState& st, host::Item& i, ItemFacts f, const ArchiveChoices& c, JobHoldings& h)
        : state(st),
          item(i),
          facts(std::move(f)),
          choices(c),
          work(h.work()),
          linked_contents(h.linked_contents) {}
    ModuleState& state;
    host::Item& item;
    ItemFacts facts;
    // This item's password and comment, on every archive made for it.
    const ArchiveChoices& choices;
    const ItemWorkFolder& work;
    std::shared_ptr<host::Attachments> attachments;
    std::vector<AttachmentRow> rows;
    bool combined = true;
    bool self_ex = false;
    std::int32_t overhead = 0;
    std::string exclude;
    std::string block;
    // Archives are made apart from the copies, so no copy can stand in an archive's place.
    std::string archive_folder;
    std::int16_t level = 5;
    // Combined mode.
    std::string combined_base;
    std::string combined_archive;
    std::string display_base;
    std::string combined_list;
    bool save_failed = false;
    // Why an archive the item was to carry was not made: the first reason.
    std::string failure;
    void failed(const std::string& why) {
        if (failure.empty()) failure = why;
    }
    // The host's own files that links in the work folder name.
    std::vector<platform::posix::Fd>& linked_contents;
};

// The attachment's content under its name in the item's folder, for zipping: a link to
// the host's own file of it where the host keeps one (nothing copied), else a copy.
std::optional<std::string> stand_in(Job& job, host::Attachment& attachment,
                                    const std::string& file_name) {
    platform::posix::Fd content;
    step([&] { content = attachment.OpenContent(); });
    if (content) {
        std::string link;
        step([&] { link = job.work.link_to_open_file(file_name, content.get()); });
        if (!link.empty()) {
            job.linked_contents.push_back(std::move(content));
            return link;
        }
    }
    return save_copy(job.work, attachment, file_name);
}

// Step 21: a received archive holding Level 1 entries goes on marked, as the last
// attachment. The marked copy is attached before the original leaves.
void check_received_zip(Job& job, AttachmentRow& row) {
    std::string folder, copy;
    if (step([&] { folder = job.work.subfolder(row.file_name); })) return;
    auto saved = save_copy(job.work, *row.attachment, row.file_name);
    if (!saved) return;
    // The copy keeps the attachment's name: that is the name it goes on under.
    copy = folder + ::platform::safe_file_name(row.file_name);
    if (::rename(saved->c_str(), copy.c_str()) != 0) {
        remove_file(*saved);
        return;
    }
    if (CheckZipContent(job.state.zip, copy, job.block)) {
        std::shared_ptr<host::Attachment> added;
        if (auto e = step([&] { added = job.attachments->Add(copy); })) {
            log_failure("Attachments.Add CheckZipContent", *e);
        } else if (auto d = step([&] { row.attachment->Delete(); })) {
            log_failure("Delete CheckZipContent", *d);
            step([&] { added->Delete(); });
        }
    }
    remove_file(copy);
}

// A password or a comment the person chose: they travel on the archive or the item
// does not go.
bool carries_choices(const ArchiveChoices& choices) {
    return !choices.password.empty() || choices.comment_on;
}

std::string archive_failure(std::int16_t code) {
    return "the archive could not be made: " + ZipErrorText(code);
}

// Steps 17 to 24 for one attachment.
void classify(Job& job, AttachmentRow& row) {
    ModuleState& s = job.state;
    host::Attachment& a = *row.attachment;
    step([&] { row.type = a.Type(); });
    step([&] { row.file_name = a.FileName(); });
    // 17
    if (row.type != host::olByValue) return;
    // 18
    if (job.facts.is_html && IsStationeryImage(row.file_name, true, [&] {
            return platform::step_or([&] { return job.item.HTMLBody(); }, std::string());
        }))
        return;
    // 19: the copy that tells the size is the one zipped, not made twice
    std::optional<std::string> copy;
    if (s.lngMinZipBytes != 0) {
        copy = stand_in(job, a, row.file_name);
        if (copy && file_size(*copy) < s.lngMinZipBytes) {
            remove_file(*copy);
            return;
        }
    }
    // 20
    if (ExtensionListed(row.file_name, job.exclude)) {
        if (copy) remove_file(*copy);
        bool check = false;
        step([&] { check = ReadUserSetting(setting::kCheck).as_bool(); });
        if (platform::to_lower(ExtensionOf(row.file_name)) == "zip" && check)
            check_received_zip(job, row);  // 21
        return;
    }
    // 23: the copy's name is the entry's name in the archive
    if (!copy) copy = stand_in(job, a, row.file_name);
    if (!copy) {
        job.save_failed = true;
        job.failed("an attachment could not be copied into the work folder");
        return;
    }
    std::string entry = copy->substr(job.work.path().size());
    row.saved_file = *copy;
    row.base_name = NameWithoutExtension(entry);
    row.archive_path = job.archive_folder + row.base_name + ".zip";
    row.original_bytes = file_size(*copy);
    // 22
    if (job.combined) {
        if (job.combined_base.empty()) {
            job.combined_base = job.archive_folder + row.base_name;
            job.combined_archive = job.combined_base + ".zip";
            job.display_base = row.base_name;
        }
        // 24
        job.combined_list += " " + in_quotes(*copy);
        return;
    }
    // 24, separate mode: an archive shared by a same-named attachment counts only
    // what this attachment added to it.
    std::int32_t before = file_size(row.archive_path);
    if (const auto code = ZipFiles(s.zip, row.archive_path, *copy, job.level, &job.choices);
        code == 0) {
        row.compressed_bytes = file_size(row.archive_path) - before;
    } else {
        job.failed(archive_failure(code));
        remove_file(*copy);
        row.saved_file.clear();
    }
}

// The self-extractor the person chose for this item (the host's security rules out any).
bool asked_for_package(const Job& job) {
    return job.facts.self_ex_choice && !job.state.blnOutlookSecurity;
}

// The item must carry what the person chose for it, or not go at all.
bool asked_to_protect(const Job& job) {
    return carries_choices(job.choices) || asked_for_package(job);
}

void add_totals(ModuleState& s, std::int32_t original, std::int32_t compressed) {
    add_guarded(s.results.OutCompressed, compressed);
    add_guarded(s.results.OutOriginal, original);
    step([&] {
        if (s.upward.save_results) s.upward.save_results(s);
    });
}

// Each attachment held by an archive leaves the item.
void remove_originals(const std::vector<const AttachmentRow*>& zipped) {
    for (const AttachmentRow* row : zipped)
        if (auto e = step([&] { row->attachment->Delete(); }))
            log_failure("Delete " + in_quotes(row->file_name), *e);
}

// Steps 25 to 29.
void finish_combined(Job& job) {
    ModuleState& s = job.state;
    std::vector<const AttachmentRow*> zipped;
    for (const auto& row : job.rows)
        if (!row.saved_file.empty()) zipped.push_back(&row);
    if (zipped.empty()) return;
    // A copy that could not be made would leave its attachment out of the archive.
    if (job.save_failed) return;
    // 25
    if (const auto code = ZipFiles(s.zip, job.combined_archive, job.combined_list.substr(1),
                                   job.level, &job.choices);
        code != 0) {
        job.failed(archive_failure(code));
        return;
    }
    std::int32_t original = 0;
    for (const AttachmentRow* row : zipped) add_guarded(original, row->original_bytes);
    std::string attach_path = job.combined_archive;
    std::string attach_name = job.display_base + ".zip";
    bool package_it = job.self_ex;
    if (package_it) {
        // 26
        s.zip.lngOrigBytes = 0;
        s.zip.lngCompBytes = 0;
        SumZipEntrySizes(s.zip, job.combined_archive);
        package_it = platform::checked_add(s.zip.lngCompBytes, job.overhead).value_or(INT32_MAX) <
                     s.zip.lngOrigBytes;
        // A package no smaller keeps the originals, unless the person chose a password or a
        // comment: then the archive that carries them goes instead.
        if (!package_it && !carries_choices(job.choices)) return;
    }
    if (package_it) {
        // 28
        const std::string package = job.combined_base + ".exe";
        step([&] {
            CreateTrimlyPackage(job.combined_base + ".adx", job.combined_archive, package,
                                "\"" + platform::system::data_folder() + "/Trimly.ico;0\"");
        });
        struct stat st {};
        if (::stat(package.c_str(), &st) != 0 || st.st_size == 0) {
            LogError(ErrorLine("TrimlyItem CreateTrimlyPackage", platform::err::kFileNotFound,
                               "no self-extractor was made; the item keeps its attachments"),
                     kEventError);
            job.failed("no self-extractor was made");
            return;
        }
        attach_path = package;
        attach_name = job.display_base + ".exe";
    }
    // 28 before 27: the archive is on the item before the originals leave it.
    if (auto e =
            step([&] { job.attachments->Add(attach_path, host::olByValue, 1, attach_name); })) {
        log_failure("Attachments.Add " + in_quotes(attach_name), *e);
        job.failed("the archive could not be attached: " + e->description);
        return;
    }
    remove_originals(zipped);
    // 32
    add_totals(s, original, file_size(attach_path));
}

// Steps 30 and 31: archives go to the front in the original order, each once; then
// the attachments they hold leave.
void finish_separate(Job& job) {
    // Archives of a protected item that failed in part are not put on it.
    if (!job.failure.empty() && asked_to_protect(job)) return;
    std::vector<const AttachmentRow*> zipped;
    std::vector<std::pair<std::shared_ptr<host::Attachment>, std::string>> added;
    std::int32_t original = 0, compressed = 0;
    auto& rows = job.rows;
    for (size_t i = rows.size(); i-- > 0;) {
        AttachmentRow& row = rows[i];
        if (row.saved_file.empty()) continue;
        const AttachmentRow* sharer = nullptr;
        for (const auto& other : rows)
            if (&other != &row && !other.saved_file.empty() && other.base_name == row.base_name &&
                other.archive_attached)
                sharer = &other;
        if (sharer) {
            row.archive_attached = true;
        } else if (auto e = step([&] {
                       added.emplace_back(job.attachments->Add(row.archive_path, host::olByValue, 1,
                                                               row.base_name + ".zip"),
                                          row.base_name + ".zip");
                   })) {
            log_failure("Attachments.Add " + in_quotes(row.base_name + ".zip"), *e);
            job.failed("the archive could not be attached: " + e->description);
        } else {
            row.archive_attached = true;
        }
        if (!row.archive_attached) continue;
        zipped.push_back(&row);
        add_guarded(original, row.original_bytes);
        add_guarded(compressed, row.compressed_bytes);
    }
    // A protected item that cannot carry every archive goes back to how it came: the
    // archives attached so far leave again and every original stays.
    if (!job.failure.empty() && asked_to_protect(job)) {
        for (const auto& [archive, name] : added)
            if (auto e = step([&] { archive->Delete(); }))
                log_failure("Delete " + in_quotes(name), *e);
        return;
    }
    if (zipped.empty()) return;
    // In attachment order, as they were on the item.
    std::vector<const AttachmentRow*> in_order(zipped.rbegin(), zipped.rend());
    remove_originals(in_order);
    add_totals(job.state, original, compressed);
}

// What the person chose for this item, as the message names it.
std::string chosen_for(const Job& job) {
    std::vector<std::string> chosen;
    if (!job.choices.password.empty()) chosen.emplace_back("the password");
    if (job.choices.comment_on) chosen.emplace_back("the comment");
    if (asked_for_package(job)) chosen.emplace_back("the self-extractor");
    std::string text;
    for (size_t i = 0; i < chosen.size(); ++i)
        text += (i == 0 ? "" : i + 1 == chosen.size() ? " and " : ", ") + chosen[i];
    return text;
}

// A send the person asked to protect never goes without what was asked: it is held
// back, the person is told why, and the item keeps its attachments and, for its next
// try, its options. False: held back.
bool went_as_asked(Job& job, ArchiveChoices& choices) {
    if (!asked_to_protect(job) || job.failure.empty()) return true;
    const std::string chosen = chosen_for(job);
    ModuleState& s = job.state;
    ItemOptions& opt = s.zip.item_options;
    if (opt.strItemMarker.empty()) {
        opt.take_back(choices);
        opt.blnItemSelfEx = job.facts.self_ex_choice;
        opt.strSavedBilling = job.facts.saved_billing;
        opt.strItemMarker = job.facts.marker;
        step([&] { job.item.set_BillingInformation(job.facts.marker); });
    }
    const std::string subject = job.facts.subject.empty() ? "Untitled" : job.facts.subject;
    LogError(ErrorLine("TrimlyItem", platform::err::kPathNotFound,
                       "the item was held back: " + job.failure),
             kEventError);
    step([&] {
        MessageBox(s).show("\"" + subject + "\" was held back: Trimly could not give it " + chosen +
                               " you chose for it (" + job.failure +
                               ").\r\nIts attachments are unchanged and your choices are kept "
                               "for it; send or save it again once this is mended.",
                           platform::system::vbExclamation, "Trimly");
    });
    return false;
}

}  // namespace

bool TrimlyItem(ModuleState& state, const std::shared_ptr<host::Item>& item_ptr) {
    if (!item_ptr) return true;
    ModuleState& s = state;
    host::Item& item = *item_ptr;
    // 1
    ItemFacts facts = read_editor(item);
    // 2
    if (s.blnSavingMarker) return true;
    // 3
    s.blnBlockOn = true;
    step([&] { s.blnBlockOn = ReadUserSetting(setting::kBlockOn).as_bool(); });
    // 4: what the dialog chose for this item, held by this call alone
    ArchiveChoices choices;
    take_item_options(s, item, facts, choices);
    // 5: the item's own folder in the work folder, let go of when this call ends
    JobHoldings holdings(s.zip.releaser);
    const ItemWorkFolder& work = holdings.work();
    // 6
    std::string block;
    step([&] { block = ReadLevel1List(); });
    // 7, 8
    if (s.blnBlockOn) remove_level1(s, item, facts, block);
    // 9 to 12
    if (!passes_gate(s, item)) return true;
    // 13
    Job job(s, item, facts, choices, holdings);
    job.block = block;
    long count = 0;
    step([&] {
        job.attachments = item.Attachments();
        count = job.attachments->Count();
    });
    if (count == 0) return true;
    if (work.usable()) step([&] { job.archive_folder = work.subfolder("archives"); });
    if (job.archive_folder.empty()) {
        LogError(ErrorLine("TrimlyItem", platform::err::kPathNotFound,
                           "no private work folder; the attachments stay as they are"),
                 kEventError);
        job.failed("no private work folder of yours could be had");
        return went_as_asked(job, choices);
    }
    // 14
    bool always = false;
    step([&] { always = ReadUserSetting(setting::kAlwaysSelfEx).as_bool(); });
    if (!s.blnOutlookSecurity && (always || facts.self_ex_choice)) {
        job.self_ex = true;
        job.overhead = SelfExOverhead(SelfExWindowsStub());
    } else {
        // 15
        std::string combine;
        step([&] { combine = ReadUserSetting(setting::kCombine).as_text(); });
        if (combine.empty()) {
            combine = "1";
            WriteUserSetting(setting::kCombine, Variant(combine), REG_SZ);
        }
        std::int32_t n = 1;
        step([&] { n = Variant(combine).as_long(); });
        job.combined = n != 0;
    }
    // 16
    step([&] { job.exclude = ReadUserSetting(setting::kExclude).as_text(); });
    if (job.exclude.empty()) {
        job.exclude = kDefaultExcludeList;
        WriteUserSetting(setting::kExclude, Variant(job.exclude), REG_SZ);
    }
    step([&] { job.level = CompressionLevel(ReadUserSetting(setting::kLevel)); });
    job.rows.resize(static_cast<size_t>(count));
    for (long i = 1; i <= count; ++i)
        step([&] { job.rows[static_cast<size_t>(i - 1)].attachment = job.attachments->Item(i); });

    // 17 to 24, each attachment present at step 13 once
    for (auto& row : job.rows) {
        if (!row.attachment) continue;
        classify(job, row);
        // One attachment that cannot be copied keeps the combined archive from being made;
        // one archive that cannot be made holds a protected item back.
        if (job.combined && job.save_failed) break;
        if (!job.failure.empty() && asked_to_protect(job)) break;
    }
    if (job.combined)
        finish_combined(job);
    else
        finish_separate(job);
    return went_as_asked(job, choices);
}

}  // namespace trimly
