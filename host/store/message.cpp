// A message and its attachments as data; read from files in message_read.cpp, written in
// message_write.cpp.
#include "host/store/message.h"

#include <fcntl.h>
#include <gmime/gmime.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/store/file_content.h"
#include "host/store/gobject_ptr.h"
#include "host/store/message_gmime.h"
#include "host/store/store.h"
#include "host/store/text_util.h"
#include "platform/base/host_error.h"
#include "platform/base/posix.h"
#include "platform/base/write_error.h"

namespace mailhost {

// A line break in a header value would start a header of its own (a recipient that
// sendmail -t then obeys) or end a part's headers; it becomes a blank. GMime writes
// some values as they are, and decodes encoded line breaks when it reads.
std::string one_line(const std::string& value) {
    // Length is kept: "a\r\nb" becomes "a  b", with two blanks.
    std::string out = value;
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// A part as it is written, every byte of it: a NUL in a header of a received part must
// not cut what follows.
std::string object_bytes(GMimeObject* obj) {
    auto mem = GRef<GMimeStream>::adopt(g_mime_stream_mem_new());
    if (g_mime_object_write_to_stream(obj, nullptr, mem.get()) < 0)
        throw ParseError("a part cannot be written back");
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    // The stream owns the byte array; copying with its length keeps any NUL bytes.
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

const std::string& AttachmentData::content() const {
    // The first call fills bytes_ and drops the source, so later calls, size() and write_to use
    // the copy in memory.
    if (!bytes_) {
        // An Embedded attachment without an item falls through to its source; with neither, the
        // content is empty.
        if (method == AttachMethod::Embedded && embedded) {
            bytes_ = write_message(*embedded);
        } else {
            bytes_ = source_ ? source_->load() : std::string();
        }
        source_.reset();
    }
    return *bytes_;
}

std::string AttachmentData::shown_name() const {
    if (!display_name.empty()) return display_name;
    if (file_name.empty() && method == AttachMethod::Embedded && embedded)
        return embedded->header("Subject");
    return file_name;
}

long AttachmentData::size() const {
    if (method == AttachMethod::Link) return 0;
    if (!bytes_) {
        // Before the content is loaded, a file or a parsed part reports its size without being
        // read into memory.
        if (auto file = std::dynamic_pointer_cast<const FileContent>(source_))
            return static_cast<long>(file->bytes());
        if (auto parsed = std::dynamic_pointer_cast<const PartSource>(source_))
            return static_cast<long>(parsed->bytes());
    }
    // Any other case loads and keeps the content, and for Embedded that writes the whole embedded
    // message.
    return static_cast<long>(content().size());
}

void AttachmentData::write_to(int fd) const {
    if (!bytes_) {
        // The streaming paths return without filling bytes_, so the content stays out of memory.
        if (auto file = std::dynamic_pointer_cast<const FileContent>(source_)) {
            file->copy_to(fd);
            return;
        }
        if (auto parsed = std::dynamic_pointer_cast<const PartSource>(source_)) {
            parsed->write_to(fd);
            return;
        }
    }
    const std::string& bytes = content();
    // The loop resumes after partial writes and retries on EINTR; a write that returns 0 counts as
    // a failure.
    for (size_t done = 0; done < bytes.size();) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            throw platform::HostError(platform::write_error_number(errno),
                                      "cannot write the attachment");
        done += static_cast<size_t>(w);
    }
}

std::string new_message_id() {
    ensure_gmime();
    // GMime builds the id with the given domain, and the angle brackets are added here.
    GFreeString id(g_mime_utils_generate_message_id("trimly.localhost"));
    return "<" + id.str() + ">";
}

std::string MessageData::header(std::string_view name) const {
    // Names compare case-insensitively, and the first matching header wins.
    for (const auto& [n, v] : headers)
        if (to_lower(n) == to_lower(name)) return v;
    return {};
}

void MessageData::set_header(std::string_view name, const std::string& raw) {
    const std::string value = one_line(raw);
    auto it = std::find_if(headers.begin(), headers.end(),
                           [&](const auto& h) { return to_lower(h.first) == to_lower(name); });
    // An empty value, including one that was only line breaks before one_line, removes only the
    // first header of that name.
    if (value.empty()) {
        if (it != headers.end()) headers.erase(it);
        return;
    }
    // An existing header keeps its place and its name's spelling; a new one goes to the end.
    if (it != headers.end()) {
        it->second = value;
    } else {
        headers.emplace_back(std::string(name), value);
    }
}

std::string MessageData::field(std::string_view key) const {
    // Keys are lower-cased both when stored and when looked up.
    auto it = fields.find(to_lower(key));
    return it == fields.end() ? std::string() : it->second;
}

void MessageData::set_field(std::string_view key, const std::string& raw) {
    const std::string value = one_line(raw);
    if (value.empty()) {
        fields.erase(to_lower(key));
    } else {
        fields[to_lower(key)] = value;
    }
}

std::string MessageData::message_class() const {
    const std::string c = field("message-class");
    return c.empty() ? "IPM.Note" : c;
}

NamedProperty* MessageData::find_named(std::string_view name, std::string_view propset) {
    // Both sides are compared in canonical form, so a property filed under the earlier set matches
    // a lookup under public strings.
    const std::string set = canonical_propset(propset);
    for (NamedProperty& p : named)
        if (to_lower(p.name) == to_lower(name) && canonical_propset(p.propset) == set) return &p;
    return nullptr;
}

std::string canonical_propset(std::string_view propset) {
    // Trimmed and upper-cased before the mapping: "0820060000000000c000000000000046" becomes
    // kPublicStrings.
    std::string out(trim(propset));
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out == kEarlierUserPropertySet ? std::string(kPublicStrings) : out;
}

const NamedProperty* MessageData::find_named(std::string_view name,
                                             std::string_view propset) const {
    // Shares the lookup with the non-const overload, which only reads.
    return const_cast<MessageData*>(this)->find_named(name, propset);
}

void ensure_gmime() {
    // call_once runs g_mime_init a single time even when threads race here.
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

std::string guess_mime_type(std::string_view file_name) {
    static const std::pair<const char*, const char*> table[] = {
        {".txt", "text/plain"},
        {".htm", "text/html"},
        {".html", "text/html"},
        {".csv", "text/csv"},
        {".gif", "image/gif"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".png", "image/png"},
        {".bmp", "image/bmp"},
        {".pdf", "application/pdf"},
        {".zip", "application/zip"},
        {".doc", "application/msword"},
        {".xls", "application/vnd.ms-excel"},
        {".ppt", "application/vnd.ms-powerpoint"},
        {".rtf", "application/rtf"},
        {".wav", "audio/wav"},
        {".mp3", "audio/mpeg"},
        {".exe", "application/x-msdownload"},
        {".xml", "application/xml"},
    };
    // The last dot decides and case is ignored: "Q1.Report.PDF" gives application/pdf. A name with
    // no dot or an unlisted extension gives application/octet-stream.
    const auto dot = file_name.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string ext = to_lower(file_name.substr(dot));
        for (const auto& [e, t] : table)
            if (ext == e) return t;
    }
    return "application/octet-stream";
}

}  // namespace mailhost
