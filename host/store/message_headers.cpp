/*
 * Reads a message file's top-level header fields and counts its attachments for a summary. A file
 * smaller than kScanBelow is read whole and scanned; when the scan counts it, GMime parses only
 * the header block, and the scan's count stands. Larger files, and ones whose scan does not end in
 * a count or whose header block GMime rejects, are parsed by GMime from the open descriptor.
 * count_parts then walks the MIME tree. nullopt means the file could not be opened or read, or is
 * not taken as a message.
 */
#include "host/store/message_headers.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "host/store/gobject_ptr.h"
#include "host/store/message_scan.h"
#include "host/store/mime_parts.h"
#include "host/store/text_util.h"
#include "platform/base/posix.h"

namespace mailhost {

namespace {

// Walks multiparts depth first and counts attachments. role_of_leaf is passed whether a plain and
// an HTML body were already found, so its answer can depend on the parts before.
void count_parts(GMimeObject* obj, bool& have_body, bool& have_html, long& attachments) {
    if (GMIME_IS_MULTIPART(obj)) {
        GMimeMultipart* mp = GMIME_MULTIPART(obj);
        const int n = g_mime_multipart_get_count(mp);
        for (int i = 0; i < n; ++i)
            count_parts(g_mime_multipart_get_part(mp, i), have_body, have_html, attachments);
        return;
    }
    // An attached message counts as one attachment, and its own parts are not walked.
    if (GMIME_IS_MESSAGE_PART(obj)) {
        ++attachments;
        return;
    }
    if (!GMIME_IS_PART(obj)) return;
    switch (role_of_leaf(obj, have_body, have_html)) {
        case PartRole::Body:
            have_body = true;
            break;
        case PartRole::HtmlBody:
            have_html = true;
            break;
        case PartRole::Attachment:
            ++attachments;
            break;
    }
}

}  // namespace

std::optional<MessageSummary> read_message_summary(const fs::path& file) {
    FileStamp stamp;
    return read_message_summary(file, stamp);
}

std::optional<MessageSummary> read_message_summary(const fs::path& file, FileStamp& stamp,
                                                   bool top_fields) {
    ensure_gmime();
    platform::posix::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) return std::nullopt;
    // The stamp comes from the open descriptor, so it describes the bytes read here even if the
    // name is replaced meanwhile.
    stamp = stamp_of(st);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size < kScanBelow) {
        // The scan counts the attachments; GMime reads the header block alone, which
        // gives the same top fields as the whole message without walking its parts.
        std::string bytes(size, '\0');
        size_t got = 0;
        // A non-zero return is a read error. The resize keeps only what was read if the file
        // shrank after fstat.
        if (platform::posix::pread_all(fd.get(), bytes.data(), bytes.size(), 0, got))
            return std::nullopt;
        bytes.resize(got);
        const StructureScan scan = scan_structure(bytes);
        if (scan.verdict == StructureScan::Verdict::NotAMessage) return std::nullopt;
        // Counted by the scan, the message is one the full read takes.
        if (scan.verdict == StructureScan::Verdict::Counted && !top_fields)
            return MessageSummary{{}, scan.attachments};
        if (scan.verdict == StructureScan::Verdict::Counted) {
            auto stream = GRef<GMimeStream>::adopt(
                g_mime_stream_mem_new_with_buffer(bytes.data(), scan.header_end));
            auto parser = GRef<GMimeParser>::adopt(g_mime_parser_new_with_stream(stream.get()));
            auto msg =
                GRef<GMimeMessage>::adopt(g_mime_parser_construct_message(parser.get(), nullptr));
            // When GMime rejects the header block, the full parse below decides.
            if (msg) {
                MessageSummary out;
                out.top = top_headers_of(msg.get());
                out.attachments = scan.attachments;
                return out;
            }
        }
    }
    int error = 0;
    if (!file_begins_with_header(fd.get(), size, error)) return std::nullopt;
    // Ownership of the descriptor passes to the stream.
    auto stream = GRef<GMimeStream>::adopt(g_mime_stream_fs_new(fd.release()));
    auto parser = GRef<GMimeParser>::adopt(g_mime_parser_new_with_stream(stream.get()));
    // Parts refer to ranges of the file instead of holding copies of their content.
    g_mime_parser_set_persist_stream(parser.get(), TRUE);
    auto msg = GRef<GMimeMessage>::adopt(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!msg) return std::nullopt;
    MessageSummary out;
    out.top = top_headers_of(msg.get());
    bool have_body = false, have_html = false;
    // A message with no MIME part summarises with zero attachments.
    if (GMimeObject* body = g_mime_message_get_mime_part(msg.get()))
        count_parts(body, have_body, have_html, out.attachments);
    return out;
}

}  // namespace mailhost
