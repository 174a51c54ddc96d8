#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"
#include "platform/base/written_files.h"
#include "platform/zip/zip_engine.h"
#include "platform/zip/zip_support.h"

namespace platform::zip {

using namespace detail;

// The archive stays open between actions (a listing asks for every entry in turn);
// it is opened again when the path or the file on disk changed.
struct UnzipControl::Open {
    KeptBytes kept;  // the archive's bytes when it is read from memory; outlives `z`
    ArchivePtr z;
    std::string path;
    struct stat st {};
    std::int64_t count = 0;
};

// The folders entries went to, kept open for the next entries of the same folders: an
// extraction of many entries opens each folder once, not once per entry. They are let
// go when the destination member is set again (a new extraction), and all at once when
// there are many (an archive's entries in more folders than that come in any order).
struct UnzipControl::FolderCache {
    struct Folder {
        Fd dir;
        std::string shown;
    };
    static constexpr size_t kMostOpen = 64;
    std::map<std::string, Folder> open;  // by the destination and the folder names below it
};

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::int32_t capped(zip_uint64_t n) {
    return n > static_cast<zip_uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(n);
}

std::string local_time_text(time_t t) {
    struct tm tm {};
    if (!localtime_r(&t, &tm)) return {};
    char buf[32];
    if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm) == 0) return {};
    return buf;
}

std::int32_t attribute_bits(zip_t* z, zip_uint64_t i, const zip_stat_t& st) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    std::int32_t bits = 0;
    if (zip_file_get_external_attributes(z, i, 0, &opsys, &attr) == 0) {
        bits = static_cast<std::int32_t>(attr & 0x3F);
        if (opsys == ZIP_OPSYS_UNIX) {
            auto mode = static_cast<mode_t>(attr >> 16);
            if (S_ISDIR(mode)) bits |= 0x10;
            if (S_ISLNK(mode)) bits |= kAttrLink;
            if (mode != 0 && !(mode & S_IWUSR)) bits |= 0x01;
        }
    }
    if ((st.valid & ZIP_STAT_NAME) && st.name && *st.name &&
        st.name[std::char_traits<char>::length(st.name) - 1] == '/')
        bits |= 0x10;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        bits |= kAttrEncrypted;
    return bits;
}

bool encrypted(const zip_stat_t& st) {
    return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
}

int ask(EngineEvents* events, Message& m) {
    if (!events) return kAnswerNone;
    try {
        return events->message(m);
    } catch (...) {
        platform::log_caught("unzip message handler");
        return kAnswerNone;  // a failing handler answers nothing
    }
}

int tell(EngineEvents* events, const std::string& text, int percent) {
    if (!events) return 0;
    try {
        return events->status(kStatusEntry, text, percent);
    } catch (...) {
        platform::log_caught("unzip status handler");
        return 0;
    }
}

std::int16_t write_error(int e) {
    return e == ENOSPC || e == EDQUOT ? unzip_result::kDiskFull : unzip_result::kCreateOutput;
}

// A name for the file an extraction writes before it takes the target's place.
std::string temp_name() {
    static std::atomic<unsigned> counter{0};
    return ".trimly-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part";
}

}  // namespace

UnzipControl::UnzipControl(EngineEvents* events)
    : events_(events), folders_(std::make_unique<FolderCache>()) {}
UnzipControl::~UnzipControl() {
    wipe_secret(password);
}

std::int16_t UnzipControl::run(int action) {
    if (busy_) return result = unzip_result::kBusy;
    busy_ = true;
    std::int16_t code;
    try {
        code = run_action(action);
    } catch (const std::bad_alloc&) {
        code = unzip_result::kMemory;
    } catch (...) {
        platform::log_caught("unzip");
        code = unzip_result::kStructure;
    }
    busy_ = false;
    return result = code;
}

std::int16_t UnzipControl::run_action(int action) {
    switch (action) {
        case unzip_action::kOpen:
            return open_and_count();
        case unzip_action::kNext: {
            // A listing walks the directory read when the archive was opened, so each
            // step needs no look at the file (a stat per entry doubles a listing's time).
            if (!open_ || open_->path != archive_path)
                if (auto code = ensure_open()) return code;
            if (cursor_ + 1 >= open_->count) {
                cursor_ = open_->count;
                entry = {};
                return unzip_result::kIndexOutOfBounds;
            }
            return load(++cursor_);
        }
        case unzip_action::kLoad: {
            if (auto code = ensure_open()) return code;
            std::int16_t code = load(index);
            if (code == unzip_result::kOk) cursor_ = index;
            return code;
        }
        case unzip_action::kExtract:
            return extract();
        default:
            return unzip_result::kSyntax;
    }
}

std::int16_t UnzipControl::open_and_count() {
    open_.reset();
    cursor_ = -1;
    entry = {};
    count = 0;
    if (auto code = ensure_open()) return code;
    count = capped(static_cast<zip_uint64_t>(open_->count));
    return unzip_result::kOk;
}

std::int16_t UnzipControl::ensure_open() {
    if (archive_path.empty()) return unzip_result::kFileNotFound;
    struct stat st {};
    if (::stat(archive_path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? unzip_result::kFileNotFound
                                                   : unzip_result::kOpenArchive;
    if (!S_ISREG(st.st_mode)) return unzip_result::kOpenArchive;
    if (open_ && open_->path == archive_path && same_file(open_->st, st)) return unzip_result::kOk;
    if (open_ && open_->path != archive_path) cursor_ = -1;
    open_.reset();
    Error e;
    auto o = std::make_unique<Open>();
    // An archive this process has just written is read from the copy it kept.
    o->kept = written_file(archive_path, st);
    ArchivePtr z = o->kept ? open_archive_from_bytes(*o->kept, ZIP_RDONLY, e)
                           : open_archive(archive_path, ZIP_RDONLY, e);
    if (!z)
        return unzip_code_for(e.zip_code(), e.sys_code(), Stage::OpenArchive, archive_path, false);
    o->count = zip_get_num_entries(z.get(), 0);
    o->z = std::move(z);
    o->path = archive_path;
    o->st = st;
    open_ = std::move(o);
    return unzip_result::kOk;
}

std::int16_t UnzipControl::load(std::int64_t i) {
    entry = {};
    if (i < 0 || i >= open_->count) return unzip_result::kIndexOutOfBounds;
    zip_stat_t st;
    zip_stat_init(&st);
    auto ui = static_cast<zip_uint64_t>(i);
    if (zip_stat_index(open_->z.get(), ui, 0, &st) != 0) {
        zip_error_t* e = zip_get_error(open_->z.get());
        return unzip_code_for(zip_error_code_zip(e), zip_error_code_system(e), Stage::Read,
                              archive_path, false);
    }
    entry.index = static_cast<std::int32_t>(i);
    if (st.valid & ZIP_STAT_SIZE) entry.size = capped(st.size);
    if (st.valid & ZIP_STAT_COMP_SIZE) entry.compressed_size = capped(st.comp_size);
    if (st.valid & ZIP_STAT_COMP_METHOD) entry.method = st.comp_method;
    if (st.valid & ZIP_STAT_MTIME) entry.date_time = local_time_text(st.mtime);
    if ((st.valid & ZIP_STAT_SIZE)) entry.full_size = st.size;
    if ((st.valid & ZIP_STAT_COMP_SIZE)) entry.full_compressed_size = st.comp_size;
    if ((st.valid & ZIP_STAT_NAME) && st.name) {
        entry.name = name_code_page.empty() ? std::string(st.name)
                                            : decoded_name(open_->z.get(), ui, name_code_page);
        const char* raw = zip_get_name(open_->z.get(), ui, ZIP_FL_ENC_RAW);
        if (raw) entry.raw_name = raw;
        // Only a name with bytes beyond ASCII has an encoding to tell.
        const bool plain = std::all_of(entry.raw_name.begin(), entry.raw_name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!plain) {
            const char* strict = zip_get_name(open_->z.get(), ui, ZIP_FL_ENC_STRICT);
            entry.utf8_name =
                strict && entry.raw_name == strict && platform::is_utf8(entry.raw_name);
        }
    }
    entry.attributes = attribute_bits(open_->z.get(), ui, st);
    return unzip_result::kOk;
}

// Where an extracted entry goes: its folder below the destination (never above it, no
// link followed), its file name there and the path shown to the person.
struct UnzipControl::Target {
    int dir = -1;  // the folder cache's
    std::string file;
    std::string shown;
    bool exists = false;  // a file of that name is there already
};

std::int16_t UnzipControl::extract() {
    using namespace unzip_result;
    // 1: the entry, read afresh
    if (auto code = ensure_open()) return code;
    if (auto code = load(index)) return code;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(open_->z.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0)
        return kStructure;
    // 2: its folder
    Target target;
    written_path.clear();
    if (auto code = open_target(target)) return code;
    written_path = target.shown;
    if (target.file.empty()) return kOk;  // a folder entry
    // 3: an existing file is replaced only when the person agrees
    if (auto code = confirm_replace(target)) return code;
    // 4: the data, in place or beside an existing file that it then replaces
    return write_entry(target, st);
}

std::int16_t UnzipControl::open_target(Target& target) {
    using namespace unzip_result;
    auto name = safe_extract_name(entry.name, no_folder_names);
    if (!name) return kUnsafeName;
    std::string dest = destination.empty() ? "." : destination;
    std::string key = dest;
    for (const auto& part : name->folders) (key += '\0') += part;
    auto& open = folders_->open;
    auto found = open.find(key);
    // A folder removed since it was opened takes no more files.
    struct stat st {};
    if (found != open.end() && (::fstat(found->second.dir.get(), &st) != 0 || st.st_nlink == 0)) {
        open.erase(found);
        found = open.end();
    }
    if (found == open.end()) {
        std::error_code ec;
        std::filesystem::create_directories(dest, ec);
        Fd dir(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir) return kCreateOutput;
        std::string shown = dest;
        if (shown.back() != '/') shown += '/';
        for (const auto& part : name->folders) {
            if (::mkdirat(dir.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
                return write_error(errno);
            // A link planted below the destination is not followed.
            Fd sub(
                ::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!sub) return kCreateOutput;
            dir = std::move(sub);
            shown += part + "/";
        }
        if (open.size() >= FolderCache::kMostOpen) open.clear();
        found = open.emplace(std::move(key), FolderCache::Folder{std::move(dir), std::move(shown)})
                    .first;
    }
    const FolderCache::Folder& cache = found->second;
    target.shown = cache.shown + name->file;
    target.file = name->file;
    target.dir = cache.dir.get();
    return kOk;
}

std::int16_t UnzipControl::confirm_replace(Target& target) {
    using namespace unzip_result;
    struct stat existing {};
    if (::fstatat(target.dir, target.file.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) return kOk;
    target.exists = true;
    if (S_ISDIR(existing.st_mode)) return kCreateOutput;
    if (overwrite || yes_to_all_) return kOk;
    Message m{kMessageOverwrite, 3 + 32,
              "'" + target.shown + "' already exists.\r\nOverwrite the existing file?", ""};
    switch (ask(events_, m)) {
        case kAnswerYes:
            return kOk;
        case kAnswerYesToAll:
            yes_to_all_ = true;
            return kOk;
        case kAnswerCancel:
            return kCancelled;
        default:
            return kSkipped;  // No, or nobody answered: the file stays
    }
}

// A file that is there already is written beside it and renamed over it only when
// complete, so a failure leaves it as it was; a new file is written in place (one rename
// less per entry) and removed on failure. Either way no partial file stays.
std::int16_t UnzipControl::write_entry(const Target& target, const zip_stat_t& st) {
    using namespace unzip_result;
    zip_t* z = open_->z.get();
    const char* pw = decrypt && !password.empty() ? password.c_str() : nullptr;
    const bool encrypted_entry = encrypted(st) && pw;
    FilePtr f(zip_fopen_index_encrypted(z, static_cast<zip_uint64_t>(index), 0, pw));
    if (!f) {
        zip_error_t* e = zip_get_error(z);
        return unzip_code_for(zip_error_code_zip(e), zip_error_code_system(e), Stage::Read,
                              archive_path, encrypted_entry);
    }
    const int dir = target.dir;
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    std::string written = target.exists ? temp_name() : target.file;
    Fd out(::openat(dir, written.c_str(), flags, 0666));
    if (!out && errno == EEXIST && !target.exists) {
        // Made by someone else since it was looked for: the careful way after all.
        written = temp_name();
        out = Fd(::openat(dir, written.c_str(), flags, 0666));
    }
    if (!out) return write_error(errno);
    auto fail = [&](std::int16_t code) {
        out.reset();
        ::unlinkat(dir, written.c_str(), 0);
        return code;
    };
    if (auto code = copy_data(f.get(), out.get(), st, encrypted_entry)) return fail(code);
    if (st.valid & ZIP_STAT_MTIME) {
        struct timespec times[2] = {{st.mtime, 0}, {st.mtime, 0}};
        ::futimens(out.get(), times);
    }
    if (int e = out.close()) return fail(write_error(e));
    if (written != target.file && ::renameat(dir, written.c_str(), dir, target.file.c_str()) != 0)
        return fail(write_error(errno));
    return kOk;
}

// The entry's bytes into `out`, line ends turned when asked for a text entry, with
// progress and the person's stop.
std::int16_t UnzipControl::copy_data(zip_file_t* f, int out, const zip_stat_t& st,
                                     bool encrypted_entry) {
    using namespace unzip_result;
    // One buffer for every entry: a fresh one per entry costs more than a small entry.
    std::vector<char>& buf = buffer_;
    if (buf.empty()) buf.resize(256 * 1024);
    std::uint64_t total = (st.valid & ZIP_STAT_SIZE) ? st.size : 0, done = 0;
    bool first = true, text = false, prev_cr = false;
    int last_pc = -1;
    const std::string status_text = "Extracting " + entry.name;
    for (;;) {
        zip_int64_t n = zip_fread(f, buf.data(), buf.size());
        if (n < 0) {
            zip_error_t* e = zip_file_get_error(f);
            return unzip_code_for(zip_error_code_zip(e), zip_error_code_system(e), Stage::Read,
                                  archive_path, encrypted_entry);
        }
        if (n == 0) break;
        std::string_view chunk(buf.data(), static_cast<size_t>(n));
        if (first) text = lf_to_crlf && looks_like_text(chunk.substr(0, 8192));
        first = false;
        std::string converted;
        if (text) {
            converted = detail::lf_to_crlf(chunk, prev_cr);
            chunk = converted;
        }
        if (int e = platform::posix::write_all(out, chunk)) return write_error(e);
        done += static_cast<std::uint64_t>(n);
        int pc = percent_of(done, total);
        if (pc != last_pc) {
            last_pc = pc;
            if (tell(events_, status_text, pc > 100 ? 100 : pc) != 0) return kApplicationCancelled;
        }
    }
    if (last_pc < 0 && tell(events_, status_text, 100) != 0) return kApplicationCancelled;
    return kOk;
}

std::string UnzipControl::guess_name_code_page() {
    if (busy_ || ensure_open() != unzip_result::kOk) return {};
    std::vector<std::string_view> names;
    zip_t* z = open_->z.get();
    for (std::int64_t i = 0; i < open_->count; ++i) {
        auto ui = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(z, ui, ZIP_FL_ENC_RAW);
        if (!raw) continue;
        std::string_view r = raw;
        if (std::all_of(r.begin(), r.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            continue;  // nothing to guess from
        const char* strict = zip_get_name(z, ui, ZIP_FL_ENC_STRICT);
        if (strict && std::string_view(raw) == strict) continue;  // flagged UTF-8, or ASCII
        names.emplace_back(raw);
    }
    return platform::guess_code_page(names);
}

void UnzipControl::set(int id, const Variant& v) {
    switch (id) {
        case unzip_member::kArchivePath:
            archive_path = v.as_text();
            break;
        case unzip_member::kIndex:
            index = v.as_long();
            break;
        case unzip_member::kDestination:
            destination = v.as_text();
            folders_->open.clear();
            break;
        case unzip_member::kOverwrite:
            overwrite = v.as_bool();
            yes_to_all_ = false;  // a new extraction asks again
            break;
        case unzip_member::kNoFolderNames:
            no_folder_names = v.as_bool();
            break;
        case unzip_member::kCount:
            count = v.as_long();
            break;
        case unzip_member::kLfToCrlf:
            lf_to_crlf = v.as_bool();
            break;
        case unzip_member::kDecrypt:
            decrypt = v.as_bool();
            break;
        case unzip_member::kPassword:
            wipe_secret(password);
            password = v.as_text();
            break;
        case unzip_member::kResult: {
            std::int32_t n = v.as_long();
            if (n < INT16_MIN || n > INT16_MAX) throw HostError(err::kOverflow, "Overflow");
            result = static_cast<std::int16_t>(n);
            break;
        }
        case unzip_member::kEntryIndex:
            entry.index = v.as_long();
            break;
        case unzip_member::kEntrySize:
            entry.size = v.as_long();
            break;
        case unzip_member::kEntryCompressedSize:
            entry.compressed_size = v.as_long();
            break;
        case unzip_member::kEntryMethod:
            entry.method = v.as_long();
            break;
        case unzip_member::kEntryDateTime:
            entry.date_time = v.as_text();
            break;
        case unzip_member::kEntryName:
            entry.name = v.as_text();
            break;
        case unzip_member::kEntryAttributes:
            entry.attributes = v.as_long();
            break;
        case unzip_member::kAction:
            action_ = v.as_long();
            if (action_ != 0) run(action_);
            break;
        default:
            other_[id] = v;
    }
}

Variant UnzipControl::get(int id) const {
    switch (id) {
        case unzip_member::kArchivePath:
            return archive_path;
        case unzip_member::kIndex:
            return index;
        case unzip_member::kDestination:
            return destination;
        case unzip_member::kOverwrite:
            return overwrite;
        case unzip_member::kNoFolderNames:
            return no_folder_names;
        case unzip_member::kCount:
            return count;
        case unzip_member::kLfToCrlf:
            return lf_to_crlf;
        case unzip_member::kDecrypt:
            return decrypt;
        case unzip_member::kPassword:
            return password;
        case unzip_member::kResult:
            return std::int32_t{result};
        case unzip_member::kEntryIndex:
            return entry.index;
        case unzip_member::kEntrySize:
            return entry.size;
        case unzip_member::kEntryCompressedSize:
            return entry.compressed_size;
        case unzip_member::kEntryMethod:
            return entry.method;
        case unzip_member::kEntryDateTime:
            return entry.date_time;
        case unzip_member::kEntryName:
            return entry.name;
        case unzip_member::kEntryAttributes:
            return entry.attributes;
        case unzip_member::kAction:
            return std::int32_t{action_};
        default: {
            auto it = other_.find(id);
            return it == other_.end() ? Variant() : it->second;
        }
    }
}

void UnzipControl::clear_password() {
    wipe_secret(password);
}

void UnzipControl::clear() {
    archive_path.clear();
    index = -1;
    destination.clear();
    overwrite = false;
    no_folder_names = false;
    lf_to_crlf = false;
    decrypt = false;
    wipe_secret(password);
    count = 0;
    result = 0;
    entry = {};
    written_path.clear();
    name_code_page.clear();
    other_.clear();
    open_.reset();
    folders_->open.clear();
    cursor_ = -1;
    yes_to_all_ = false;
    action_ = 0;
}

}  // namespace platform::zip
