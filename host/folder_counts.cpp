#include "host/folder_counts.h"

#include <fcntl.h>

#include "host/gobject_ptr.h"
#include "host/message.h"
#include "host/mime_parts.h"
#include "host/text_util.h"

namespace mailhost {

namespace {

void count_parts(GMimeObject* obj, bool& have_body, bool& have_html, long& attachments) {
    if (GMIME_IS_MULTIPART(obj)) {
        GMimeMultipart* mp = GMIME_MULTIPART(obj);
        const int n = g_mime_multipart_get_count(mp);
        for (int i = 0; i < n; ++i)
            count_parts(g_mime_multipart_get_part(mp, i), have_body, have_html, attachments);
        return;
    }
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

// The number of attachments, or nothing when the file is not a message. Only the
// structure is read: the parser leaves part contents in the file.
std::optional<long> count_attachments(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    auto stream = GRef<GMimeStream>::adopt(g_mime_stream_fs_new(fd));
    char first[512];
    const gssize n = g_mime_stream_read(stream.get(), first, sizeof first);
    if (n <= 0 || !starts_with_header(std::string_view(first, static_cast<size_t>(n))))
        return std::nullopt;
    g_mime_stream_reset(stream.get());
    auto parser = GRef<GMimeParser>::adopt(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_persist_stream(parser.get(), TRUE);
    auto msg = GRef<GMimeMessage>::adopt(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!msg) return std::nullopt;
    bool have_body = false, have_html = false;
    long attachments = 0;
    if (GMimeObject* body = g_mime_message_get_mime_part(msg.get()))
        count_parts(body, have_body, have_html, attachments);
    return attachments;
}

}  // namespace

FolderCounts count_folder(const MailStore& store, const FolderNode& folder) {
    ensure_gmime();
    FolderCounts out;
    for (const MessageFile& f : store.list(folder, false)) {
        std::error_code ec;
        if (!fs::exists(f.path, ec)) continue;  // moved or deleted since the listing
        if (auto n = count_attachments(f.path)) {
            ++out.messages;
            out.attachments += *n;
        } else {
            ++out.unreadable;
        }
    }
    return out;
}

}  // namespace mailhost
