#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/base/code_page.h"
#include "platform/base/host_error.h"
#include "platform/base/random.h"
#include "platform/base/text.h"
#include "platform/base/written_files.h"
#include "platform/zip/parallel_deflate.h"
#include "platform/zip/zip_engine.h"
#include "platform/zip/zip_support.h"

namespace platform::zip {

using namespace detail;

int EngineEvents::status(int, std::string_view, int) {
    return 0;
}
int EngineEvents::message(Message&) {
    return kAnswerNone;
}

int OperationEvents::status(int, std::string_view text, int percent) {
    ctx_.report(text, percent);
    return ctx_.should_stop() ? -1 : 0;
}

namespace {

// The archive comment in a form the format carries: libzip takes only text without
// control characters (line breaks and tabs aside) that is valid UTF-8. Other control
// characters become blanks, and text in the local Western code page is converted, so
// a pasted comment never fails the job.
bool set_archive_comment(zip_t* z, const std::string& comment) {
    std::string text = comment;
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\r' && c != '\n' && c != '\t') || u == 0x7F) c = ' ';
    }
    if (!is_utf8(text)) {
        auto converted = to_utf8(text, "WINDOWS-1252");
        if (converted) {
            text = std::move(*converted);
        } else {
            for (char& c : text)
                if (static_cast<unsigned char>(c) >= 0x80) c = '?';
        }
    }
    if (text.size() > 0xFFFF) return false;
    return zip_set_archive_comment(z, text.data(), static_cast<zip_uint16_t>(text.size())) == 0;
}

// The action's percentage reached once the entries were deflated on every core, before
// libzip writes the archive.
constexpr int kDeflatedShare = 95;

// Progress and cancel for the time libzip writes the archive.
// Status while libzip writes the archive: the whole action on channel 2 (from `from`
// percent, what was done before), and on channel 1 the entry being written, found from
// the share of the work done (libzip gives every entry of the new archive an equal share).
// A lone entry's bar, too, goes on from `from`.
struct CloseWatch {
    EngineEvents* events;
    std::string text;
    int from = 0;
    std::vector<std::string> entries;
    int last = -1;
    size_t last_entry = SIZE_MAX;
    int last_entry_pc = -1;
    bool stop = false;

    void tell(int channel, const std::string& t, int pc) {
        try {
            if (events->status(channel, t, pc) != 0) stop = true;
        } catch (...) {
            // a failing handler is ignored; the action goes on
            platform::log_caught("zip status handler");
        }
    }
};

void on_progress(zip_t*, double progress, void* ud) {
    auto* w = static_cast<CloseWatch*>(ud);
    if (!w->events) return;
    if (!w->entries.empty()) {
        double pos = progress * static_cast<double>(w->entries.size());
        size_t j = std::min(static_cast<size_t>(pos), w->entries.size() - 1);
        double share = pos - static_cast<double>(j);
        // An archive of one entry: its bar goes on from where deflating it left it.
        if (w->entries.size() == 1) share = (w->from + share * (100 - w->from)) / 100.0;
        int pc = static_cast<int>(std::lround(share * 100.0));
        if (progress >= 1.0) pc = 100;
        if (j != w->last_entry || pc != w->last_entry_pc) {
            w->last_entry = j;
            w->last_entry_pc = pc;
            w->tell(kStatusEntry, w->entries[j], std::min(pc, 100));
        }
    }
    int pc = static_cast<int>(std::lround(w->from + progress * (100 - w->from)));
    if (pc == w->last) return;
    w->last = pc;
    w->tell(kStatusAction, w->text, pc);
}

int on_cancel(zip_t*, void* ud) {
    return static_cast<CloseWatch*>(ud)->stop ? 1 : 0;
}

std::int16_t error_of(zip_t* z, Stage stage, const std::string& archive) {
    zip_error_t* e = zip_get_error(z);
    return zip_code_for(zip_error_code_zip(e), zip_error_code_system(e), stage, archive);
}

std::int16_t error_of(Error& e, Stage stage, const std::string& archive) {
    return zip_code_for(e.zip_code(), e.sys_code(), stage, archive);
}

// A new archive of this much input at most is made in memory and written with one call:
// a folder run makes thousands of small ones, and libzip writes a file in pieces of 4 KB
// with a seek before each header it goes back to.
constexpr std::uint64_t kArchiveInMemory = 8 << 20;

// An empty archive in memory; `buffer` is its source, which the archive owns.
ArchivePtr open_in_memory(zip_source_t*& buffer, Error& e) {
    buffer = zip_source_buffer_create(nullptr, 0, 0, e.get());
    if (!buffer) return nullptr;
    zip_t* z = zip_open_from_source(buffer, ZIP_CREATE | ZIP_TRUNCATE, e.get());
    if (!z) {
        zip_source_free(buffer);
        buffer = nullptr;
        return nullptr;
    }
    return ArchivePtr(z);
}

// The archive made in memory, written as libzip writes one: to a new file beside it
// (with the permission the umask gives), renamed over the name only when whole, so a
// failure leaves no archive and no piece of one.
std::int16_t write_archive(zip_source_t* buffer, const std::string& archive) {
    SourcePtr owned(buffer);
    zip_stat_t st;
    if (zip_source_stat(buffer, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
        zip_source_open(buffer) != 0)
        return zip_result::kInternal;
    std::string bytes(static_cast<size_t>(st.size), '\0');
    const zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    if (got != static_cast<zip_int64_t>(bytes.size())) return zip_result::kInternal;
    std::string temp;
    posix::Fd fd;
    for (int attempt = 0; !fd && attempt < 100; ++attempt) {
        temp = archive + "." + random_letters(6);
        fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd && errno != EEXIST) break;
    }
    if (!fd) return zip_code_for(ZIP_ER_TMPOPEN, errno, Stage::Write, archive);
    int error = posix::write_all(fd.get(), bytes);
    // What the archive is once written, for the copy kept of it (a rename keeps these).
    struct stat written {};
    const bool looked = error == 0 && ::fstat(fd.get(), &written) == 0;
    if (error == 0 && ::close(fd.release()) != 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), archive.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return zip_code_for(ZIP_ER_WRITE, error, Stage::Write, archive);
    }
    // The job reads it back at once, to check and count its entries and to attach it.
    if (looked)
        keep_written_file(archive, std::make_shared<const std::string>(std::move(bytes)), written);
    return zip_result::kOk;
}

// Writes the archive. libzip writes a temporary file beside it and renames it over
// the old one only when everything was written, so a failure leaves the old archive.
// An archive made in memory (`buffer`, see open_in_memory) is written the same way.
std::int16_t close_archive(ArchivePtr z, EngineEvents* events, const std::string& archive,
                           int from = 0, zip_source_t* buffer = nullptr) {
    CloseWatch watch{events, "Zipping " + archive, from, {}};
    zip_int64_t n = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i)
        if (const char* name = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), 0))
            watch.entries.emplace_back(name);  // deleted entries have none
    zip_error_clear(z.get());
    zip_register_progress_callback_with_state(z.get(), 0.01, on_progress, nullptr, &watch);
    zip_register_cancel_callback_with_state(z.get(), on_cancel, nullptr, &watch);
    if (buffer) zip_source_keep(buffer);  // read once the archive is closed
    if (zip_close(z.get()) != 0) {
        if (buffer) zip_source_free(buffer);
        std::int16_t code =
            watch.stop ? zip_result::kCancelled : error_of(z.get(), Stage::Write, archive);
        return code == zip_result::kOk ? zip_result::kInternal : code;
    }
    z.release();  // closed and freed by zip_close
    if (buffer) {
        if (std::int16_t code = write_archive(buffer, archive); code != zip_result::kOk)
            return code;
    }
    // libzip may end its reports just short of the end
    if (events && !watch.entries.empty() && watch.last_entry_pc != 100)
        watch.tell(kStatusEntry, watch.entries.back(), 100);
    if (events && watch.last != 100) watch.tell(kStatusAction, watch.text, 100);
    return zip_result::kOk;
}

std::uint32_t unix_attributes(mode_t mode) {
    std::uint32_t dos = S_ISDIR(mode) ? 0x10 : 0x20;
    if (!(mode & S_IWUSR)) dos |= 0x01;
    return (static_cast<std::uint32_t>(mode) << 16) | dos;
}

bool read_whole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return false;
    out = std::move(s).str();
    return true;
}

std::string converted_text(const std::string& data) {
    if (!looks_like_text(std::string_view(data).substr(0, 8192))) return data;
    bool prev_cr = false;
    return lf_to_crlf(data, prev_cr);
}

// The one entry of the archive a changed copy goes back to: the entry of the same
// stored name, else the only entry with the same file name.
zip_int64_t entry_for_copy(zip_t* z, const std::string& path, bool no_folder_names,
                           const std::string& code_page) {
    zip_int64_t idx = locate_decoded(z, entry_name_for(path, no_folder_names), code_page);
    if (idx >= 0) return idx;
    std::string base = entry_name_for(path, true);
    zip_int64_t found = -1;
    zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        std::string name = decoded_name(z, static_cast<zip_uint64_t>(i), code_page);
        if (name.empty()) continue;
        std::string_view s = name;
        size_t cut = s.find_last_of("/\\");
        if (cut != std::string_view::npos) s.remove_prefix(cut + 1);
        if (s != base) continue;
        if (found >= 0) return -1;  // ambiguous: touch nothing
        found = i;
    }
    return found;
}

// Callers written for a file system that ignores case may hand in a path in another
// case (all upper case, say). A path that does not exist as given is looked up part
// by part without regard to case; a part that matches several names stays unresolved.
std::string case_resolved_path(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path resolved = path.front() == '/' ? fs::path("/") : fs::path(".");
    std::error_code ec;
    for (const auto& part : fs::path(path).relative_path()) {
        fs::path exact = resolved / part;
        if (fs::exists(fs::symlink_status(exact, ec))) {
            resolved = exact;
            continue;
        }
        fs::path match;
        for (auto it = fs::directory_iterator(resolved, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            if (!platform::iequals(it->path().filename().string(), part.string())) continue;
            if (!match.empty()) return path;  // ambiguous
            match = it->path();
        }
        if (match.empty()) return path;
        resolved = match;
    }
    return path.front() == '/' ? resolved.string() : resolved.lexically_normal().string();
}

// The path of the listed item, found without regard to case when it does not exist as
// given, with its status in `st` (one look when it does); `found` false when nothing is
// there.
std::string existing_path(const std::string& path, struct stat& st, bool& found) {
    found = !path.empty() && ::stat(path.c_str(), &st) == 0;
    if (path.empty() || found) return path;
    const std::string resolved = case_resolved_path(path);
    found = ::stat(resolved.c_str(), &st) == 0;
    return resolved;
}

std::string unquoted(std::string_view s) {
    s = platform::trim_chars(s, " \t");
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return std::string(s);
}

std::int16_t to_int16(const Variant& v) {
    std::int32_t n = v.as_long();
    if (n < INT16_MIN || n > INT16_MAX) throw HostError(err::kOverflow, "Overflow");
    return static_cast<std::int16_t>(n);
}

}  // namespace

ZipControl::~ZipControl() {
    wipe_secret(password);
}

std::int16_t ZipControl::run(int action) {
    if (busy_) return result = zip_result::kBusy;
    busy_ = true;
    std::int16_t code;
    try {
        // Whatever the action does to the archive, no copy kept of it is read again.
        forget_written_file(archive_path);
        code = run_action(action);
    } catch (const std::bad_alloc&) {
        code = zip_result::kMemory;
    } catch (...) {
        platform::log_caught("zip");
        code = zip_result::kInternal;
    }
    busy_ = false;
    return result = code;
}

std::int16_t ZipControl::run_action(int action) {
    if (archive_path.empty()) return zip_result::kBadParameters;
    if (level < 0 || level > 9) return zip_result::kBadParameters;
    if (encrypt && password.empty()) return zip_result::kBadCombination;
    if (comment_on && comment.size() > 0xFFFF) return zip_result::kCommentFormat;
    switch (action) {
        case zip_action::kPutBack:
            return add_files(true);
        case zip_action::kDelete:
            return delete_entries();
        case zip_action::kAdd:
            return add_files(false);
        case zip_action::kAddFromText:
            return add_from_text();
        default:
            return zip_result::kBadParameters;
    }
}

std::int16_t ZipControl::add_files(bool put_back) {
    const auto name_for = [this](const std::string& path) {
        const std::string base =
            relative_to.empty() || relative_to.back() == '/' ? relative_to : relative_to + "/";
        if (!no_folder_names && !base.empty() && path.size() > base.size() &&
            path.compare(0, base.size(), base) == 0)
            return entry_name_for(path.substr(base.size()), false);
        return entry_name_for(path, no_folder_names);
    };
    struct File {
        std::string path;
        struct stat st;
    };
    std::vector<File> files;
    struct stat archive_st {};
    bool archive_exists = ::stat(archive_path.c_str(), &archive_st) == 0;
    for (auto& listed : split_item_list(item_list)) {
        File f{{}, {}};
        bool found = false;
        f.path = existing_path(listed, f.st, found);
        if (!found || !S_ISREG(f.st.st_mode)) return zip_result::kOpenToRead;
        // The archive never goes into itself.
        if (archive_exists && f.st.st_dev == archive_st.st_dev &&
            f.st.st_ino == archive_st.st_ino) {
            if (::access(f.path.c_str(), R_OK) != 0) return zip_result::kOpenToRead;
            continue;
        }
        if (name_for(f.path).empty()) return zip_result::kOpenToRead;
        files.push_back(std::move(f));
    }
    if (files.empty()) return zip_result::kNothingToDo;

    // Several files, or one large one: deflated on every core first, in listed order.
    std::vector<Deflated> deflated;
    std::vector<std::uint64_t> sizes;
    std::uint64_t input = 0;
    for (const auto& f : files) {
        sizes.push_back(static_cast<std::uint64_t>(f.st.st_size));
        input += sizes.back();
    }
    const bool side_by_side = !put_back && !lf_to_crlf && level > 0 && parallel_deflate_pays(sizes);
    // Deflated side by side, a file that cannot be read fails as its blocks are read, with
    // the same result and nothing written; the others are looked at before anything is.
    if (!side_by_side)
        for (const auto& f : files)
            if (::access(f.path.c_str(), R_OK) != 0) return zip_result::kOpenToRead;
    Error e;
    zip_source_t* buffer = nullptr;
    ArchivePtr z = !put_back && !archive_exists && input <= kArchiveInMemory
                       ? open_in_memory(buffer, e)
                       : open_archive(archive_path, put_back ? 0 : ZIP_CREATE, e);
    if (!z) return error_of(e, Stage::OpenArchive, archive_path);
    if (side_by_side) {
        std::vector<std::string> paths;
        for (const auto& f : files) paths.push_back(f.path);
        std::string folder = std::filesystem::path(archive_path).parent_path().string();
        // The job's own stop reaches the workers between their chunks; the deflating is
        // nearly all of the work, writing the archive the rest.
        const std::string text = "Zipping " + archive_path;
        // One file is the entry being written all along.
        const std::string entry = files.size() == 1 ? name_for(files.front().path) : "";
        auto stop = [&](double done) {
            if (!events_) return false;
            const int pc = static_cast<int>(done * kDeflatedShare);
            if (!entry.empty() && events_->status(kStatusEntry, entry, pc) != 0) return true;
            return events_->status(kStatusAction, text, pc) != 0;
        };
        deflated = deflate_files(paths, sizes, level, folder.empty() ? "." : folder, stop);
        for (size_t i = 0; i < deflated.size(); ++i) deflated[i].mtime = files[i].st.st_mtime;
        for (const auto& d : deflated) {
            if (d.read_failed) return zip_result::kOpenToRead;
            if (d.error == ECANCELED) return zip_result::kCancelled;
            if (d.error == ENOMEM) return zip_result::kMemory;
            if (d.error != 0 || !d.held()) return zip_result::kWrite;
        }
    }

    std::deque<std::string> buffers;  // converted texts live until the archive is written
    // The file each written entry holds: a file that went nowhere (no entry to put it
    // back to, or a later file of the same name took its entry) must not be deleted.
    std::map<zip_uint64_t, const File*> written;
    for (const auto& f : files) {
        zip_int64_t idx = -1;
        if (put_back) {
            idx = !put_back_entry.empty() && files.size() == 1
                      ? locate_decoded(z.get(), put_back_entry, name_code_page)
                      : entry_for_copy(z.get(), f.path, no_folder_names, name_code_page);
            if (idx < 0) continue;
        }
        zip_source_t* src = nullptr;
        if (!deflated.empty()) {
            src = deflated_source(z.get(), deflated[static_cast<size_t>(&f - files.data())]);
        } else if (lf_to_crlf) {
            std::string data;
            if (!read_whole(f.path, data)) return zip_result::kOpenToRead;
            buffers.push_back(converted_text(data));
            src = zip_source_buffer(z.get(), buffers.back().data(), buffers.back().size(), 0);
        } else {
            src = zip_source_file(z.get(), f.path.c_str(), 0, -1);
        }
        if (!src) return error_of(z.get(), Stage::Read, archive_path);
        SourcePtr owned(src);
        if (put_back) {
            if (zip_file_replace(z.get(), static_cast<zip_uint64_t>(idx), src, 0) != 0)
                return error_of(z.get(), Stage::Write, archive_path);
        } else {
            idx = zip_file_add(z.get(), name_for(f.path).c_str(), src, ZIP_FL_OVERWRITE);
            if (idx < 0) return error_of(z.get(), Stage::Write, archive_path);
        }
        owned.release();  // the archive has it now
        auto i = static_cast<zip_uint64_t>(idx);
        if (zip_set_file_compression(z.get(), i, level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                     static_cast<zip_uint32_t>(level)) != 0 ||
            (encrypt &&
             zip_file_set_encryption(z.get(), i, ZIP_EM_TRAD_PKWARE, password.c_str()) != 0) ||
            zip_file_set_external_attributes(z.get(), i, 0, ZIP_OPSYS_UNIX,
                                             unix_attributes(f.st.st_mode)) != 0 ||
            zip_file_set_mtime(z.get(), i, f.st.st_mtime, 0) != 0)
            return error_of(z.get(), Stage::Write, archive_path);
        written[i] = &f;
    }
    if (written.empty()) return zip_result::kNothingToDo;
    if (comment_on && !set_archive_comment(z.get(), comment)) return zip_result::kCommentFormat;

    std::int16_t code = close_archive(std::move(z), events_, archive_path,
                                      deflated.empty() ? 0 : kDeflatedShare, buffer);
    if (code == zip_result::kOk && delete_originals)
        for (const auto& [index, f] : written) ::unlink(f->path.c_str());
    return code;
}

std::int16_t ZipControl::delete_entries() {
    auto names = split_item_list(item_list);
    if (names.empty()) return zip_result::kNothingToDo;
    Error e;
    ArchivePtr z = open_archive(archive_path, 0, e);
    if (!z) return error_of(e, Stage::OpenArchive, archive_path);
    int deleted = 0;
    for (auto name : names) {
        zip_int64_t idx = locate_decoded(z.get(), name, name_code_page);
        if (idx < 0) {
            // The same name with the other folder separator.
            for (char& c : name) c = c == '\\' ? '/' : (c == '/' ? '\\' : c);
            idx = locate_decoded(z.get(), name, name_code_page);
        }
        if (idx < 0) continue;
        if (zip_delete(z.get(), static_cast<zip_uint64_t>(idx)) != 0)
            return error_of(z.get(), Stage::Write, archive_path);
        ++deleted;
    }
    if (deleted == 0) return zip_result::kNothingToDo;
    if (comment_on && !set_archive_comment(z.get(), comment)) return zip_result::kCommentFormat;
    return close_archive(std::move(z), events_, archive_path);
}

std::int16_t ZipControl::add_from_text() {
    std::string name = unquoted(item_list);
    if (name.empty()) return zip_result::kNothingToDo;
    std::string data = lf_to_crlf ? converted_text(content) : content;
    Error e;
    ArchivePtr z = open_archive(archive_path, ZIP_CREATE, e);
    if (!z) return error_of(e, Stage::OpenArchive, archive_path);
    zip_source_t* src = zip_source_buffer(z.get(), data.data(), data.size(), 0);
    if (!src) return error_of(z.get(), Stage::Write, archive_path);
    zip_int64_t idx = zip_file_add(z.get(), name.c_str(), src, ZIP_FL_OVERWRITE);
    if (idx < 0) {
        zip_source_free(src);
        return error_of(z.get(), Stage::Write, archive_path);
    }
    auto i = static_cast<zip_uint64_t>(idx);
    if (zip_set_file_compression(z.get(), i, level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 static_cast<zip_uint32_t>(level)) != 0 ||
        (encrypt &&
         zip_file_set_encryption(z.get(), i, ZIP_EM_TRAD_PKWARE, password.c_str()) != 0) ||
        zip_file_set_external_attributes(z.get(), i, 0, ZIP_OPSYS_UNIX,
                                         unix_attributes(S_IFREG | 0644)) != 0)
        return error_of(z.get(), Stage::Write, archive_path);
    if (comment_on && !set_archive_comment(z.get(), comment)) return zip_result::kCommentFormat;
    return close_archive(std::move(z), events_, archive_path);
}

void ZipControl::set(int id, const Variant& v) {
    switch (id) {
        case zip_member::kArchivePath:
            archive_path = v.as_text();
            break;
        case zip_member::kItemList:
            item_list = v.as_text();
            break;
        case zip_member::kLevel:
            level = to_int16(v);
            break;
        case zip_member::kUseTempFolder:
            use_temp_folder = v.as_bool();
            break;
        case zip_member::kTempFolder:
            temp_folder = v.as_text();
            break;
        case zip_member::kDeleteOriginals:
            delete_originals = v.as_bool();
            break;
        case zip_member::kNoFolderNames:
            no_folder_names = v.as_bool();
            break;
        case zip_member::kLfToCrlf:
            lf_to_crlf = v.as_bool();
            break;
        case zip_member::kCommentOn:
            comment_on = v.as_bool();
            break;
        case zip_member::kComment:
            comment = v.as_text();
            break;
        case zip_member::kEncrypt:
            encrypt = v.as_bool();
            break;
        case zip_member::kPassword:
            wipe_secret(password);
            password = v.as_text();
            break;
        case zip_member::kMultiVolume:
            multi_volume = v.as_long();
            break;
        case zip_member::kResult:
            result = to_int16(v);
            break;
        case zip_member::kAction:
            action_ = to_int16(v);
            if (action_ != 0) run(action_);
            break;
        case zip_member::kContent:
            content = v.as_text();
            break;
        default:
            other_[id] = v;
    }
}

Variant ZipControl::get(int id) const {
    switch (id) {
        case zip_member::kArchivePath:
            return archive_path;
        case zip_member::kItemList:
            return item_list;
        case zip_member::kLevel:
            return std::int32_t{level};
        case zip_member::kUseTempFolder:
            return use_temp_folder;
        case zip_member::kTempFolder:
            return temp_folder;
        case zip_member::kDeleteOriginals:
            return delete_originals;
        case zip_member::kNoFolderNames:
            return no_folder_names;
        case zip_member::kLfToCrlf:
            return lf_to_crlf;
        case zip_member::kCommentOn:
            return comment_on;
        case zip_member::kComment:
            return comment;
        case zip_member::kEncrypt:
            return encrypt;
        case zip_member::kPassword:
            return password;
        case zip_member::kMultiVolume:
            return multi_volume;
        case zip_member::kResult:
            return std::int32_t{result};
        case zip_member::kAction:
            return std::int32_t{action_};
        case zip_member::kContent:
            return content;
        default: {
            auto it = other_.find(id);
            return it == other_.end() ? Variant() : it->second;
        }
    }
}

void ZipControl::clear_password() {
    wipe_secret(password);
}

void ZipControl::clear() {
    archive_path.clear();
    item_list.clear();
    level = 5;
    use_temp_folder = false;
    temp_folder.clear();
    delete_originals = false;
    no_folder_names = false;
    lf_to_crlf = false;
    comment_on = false;
    comment.clear();
    encrypt = false;
    put_back_entry.clear();
    relative_to.clear();
    wipe_secret(password);
    multi_volume = 0;
    content.clear();
    result = 0;
    name_code_page.clear();
    action_ = 0;
    other_.clear();
}

}  // namespace platform::zip
