// Sending: the events an outgoing item raises, filing it in Sent Items and handing it
// to the mail program.
#include <algorithm>
#include <cstring>

#include "host/model/object_model.h"
#include "host/store/file_content.h"
#include "host/store/link_seal.h"
#include "host/store/outgoing.h"
#include "host/store/text_util.h"
#include "platform/base/posix.h"

namespace mailhost {

using platform::HostError;

namespace {

bool sendable(long cls) {
    return cls == th::olMail || cls == th::olAppointment || cls == th::olMeetingRequest ||
           cls == th::olTaskRequest || cls == th::olTask;
}

// Hands the message to a sendmail-compatible program on its standard input, without a
// shell. The recipients are the item's (To, and a Cc the person chose), named on the
// command line after "--": never taken from the message's fields (-t), which a received
// message filled.
void run_sendmail(const std::string& program, const MessageData& message, const fs::path& spool) {
    std::vector<std::string> to = recipient_addresses(message.header("To"));
    for (const std::string& a : recipient_addresses(message.header("Cc")))
        if (std::find(to.begin(), to.end(), a) == to.end()) to.push_back(a);
    if (to.empty())
        throw HostError(platform::err::kInvalidProcedureCall, "the item names no recipient");
    platform::posix::Fd file = spool_file(spool);
    if (!file)
        throw HostError(platform::err::kPermissionDenied,
                        "cannot write the message to " + spool.string());
    write_message(wire_copy(message), file.get());
    std::vector<std::string> argv{program, "-i", "--"};
    argv.insert(argv.end(), to.begin(), to.end());
    const auto run = platform::posix::spawn_wait_reading(argv, file.get());
    if (run.status < 0 && run.error)
        throw HostError(platform::err::kFileNotFound,
                        "cannot start " + program + ": " + std::strerror(run.error));
    if (!run.ok())
        throw HostError(platform::err::kPermissionDenied, program + " did not accept the message");
}

}  // namespace

void ApplicationImpl::send(ItemImpl& item) {
    item.check_live();
    const long cls = item.Class();
    if (!sendable(cls)) not_supported("Send");
    auto self = item.shared_from_this();
    bool cancel = false;
    // What goes out: the item itself, or for an appointment (a meeting) and a task (an
    // assignment) the request made from it, which is what ItemSend then sees.
    std::shared_ptr<ItemImpl> outgoing = self;
    if (cls == th::olAppointment || cls == th::olTask) {
        if (cls == th::olAppointment) {
            item.events().fire([&](th::ItemEvents& s) { s.Send(cancel); });
            if (cancel) return;
            item.data().set_field("meeting-status", "1");
        } else {
            item.data().set_field("delegation-state", "1");
        }
        // The organiser's copy stays in its folder, saved as a request went out.
        item.Save();
        MessageData request = item.data();
        request.set_field("message-class", cls == th::olAppointment ? "IPM.Schedule.Meeting.Request"
                                                                    : "IPM.TaskRequest");
        renew_identity(profile_->link_seal(), request);
        outgoing = std::make_shared<ItemImpl>(shared_from_this(), std::move(request), item.store(),
                                              item.folder(), std::nullopt);
    } else {
        item.events().fire([&](th::ItemEvents& s) { s.Send(cancel); });
        if (cancel) return;
    }
    events_.fire([&](th::ApplicationEvents& s) { s.ItemSend(outgoing, cancel); });
    if (cancel) return;

    MessageData out = outgoing->data();
    if (out.header("From").empty()) {
        const std::string address = profile_->setting("user-address");
        const std::string name = profile_->setting("user-name");
        if (!address.empty())
            out.set_header("From", name.empty() ? address : "\"" + name + "\" <" + address + ">");
    }
    out.set_header("Date", rfc5322_date_now());
    // One identity for the filed copy and the one that goes out.
    if (out.header("Message-ID").empty()) out.set_header("Message-ID", new_message_id());
    // Cc goes only where the person chose it here; its seal stays in the host.
    const std::string cc = cc_was_chosen(profile_->link_seal(), out) ? out.header("Cc") : "";
    drop_received_addressing(out);
    out.set_field("cc-seal", "");
    out.set_header("Cc", cc);

    // Filed first, so the message is kept whatever the mail program does with it; what
    // goes out is written to an unnamed file the mail program reads, so the message is
    // never held whole in memory.
    MailStore& store = profile_->local_default_store();
    FolderNode* sent = store.default_folder(th::olFolderSentMail);
    if (!sent) sent = &store.root();
    store.add(*sent, false, [&](int fd) { write_message(out, fd); });
    if (outgoing == self) {
        if (item.file()) {
            try {
                item.store()->remove(*item.file());
            } catch (const HostError&) {
            }
        }
        item.mark_gone();
    }
    outgoing->mark_gone();
    if (const std::string program = profile_->setting("sendmail"); !program.empty()) {
        try {
            run_sendmail(program, out, profile_->dir() / "spool");
        } catch (const HostError& e) {
            profile_->log("sending \"" + out.header("Subject") +
                          "\" failed; it is in Sent Items: " + e.description);
        }
    }
    if (auto open = item.inspector.lock()) open->close_window();
}

}  // namespace mailhost
