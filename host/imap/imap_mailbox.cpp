/*
 * Carries out mailbox operations over one Connection: the folder list from LIST with pipelined
 * STATUS counts, a SELECT's state, a summary listing from one UID FETCH, message bodies spooled
 * into unnamed files, APPEND through a literal, and flag changes with single-UID expunges. Most
 * methods send one or more commands, each giving back a tag, and then call finish on those tags in
 * the order they were sent. Untagged responses go to handlers that read the parsed Value lists.
 * select records the folder in selected_, and the UID commands after it act on whichever folder
 * the server last selected.
 */
#include "host/imap/imap_mailbox.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "host/imap/body_structure.h"
#include "host/store/maildir_layout.h"
#include "platform/base/host_error.h"
#include "platform/base/text.h"

namespace mailhost::imap {

namespace {

// A mailbox name as a command argument.
std::string mailbox_arg(const std::string& mailbox) {
    // Every command in this file that names a mailbox builds that argument here.
    return imap_quoted(mailbox);
}

// "1:5,7,9:12" for sorted UIDs, in pieces of at most `per` UIDs.
std::vector<std::string> uid_sets(std::vector<std::uint32_t> uids, size_t per) {
    // Sorting and removing duplicates lets consecutive UIDs merge into ranges; for example,
    // {9,3,4,5,9,7} becomes {3,4,5,7,9}, which gives "3:5,7,9". `per` counts UIDs, not ranges, so
    // with per 2 the pieces are "3:4", "5,7" and "9". `per` must be above zero, because `from`
    // advances by it. An empty list gives no sets.
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    std::vector<std::string> sets;
    for (size_t from = 0; from < uids.size(); from += per) {
        const size_t to = std::min(uids.size(), from + per);
        std::string set;
        for (size_t i = from; i < to;) {
            // j moves forward while the next UID is exactly one more, so i..j is a single run
            // written as "i:j".
            size_t j = i;
            while (j + 1 < to && uids[j + 1] == uids[j] + 1) ++j;
            if (!set.empty()) set += ',';
            set += std::to_string(uids[i]);
            if (j > i) set += ":" + std::to_string(uids[j]);
            i = j + 1;
        }
        sets.push_back(set);
    }
    return sets;
}

// The value after `key` in a FETCH response's (key value key value ...) list.
const Value* fetch_item(const Value& list, std::string_view key) {
    // Steps over key/value pairs two at a time, compares keys case-insensitively, and ignores an
    // odd trailing key. Returns null when the key is absent.
    for (size_t i = 0; i + 1 < list.items.size(); i += 2)
        if (platform::iequals(list.items[i].str(), key)) return &list.items[i + 1];
    return nullptr;
}

// Accepts only an untagged "* n FETCH (...)", so callers can pass every untagged response and skip
// those that give null.
const Value* fetch_list(const Response& r) {
    if (r.values.size() < 3 || !r.values[0].number() || !r.values[1].is("FETCH") ||
        !r.values[2].is_list())
        return nullptr;
    return &r.values[2];
}

// Uses only the first address. Its decoded display name is returned when there is one, and
// otherwise mailbox@host from fields 2 and 3. A NIL address list gives an empty string.
std::string address_text(const Value& addresses) {
    // ((name adl mailbox host) ...)
    const Value& a = addresses.at(0);
    if (!a.is_list()) return {};
    const std::string name = decoded_header_text(a.at(0).str());
    if (!name.empty()) return name;
    return a.at(2).str() + "@" + a.at(3).str();
}

// Walks the CRLF-separated lines and returns the trimmed value of the first line whose name before
// the colon matches case-insensitively. Only the text on that one line is returned. The result is
// empty when no line matches. pos = end + 2 steps past the CRLF, and past the end on the last
// line, which ends the loop.
std::string header_value(const std::string& fields, std::string_view name) {
    size_t pos = 0;
    while (pos < fields.size()) {
        size_t end = fields.find("\r\n", pos);
        if (end == std::string::npos) end = fields.size();
        const std::string_view line(fields.data() + pos, end - pos);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && platform::iequals(line.substr(0, colon), name))
            return std::string(platform::trim(line.substr(colon + 1)));
        pos = end + 2;
    }
    return {};
}

// Maps special-use attributes to the default_type numbers: Sent 5, Drafts 16, Trash 3. When
// several are present the last one wins. \Junk only sets *junk and does not change the type.
int special_use(const Value& attributes, bool* junk) {
    int type = 0;
    for (const Value& a : attributes.items) {
        if (a.is("\\Sent")) type = 5;
        if (a.is("\\Drafts")) type = 16;
        if (a.is("\\Trash")) type = 3;
        if (a.is("\\Junk")) *junk = true;
    }
    return type;
}

bool has_attribute(const Value& attributes, std::string_view name) {
    return std::any_of(attributes.items.begin(), attributes.items.end(),
                       [&](const Value& v) { return v.is(name); });
}

}  // namespace

// Skips \Recent in any letter case; an empty list gives "()". For example, {\Seen, \Recent,
// $Label} becomes "(\Seen $Label)".
std::string flag_list(const std::vector<std::string>& flags) {
    std::string out = "(";
    for (const std::string& f : flags) {
        if (platform::iequals(f, "\\Recent")) continue;
        if (out.size() > 1) out += ' ';
        out += f;
    }
    return out + ")";
}

Mailbox::Mailbox(const Account& account, const Secret& password, const std::string& login_user)
    : account_(account), connection_(std::make_unique<Connection>(account)) {
    // The Connection built above has already connected and started TLS. An empty login_user falls
    // back to the account's login name.
    connection_->login(password, login_user.empty() ? account.login_name() : login_user);
}

Mailbox::~Mailbox() = default;

std::vector<Folder> Mailbox::folders(bool with_counts) {
    Connection& c = *connection_;
    // RETURN (SPECIAL-USE) is requested only when the capability is advertised.
    const bool special = c.has("SPECIAL-USE");
    std::vector<Folder> out;
    c.run(special ? "LIST \"\" \"*\" RETURN (SPECIAL-USE)" : "LIST \"\" \"*\"", [&](Response& r) {
        // A LIST reply carries the attributes in values[1], the delimiter in values[2] (NIL for a
        // flat namespace) and the name in values[3].
        if (r.name() != "LIST" || r.values.size() < 4) return;
        const Value& attributes = r.values[1];
        Folder f;
        f.mailbox = r.values[3].str();
        f.delimiter = r.values[2].is_nil() || r.values[2].str().empty() ? 0 : r.values[2].str()[0];
        f.selectable =
            !has_attribute(attributes, "\\Noselect") && !has_attribute(attributes, "\\NonExistent");
        f.default_type = special_use(attributes, &f.junk);
        // INBOX is matched case-insensitively, normalized to "INBOX", and given type 6 even when
        // special-use said otherwise.
        if (platform::iequals(f.mailbox, "INBOX")) {
            f.mailbox = "INBOX";
            f.default_type = 6;
        }
        // When the modified UTF-7 name fails to decode, the raw name is shown instead.
        const std::string shown = decode_mutf7(f.mailbox).value_or(f.mailbox);
        f.path = shown;
        f.name = shown;
        if (f.delimiter) {
            // Depth counts the delimiters, so "Work/Projects/Old" with '/' has depth 2 and the
            // name "Old".
            f.depth = static_cast<int>(std::count(shown.begin(), shown.end(), f.delimiter));
            const size_t last = shown.rfind(f.delimiter);
            if (last != std::string::npos) f.name = shown.substr(last + 1);
        }
        out.push_back(std::move(f));
    });
    // The Inbox first, then by name, so each parent comes before its children.
    std::sort(out.begin(), out.end(), [](const Folder& a, const Folder& b) {
        // Only a top-level Inbox sorts first. Comparing paths puts "A" before "A/B" because a
        // prefix sorts lower.
        const bool ai = a.default_type == 6 && a.depth == 0,
                   bi = b.default_type == 6 && b.depth == 0;
        if (ai != bi) return ai;
        return a.path < b.path;
    });
    if (!with_counts) return out;
    // Every STATUS at once, then their answers.
    std::map<std::string, Folder*> by_name;
    std::vector<std::string> tags;
    for (Folder& f : out) {
        if (!f.selectable) continue;
        // These pointers stay valid because `out` is not resized after sorting.
        by_name[f.mailbox] = &f;
        tags.push_back(c.send("STATUS " + mailbox_arg(f.mailbox) + " (MESSAGES UNSEEN)"));
    }
    const auto on_status = [&](Response& r) {
        if (r.name() != "STATUS" || r.values.size() < 3) return;
        auto it = by_name.find(r.values[1].str());
        if (it == by_name.end()) return;
        const Value& counts = r.values[2];
        for (size_t i = 0; i + 1 < counts.items.size(); i += 2) {
            // A missing or non-numeric count reads as 0.
            const auto n = counts.items[i + 1].number().value_or(0);
            if (counts.items[i].is("MESSAGES")) it->second->messages = n;
            if (counts.items[i].is("UNSEEN")) it->second->unseen = n;
        }
    };
    // Every wait uses the same handler, matched by mailbox name, so each STATUS answer reaches its
    // folder whichever finish reads it.
    for (const std::string& tag : tags) c.finish(tag, on_status);
    return out;
}

void Mailbox::create(const std::string& mailbox) {
    // Any LIST reply for the exact name means the folder exists, so no CREATE is sent. A CREATE
    // for an existing folder would come back refused and throw.
    bool there = false;
    connection_->run("LIST \"\" " + mailbox_arg(mailbox),
                     [&](Response& r) { there = there || r.name() == "LIST"; });
    if (!there) connection_->run("CREATE " + mailbox_arg(mailbox));
}

FolderState Mailbox::select(const std::string& mailbox) {
    FolderState s;
    s.mailbox = mailbox;
    connection_->run("SELECT " + mailbox_arg(mailbox), [&](Response& r) {
        // UIDVALIDITY and UIDNEXT arrive as response codes of untagged OKs, for example "[UIDNEXT
        // 4392]". Values that are absent stay 0.
        if (r.status == "OK" && !r.code.empty()) {
            const auto code = parse_values(r.code);
            if (code.size() >= 2 && code[0].is("UIDVALIDITY"))
                s.uidvalidity = static_cast<std::uint32_t>(code[1].number().value_or(0));
            if (code.size() >= 2 && code[0].is("UIDNEXT"))
                s.uidnext = static_cast<std::uint32_t>(code[1].number().value_or(0));
        }
        // "* 172 EXISTS" parses as [172, EXISTS].
        if (r.values.size() == 2 && r.values[1].is("EXISTS"))
            s.exists = static_cast<std::uint32_t>(r.values[0].number().value_or(0));
    });
    // selected_ is updated only after SELECT succeeds, because run throws when the server refuses.
    selected_ = s;
    return s;
}

std::vector<MessageSummary> Mailbox::list(const std::string& mailbox) {
    const FolderState s = select(mailbox);
    std::vector<MessageSummary> out;
    // An empty folder sends no FETCH at all.
    if (s.exists == 0) return out;
    out.reserve(s.exists);
    connection_->run(
        "UID FETCH 1:* (UID FLAGS INTERNALDATE RFC822.SIZE ENVELOPE BODYSTRUCTURE "
        "BODY.PEEK[HEADER.FIELDS (X-Trimly-Message-Class)])",
        [&](Response& r) {
            const Value* items = fetch_list(r);
            if (!items) return;
            MessageSummary m;
            if (const Value* v = fetch_item(*items, "UID"))
                m.uid = static_cast<std::uint32_t>(v->number().value_or(0));
            // Responses that carry no UID are dropped.
            if (m.uid == 0) return;
            if (const Value* v = fetch_item(*items, "FLAGS"))
                for (const Value& f : v->items) m.flags.push_back(f.str());
            if (const Value* v = fetch_item(*items, "INTERNALDATE")) m.internal_date = v->str();
            if (const Value* v = fetch_item(*items, "RFC822.SIZE"))
                m.size = v->number().value_or(0);
            // ENVELOPE fields: 0 is the date, 1 the subject, 2 the From address list.
            if (const Value* v = fetch_item(*items, "ENVELOPE")) {
                m.sent_date = v->at(0).str();
                m.subject = decoded_header_text(v->at(1).str());
                m.from = address_text(v->at(2));
            }
            if (const Value* v = fetch_item(*items, "BODYSTRUCTURE"))
                m.attachments = attachments_of(*v);
            // The server echoes the header item as BODY[HEADER.FIELDS (...)], not under the name
            // that was asked for, so it is found by prefix. Without that header, message_class
            // keeps "IPM.Note".
            for (size_t i = 0; i + 1 < items->items.size(); i += 2)
                if (items->items[i].str().starts_with("BODY[")) {
                    const std::string cls =
                        header_value(items->items[i + 1].str(), "X-Trimly-Message-Class");
                    if (!cls.empty()) m.message_class = cls;
                }
            out.push_back(std::move(m));
        });
    // The server answers in sequence order; the result is put in UID order here.
    std::sort(out.begin(), out.end(),
              [](const MessageSummary& a, const MessageSummary& b) { return a.uid < b.uid; });
    return out;
}

void Mailbox::fetch(const std::vector<std::uint32_t>& uids, const std::filesystem::path& spool_dir,
                    const std::function<void(std::uint32_t, platform::posix::Fd)>& take) {
    Connection& c = *connection_;
    // Each response's literal goes straight to a new unnamed file; small ones come whole
    // in the response and are written there after it.
    platform::posix::Fd current;
    bool spooled = false;
    // Called for each piece of a large literal. The file is opened on the first piece, and
    // `spooled` tells on_fetch that the body is already in it.
    const Connection::Spool spool = [&](std::string_view piece) {
        if (!current) {
            current = platform::posix::unnamed_file(spool_dir, "imap-body");
            if (!current)
                throw platform::HostError(platform::err::kDeviceIO,
                                          "No spool file for a message in " + spool_dir.string());
        }
        spooled = true;
        if (const int e = platform::posix::write_all(current.get(), piece))
            throw platform::HostError(
                platform::err::kDeviceIO,
                "The spool file cannot be written: " + std::string(std::strerror(e)));
    };
    const auto on_fetch = [&](Response& r) {
        const Value* items = fetch_list(r);
        // The file and the flag are taken and reset at every FETCH response, so a body spooled for
        // one response never carries into the next, even when that response is dropped.
        platform::posix::Fd file = std::move(current);
        const bool was_spooled = spooled;
        spooled = false;
        if (!items) return;
        const Value* uid = fetch_item(*items, "UID");
        const Value* body = fetch_item(*items, "BODY[]");
        // Without a UID or a body, the spooled file is closed here and the message is not handed
        // on.
        if (!uid || !body || body->is_nil()) return;
        // A small literal came whole inside the response, in body->str().
        if (!was_spooled) {
            file = platform::posix::unnamed_file(spool_dir, "imap-body");
            if (!file || platform::posix::write_all(file.get(), body->str()) != 0)
                throw platform::HostError(platform::err::kDeviceIO,
                                          "No spool file for a message in " + spool_dir.string());
        }
        ::lseek(file.get(), 0, SEEK_SET);
        ++body_counts_.messages;
        take(static_cast<std::uint32_t>(uid->number().value_or(0)), std::move(file));
    };
    std::vector<std::string> tags;
    // All commands are sent before any answer is read. For example, 450 distinct UIDs make three
    // commands of 200, 200 and 50 UIDs.
    for (const std::string& set : uid_sets(uids, 200)) {
        tags.push_back(c.send("UID FETCH " + set + " (UID BODY.PEEK[])"));
        ++body_counts_.commands;
    }
    for (const std::string& tag : tags) c.finish(tag, on_fetch, &spool);
}

std::uint32_t Mailbox::append(const std::string& mailbox, int fd, std::uint64_t size,
                              const std::vector<std::string>& flags,
                              const std::string& internal_date, std::uint32_t* uidvalidity,
                              std::string_view prefix) {
    Connection& c = *connection_;
    // Checked before anything is sent, because the new UID can only come from APPENDUID.
    if (!c.has("UIDPLUS"))
        throw platform::HostError(
            kServerRefused, "The server " + account_.where() +
                                " cannot tell the UID of a stored message (it lacks UIDPLUS): "
                                "messages on it are not replaced");
    std::string head = "APPEND " + mailbox_arg(mailbox) + " " + flag_list(flags);
    if (!internal_date.empty()) head += " " + imap_quoted(internal_date);
    // The literal's size has to equal the bytes written: a 40-byte prefix and a 1000-byte message
    // announce 1040.
    const std::string tag = c.send_with_literal(head, prefix.size() + size, [&] {
        c.write_raw(prefix);
        std::uint64_t offset = 0;
        char buf[65536];
        // Reads 64 KiB at a time at explicit offsets with pread, so fd's own position is left
        // alone. A file shorter than `size` gives got == 0 and throws.
        while (offset < size) {
            size_t got = 0;
            const size_t want =
                static_cast<size_t>(std::min<std::uint64_t>(sizeof buf, size - offset));
            if (const int e = platform::posix::pread_all(fd, buf, want, offset, got); e || got == 0)
                throw platform::HostError(platform::err::kDeviceIO,
                                          "The message to store cannot be read");
            c.write_raw(std::string_view(buf, got));
            offset += got;
        }
    });
    const Response done = c.finish(tag);
    const auto code = parse_values(done.code);
    // The tagged OK's code reads "[APPENDUID <uidvalidity> <uid>]", which gives code[1] and
    // code[2].
    if (code.size() < 3 || !code[0].is("APPENDUID"))
        throw platform::HostError(kServerRefused, "The server " + account_.where() +
                                                      " did not say the stored message's UID");
    if (uidvalidity) *uidvalidity = static_cast<std::uint32_t>(code[1].number().value_or(0));
    return static_cast<std::uint32_t>(code[2].number().value_or(0));
}

void Mailbox::expunge_uid(std::uint32_t uid) {
    Connection& c = *connection_;
    if (!c.has("UIDPLUS"))
        throw platform::HostError(kServerRefused,
                                  "The server " + account_.where() +
                                      " cannot remove one message alone (it lacks UIDPLUS)");
    const std::string set = std::to_string(uid);
    // Both commands are sent before either answer is read, so the pair costs one round trip. UID
    // EXPUNGE removes only this UID among the messages marked \Deleted.
    const std::string store = c.send("UID STORE " + set + " +FLAGS.SILENT (\\Deleted)");
    const std::string expunge = c.send("UID EXPUNGE " + set);
    c.finish(store);
    c.finish(expunge);
}

std::optional<std::vector<std::string>> Mailbox::mark_deleted(std::uint32_t uid) {
    return mark_and_maybe_expunge(uid, false);
}

std::optional<std::vector<std::string>> Mailbox::remove_uid(std::uint32_t uid) {
    return mark_and_maybe_expunge(uid, true);
}

std::optional<std::vector<std::string>> Mailbox::mark_and_maybe_expunge(std::uint32_t uid,
                                                                        bool expunge) {
    Connection& c = *connection_;
    // Only the expunge needs UIDPLUS; marking without expunging works on any server.
    if (expunge && !c.has("UIDPLUS"))
        throw platform::HostError(kServerRefused,
                                  "The server " + account_.where() +
                                      " cannot remove one message alone (it lacks UIDPLUS)");
    // A FETCH first, in the same round trip: its answer tells that the message was there,
    // and its flags, before the STORE and EXPUNGE behind it run.
    std::optional<std::vector<std::string>> before;
    const std::string set = std::to_string(uid);
    const std::string fetch = c.send("UID FETCH " + set + " (UID FLAGS)");
    const std::string store = c.send("UID STORE " + set + " +FLAGS.SILENT (\\Deleted)");
    // When there is no expunge the tag stays empty, and it is finished only when expunge is set.
    const std::string expunged = expunge ? c.send("UID EXPUNGE " + set) : std::string();
    c.finish(fetch, [&](Response& r) {
        const Value* items = fetch_list(r);
        if (!items) return;
        const Value* u = fetch_item(*items, "UID");
        const Value* flags = fetch_item(*items, "FLAGS");
        // Only a FETCH of exactly this UID counts. No such response means the folder no longer
        // holds it, and nullopt is returned. The flags are read before the STORE runs, so they do
        // not include the new \Deleted.
        if (!u || u->number() != uid || !flags) return;
        before.emplace();
        for (const Value& f : flags->items) before->push_back(f.str());
    });
    c.finish(store);
    if (expunge) c.finish(expunged);
    return before;
}

void Mailbox::set_flags(std::uint32_t uid, const std::vector<std::string>& flags) {
    // FLAGS.SILENT replaces every flag and asks the server not to echo the new ones. \Recent is
    // dropped by flag_list.
    connection_->run("UID STORE " + std::to_string(uid) + " FLAGS.SILENT " + flag_list(flags));
}

void Mailbox::add_flags(std::uint32_t uid, const std::vector<std::string>& flags) {
    connection_->run("UID STORE " + std::to_string(uid) + " +FLAGS.SILENT " + flag_list(flags));
}

std::vector<std::uint32_t> Mailbox::search_header(const std::string& name,
                                                  const std::string& value) {
    std::vector<std::uint32_t> out;
    connection_->run("UID SEARCH HEADER " + imap_quoted(name) + " " + imap_quoted(value),
                     [&](Response& r) {
                         // "* SEARCH 3 7 9" has SEARCH at values[0] and the UIDs after it. No
                         // matches give an empty list.
                         if (r.name() != "SEARCH") return;
                         for (size_t i = 1; i < r.values.size(); ++i)
                             if (auto n = r.values[i].number())
                                 out.push_back(static_cast<std::uint32_t>(*n));
                     });
    return out;
}

bool Mailbox::has_uid(std::uint32_t uid) {
    bool found = false;
    // For a UID that no longer exists the FETCH has no untagged reply, so found stays false.
    connection_->run("UID FETCH " + std::to_string(uid) + " (UID)", [&](Response& r) {
        if (const Value* items = fetch_list(r))
            if (const Value* v = fetch_item(*items, "UID"); v && v->number() == uid) found = true;
    });
    return found;
}

}  // namespace mailhost::imap
