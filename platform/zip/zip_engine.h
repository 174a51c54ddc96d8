#pragma once
// The zip and unzip controls: members by role (and by their dispatch numbers, for
// callers that reset them from tables), actions that run synchronously, a result
// code, and events raised through a port while an action runs.
//
// Entry names, paths and texts are UTF-8. Passwords live only in the members and are
// wiped by clear() and on destruction; the engine never logs them.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/operation.h"
#include "platform/base/variant.h"

// libzip's own types, named without including its header.
struct zip_stat;
struct zip_file;

namespace platform::zip {

// ---- members by dispatch number ----

// Zip control (see the members of ZipControl).
namespace zip_member {
inline constexpr int kArchivePath = 1;
inline constexpr int kItemList = 2;
inline constexpr int kLevel = 8;
inline constexpr int kUseTempFolder = 10;
inline constexpr int kTempFolder = 11;
inline constexpr int kDeleteOriginals = 15;
inline constexpr int kNoFolderNames = 17;
inline constexpr int kLfToCrlf = 18;
inline constexpr int kCommentOn = 19;
inline constexpr int kComment = 20;
inline constexpr int kEncrypt = 34;
inline constexpr int kPassword = 35;
inline constexpr int kMultiVolume = 37;
inline constexpr int kResult = 39;
inline constexpr int kAction = 40;
inline constexpr int kContent = 44;
// Switches without a role in this engine: kept and read back unchanged; the
// add-in's reset turns them on.
inline constexpr int kNeutralSwitches[] = {9};
}  // namespace zip_member

// Unzip control (see the members of UnzipControl).
namespace unzip_member {
inline constexpr int kArchivePath = 1;
inline constexpr int kIndex = 3;
inline constexpr int kDestination = 4;
inline constexpr int kOverwrite = 10;
inline constexpr int kNoFolderNames = 13;
inline constexpr int kCount = 16;
inline constexpr int kLfToCrlf = 19;
inline constexpr int kDecrypt = 20;
inline constexpr int kPassword = 21;
inline constexpr int kResult = 24;
inline constexpr int kEntryIndex = 25;
inline constexpr int kEntrySize = 26;
inline constexpr int kEntryCompressedSize = 27;
inline constexpr int kEntryMethod = 28;
inline constexpr int kEntryDateTime = 31;
inline constexpr int kEntryName = 32;
inline constexpr int kEntryAttributes = 33;
inline constexpr int kAction = 34;
// Switches without a role in this engine: kept and read back unchanged; the
// add-in's reset turns them on.
inline constexpr int kNeutralSwitches[] = {11, 14, 15};
}  // namespace unzip_member

// ---- result codes ----

// Zip control (member 39).
namespace zip_result {
inline constexpr std::int16_t kOk = 0;
inline constexpr std::int16_t kBusy = 1;
inline constexpr std::int16_t kUnexpectedEnd = 2;
inline constexpr std::int16_t kStructure = 3;
inline constexpr std::int16_t kMemory = 4;
inline constexpr std::int16_t kInternal = 5;
inline constexpr std::int16_t kCommentFormat = 7;
inline constexpr std::int16_t kCancelled = 9;
inline constexpr std::int16_t kTempFile = 10;
inline constexpr std::int16_t kReadSeek = 11;
inline constexpr std::int16_t kNothingToDo = 12;
inline constexpr std::int16_t kMissingArchive = 13;
inline constexpr std::int16_t kWrite = 14;
inline constexpr std::int16_t kOpenToWrite = 15;
inline constexpr std::int16_t kBadParameters = 16;
inline constexpr std::int16_t kOpenToRead = 18;
inline constexpr std::int16_t kBadCombination = 20;
inline constexpr std::int16_t kMultiVolume = 21;
}  // namespace zip_result

// Unzip control (member 24).
namespace unzip_result {
inline constexpr std::int16_t kOk = 0;
inline constexpr std::int16_t kUnexpectedEnd = 2;
inline constexpr std::int16_t kStructure = 3;
inline constexpr std::int16_t kMemory = 4;
inline constexpr std::int16_t kFileNotFound = 9;
inline constexpr std::int16_t kIndexOutOfBounds = 25;
inline constexpr std::int16_t kCreateOutput = 28;
inline constexpr std::int16_t kOpenArchive = 29;
inline constexpr std::int16_t kBadCrc = 39;
inline constexpr std::int16_t kApplicationCancelled = 40;
inline constexpr std::int16_t kEncrypted = 41;
inline constexpr std::int16_t kUnknownMethod = 42;
inline constexpr std::int16_t kBadPassword = 44;
inline constexpr std::int16_t kBusy = 45;
inline constexpr std::int16_t kSyntax = 47;
inline constexpr std::int16_t kCancelled = 48;
inline constexpr std::int16_t kSkipped = 49;
inline constexpr std::int16_t kDiskFull = 50;
// Beyond the original codes: the stored name would leave the destination (a root, a
// drive letter, ".."), so the entry was refused before anything was written.
inline constexpr std::int16_t kUnsafeName = 51;
}  // namespace unzip_result

// ---- actions ----

namespace zip_action {
inline constexpr int kPutBack = 1;      // replace entries by the listed (changed) files
inline constexpr int kDelete = 2;       // delete the listed entries
inline constexpr int kAdd = 4;          // add the listed files; the archive is created or added to
inline constexpr int kAddFromText = 5;  // one entry named by the item list, content member 44
}  // namespace zip_action

namespace unzip_action {
inline constexpr int kOpen = 1;     // open the archive and count its entries
inline constexpr int kNext = 2;     // load the next entry's information (as read at kOpen)
inline constexpr int kLoad = 7;     // load the information of the entry at member 3
inline constexpr int kExtract = 8;  // extract the entry at member 3
}  // namespace unzip_action

// ---- events ----

// Answers, numbered as message-box answers.
inline constexpr int kAnswerNone = -1;
inline constexpr int kAnswerCancel = 2;
inline constexpr int kAnswerYesToAll = 5;
inline constexpr int kAnswerYes = 6;
inline constexpr int kAnswerNo = 7;
// A question of the application's own ("No to all"); the engine takes it as No.
inline constexpr int kAnswerNoToAll = 8;

// Message kinds the engine raises.
inline constexpr int kMessageOverwrite = 8;

// Status channels: 1 follows the current entry, 2 the whole action.
inline constexpr int kStatusEntry = 1;
inline constexpr int kStatusAction = 2;

struct Message {
    int kind = 0;
    int style = 0;       // message-box style word for the question
    std::string prompt;  // the handler may rewrite prompt and title
    std::string title;
};

// What an application hears while an action runs. The defaults handle nothing: status
// goes on, messages are answered kAnswerNone (the engine then takes its safe default:
// an existing file is not overwritten).
class EngineEvents {
  public:
    virtual ~EngineEvents() = default;
    // 0 to go on; anything else stops the action (zip 9, unzip 40).
    virtual int status(int channel, std::string_view text, int percent);
    virtual int message(Message& m);
};

// Status events onto an OperationContext: progress is reported, a requested stop
// becomes the answer that stops the action. Messages stay unhandled.
class OperationEvents : public EngineEvents {
  public:
    explicit OperationEvents(const OperationContext& ctx) : ctx_(ctx) {}
    int status(int channel, std::string_view text, int percent) override;

  private:
    const OperationContext& ctx_;
};

// ---- entries ----

// Attribute bits of member 33, beyond the file-system ones (32 archive, 16 folder,
// 8 volume, 4 system, 2 hidden, 1 read-only).
inline constexpr std::int32_t kAttrEncrypted = 32768;
inline constexpr std::int32_t kAttrLink = 65536;

struct EntryInfo {
    std::int32_t index = 0;            // 25
    std::int32_t size = 0;             // 26 uncompressed, capped at the 32-bit maximum
    std::int32_t compressed_size = 0;  // 27
    std::int32_t method = 0;           // 28 the zip format's method number
    std::string date_time;             // 31 "YYYY-MM-DD hh:mm:ss", local time
    std::string name;                  // 32 as stored
    std::int32_t attributes = 0;       // 33
    // Beyond the members: the sizes without the 32-bit cap, and the name's bytes as
    // stored with whether the archive flags them as UTF-8.
    std::uint64_t full_size = 0;
    std::uint64_t full_compressed_size = 0;
    std::string raw_name;
    bool utf8_name = false;
};

// ---- controls ----

class ZipControl {
  public:
    explicit ZipControl(EngineEvents* events = nullptr) : events_(events) {}
    ~ZipControl();
    ZipControl(const ZipControl&) = delete;
    ZipControl& operator=(const ZipControl&) = delete;

    void set_events(EngineEvents* events) { events_ = events; }

    std::string archive_path;      // 1
    std::string item_list;         // 2 "a" "b c"; for action 5 the entry name
    std::int16_t level = 5;        // 8 0 stores, 1..9 deflate
    bool use_temp_folder = false;  // 10 (the archive is always written beside itself, then renamed)
    std::string temp_folder;       // 11
    bool delete_originals = false;  // 15 remove the added files after a successful action
    bool no_folder_names = false;   // 17
    bool lf_to_crlf = false;        // 18 text files only
    bool comment_on = false;        // 19
    std::string comment;            // 20
    bool encrypt = false;           // 34 traditional PKWARE encryption
    std::string password;           // 35
    std::int32_t multi_volume = 0;  // 37
    std::string content;            // 44
    std::int16_t result = 0;        // 39
    // The code page of stored names without the UTF-8 flag, as the unzip control reads
    // them (empty: UTF-8 when valid, else CP437); entries to delete or put back are
    // found by names read that way.
    std::string name_code_page;
    // For putting back one file: the stored name (read as above) of the entry it
    // replaces. Empty: the entry is found by the file's name, which two entries of one
    // name in different folders make ambiguous.
    std::string put_back_entry;
    // For adding with folder names: the folder the names start below (a folder added
    // with its contents is stored as "folder/sub/file"). Empty: the whole path.
    std::string relative_to;

    // Runs an action, stores and returns its result. Never throws.
    std::int16_t run(int action);

    // Members by dispatch number; setting 40 runs that action. Numbers without a role
    // here are kept and read back unchanged. Raises HostError 13 when a value does not
    // convert, as the original controls did.
    void set(int id, const Variant& value);
    Variant get(int id) const;

    // Every member to empty text, False or 0 (level 5).
    void clear();
    // The password wiped from memory: it stays no longer than the job that needs it.
    void clear_password();

  private:
    std::int16_t run_action(int action);
    std::int16_t add_files(bool put_back);
    std::int16_t delete_entries();
    std::int16_t add_from_text();

    EngineEvents* events_;
    std::map<int, Variant> other_;
    int action_ = 0;
    bool busy_ = false;
};

class UnzipControl {
  public:
    explicit UnzipControl(EngineEvents* events = nullptr);
    ~UnzipControl();
    UnzipControl(const UnzipControl&) = delete;
    UnzipControl& operator=(const UnzipControl&) = delete;

    void set_events(EngineEvents* events) { events_ = events; }

    std::string archive_path;      // 1
    std::int32_t index = -1;       // 3
    std::string destination;       // 4 empty: the current folder
    bool overwrite = false;        // 10 without asking
    bool no_folder_names = false;  // 13
    bool lf_to_crlf = false;       // 19 text entries only
    bool decrypt = false;          // 20
    std::string password;          // 21
    std::int32_t count = 0;        // 16
    std::int16_t result = 0;       // 24
    EntryInfo entry;               // 25..33
    // Beyond the members: where the last extraction wrote (or would have written) its
    // entry, below the destination.
    std::string written_path;
    // The code page names without the UTF-8 flag are read in (platform/base/code_page.h);
    // empty: UTF-8 when valid, else CP437.
    std::string name_code_page;

    std::int16_t run(int action);
    void set(int id, const Variant& value);
    Variant get(int id) const;
    void clear();
    void clear_password();

    // The likely code page of the open archive's names that carry no UTF-8 flag
    // (opens the archive at archive_path when needed); empty when it cannot be read.
    std::string guess_name_code_page();

  private:
    struct Open;
    struct Target;
    struct FolderCache;
    std::int16_t run_action(int action);
    std::int16_t open_and_count();
    std::int16_t ensure_open();
    std::int16_t load(std::int64_t i);
    std::int16_t extract();
    std::int16_t open_target(Target& target);
    std::int16_t confirm_replace(Target& target);
    std::int16_t write_entry(const Target& target, const struct zip_stat& st);
    std::int16_t copy_data(zip_file* f, int out, const struct zip_stat& st, bool encrypted_entry);

    EngineEvents* events_;
    std::unique_ptr<Open> open_;
    std::unique_ptr<FolderCache> folders_;
    std::vector<char> buffer_;
    std::map<int, Variant> other_;
    std::int64_t cursor_ = -1;
    bool yes_to_all_ = false;
    int action_ = 0;
    bool busy_ = false;
};

}  // namespace platform::zip
