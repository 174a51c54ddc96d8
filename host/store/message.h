#pragma once
// A stored message in memory, and its RFC 5322 form (read and written with GMime).
// host/README.md describes the form for other readers.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/store/fsutil.h"
#include "platform/base/variant.h"

namespace mailhost {

// Attachment methods, numbered as the object model numbers attachment types.
enum class AttachMethod { ByValue = 1, Link = 4, Embedded = 5, Ole = 6 };

struct MessageData;

// Where the bytes of an attachment read from a file come from: decoded on first use.
class ContentSource {
  public:
    virtual ~ContentSource() = default;
    virtual std::string load() const = 0;
};

struct AttachmentData {
    std::uint64_t key = 0;  // identity while in memory; not stored
    AttachMethod method = AttachMethod::ByValue;
    std::string file_name;
    std::string display_name;   // shown name; the file name when empty
    std::string content_id;     // without angle brackets
    std::string mime_type;      // "type/subtype"; guessed from the name when empty
    std::string link_path;      // Link: the file linked to
    std::string link_seal;      // Link: the host's seal of link_path; empty when it arrived
    std::string original_part;  // Link read without a seal: its part as it came, kept as is
    std::shared_ptr<MessageData> embedded;  // Embedded: the item inside

    // Content of ByValue and Ole attachments.
    void set_content(std::string bytes) {
        bytes_ = std::move(bytes);
        source_.reset();
    }
    void set_source(std::shared_ptr<const ContentSource> s) {
        source_ = std::move(s);
        bytes_.reset();
    }
    const std::string& content() const;
    // The source the content still comes from (null once it is held in memory).
    const std::shared_ptr<const ContentSource>& source() const { return source_; }
    // Writes the content to an open file without holding it whole in memory when it
    // comes from a file; HostError on a failed write.
    void write_to(int fd) const;
    // Bytes of the content (of the embedded message's file for Embedded; 0 for Link).
    long size() const;
    // The display name, else the file name, else (a forwarded item carries neither) the
    // embedded item's subject.
    std::string shown_name() const;

  private:
    mutable std::optional<std::string> bytes_;
    mutable std::shared_ptr<const ContentSource> source_;
};

struct NamedProperty {
    std::string propset;  // GUID as 32 hex digits
    std::string name;
    platform::Variant value;
};

// Security flags (PR_SECURITY_FLAGS): the message, as read, is signed or encrypted.
inline constexpr int kSecuritySigned = 1;
inline constexpr int kSecurityEncrypted = 2;

struct MessageData {
    // Top-level headers other than the MIME structure and our own X-Trimly- ones, in
    // order, with decoded values; kept as they came so rewriting loses nothing.
    std::vector<std::pair<std::string, std::string>> headers;
    // Our properties (X-Trimly-<Key>), keys in lower case.
    std::map<std::string, std::string> fields;
    std::vector<NamedProperty> named;
    std::string body;  // text/plain, UTF-8
    std::string html;  // text/html, UTF-8
    std::vector<AttachmentData> attachments;
    // Signed or encrypted parts were read (never written: a rewrite cannot keep them).
    int security = 0;

    std::string header(std::string_view name) const;                   // "" when absent
    void set_header(std::string_view name, const std::string& value);  // "" removes
    std::string field(std::string_view key) const;
    void set_field(std::string_view key, const std::string& value);  // "" removes
    std::string message_class() const;                               // "IPM.Note" when unset

    NamedProperty* find_named(std::string_view name, std::string_view propset);
    const NamedProperty* find_named(std::string_view name, std::string_view propset) const;
};

// Raised when a file is not a message GMime can read.
struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void ensure_gmime();
MessageData parse_message(std::string_view bytes);
// The message in the file at `path`. From `in_memory_below` bytes on, the attachments
// stay in the file (open until the last of them is let go) and are read from it as they
// are used; HostError when the file cannot be read or, later, when it was rewritten in
// place meanwhile. A file renamed or removed meanwhile still reads as it was.
inline constexpr std::uint64_t kParseInMemoryBelow = 1024 * 1024;
MessageData parse_message_file(const std::filesystem::path& path,
                               std::uint64_t in_memory_below = kParseInMemoryBelow);
// The same, with the stamp of the content it read, taken from the open file: whatever
// happens to the name meanwhile, the stamp is that of the bytes read.
MessageData parse_message_file(const std::filesystem::path& path, FileStamp& stamp,
                               std::uint64_t in_memory_below = kParseInMemoryBelow);
// A fresh "<...@trimly.localhost>" for a message that has none.
std::string new_message_id();
// The whole message file; adds Date, Message-ID and MIME-Version when absent.
std::string write_message(const MessageData& m);
// The same written to `fd`: spooled attachments go from their files to it without
// being held in memory. HostError when it cannot be written.
void write_message(const MessageData& m, int fd);

// The content type for a file name ("report.pdf" -> "application/pdf").
std::string guess_mime_type(std::string_view file_name);

// PS_PUBLIC_STRINGS {00020329-0000-0000-C000-000000000046} in CDO's byte-order form: the
// set of an item's user properties and of the named fields CDO adds by default.
inline constexpr const char* kPublicStrings = "2903020000000000C000000000000046";
// The set earlier versions of the host filed user properties under (PSETID_Common,
// {00062008-0000-0000-C000-000000000046}); messages they wrote are read as public strings.
inline constexpr const char* kEarlierUserPropertySet = "0820060000000000C000000000000046";
// A property set id as it is kept: upper-case hex, the earlier set read as public strings.
std::string canonical_propset(std::string_view propset);

}  // namespace mailhost
