// Removing every attachment from the items selected in the explorer.
#include <array>
#include <utility>

#include "addin/core/error_line.h"
#include "addin/core/error_log.h"
#include "addin/folders/frm_compress.h"
#include "platform/base/resume.h"

namespace trimly {

using platform::HostError;
using platform::Variant;

namespace {

// The item kinds that lose their attachments, each with its exact message class.
constexpr std::array<std::pair<long, const char*>, 7> kRemovableKinds = {{
    {host::olMail, "IPM.Note"},
    {host::olPost, "IPM.Post"},
    {host::olContact, "IPM.Contact"},
    {host::olDistributionList, "IPM.DistList"},
    {host::olAppointment, "IPM.Appointment"},
    {host::olJournal, "IPM.Activity"},
    {host::olTask, "IPM.Task"},
}};

bool removable(host::Item& item) {
    const long cls = item.Class();
    for (const auto& [kind, message_class] : kRemovableKinds)
        if (kind == cls) return item.MessageClass() == message_class;
    return false;
}

void log_error(const HostError& e) {
    LogError(ErrorLine("RemoveAttachments", e), kEventError);
}

}  // namespace

bool frmCompress::RemoveAttachments(const std::shared_ptr<host::Selection>& objSelect) {
    bool error = false;
    auto logged = [&](auto&& fn) {
        if (auto e = platform::step(fn)) {
            log_error(*e);
            error = true;
            return false;
        }
        return true;
    };
    long count = 0;
    logged([&] { count = objSelect->Count(); });
    auto& bar = (*this)["ProgressBar1"];
    bar.min = 0;
    bar.max = static_cast<int>(count);
    bar.value = Variant(std::int32_t{0});
    // 2, 3
    std::string store_id;
    logged([&] {
        auto folder = state_.objApp->ActiveExplorer()->CurrentFolder();
        (*this)["lblMsg"].caption = "Removing attachments in " + folder->Name();
        store_id = folder->StoreID();
    });
    DoEvents();
    // 4
    for (long i = 1; i <= count; ++i) {
        if (blnCancel) break;
        std::shared_ptr<host::Item> item;
        bool qualifies = false;
        logged([&] {
            item = objSelect->Item(i);
            qualifies = removable(*item);
        });
        if (!qualifies) continue;
        logged([&] {
            auto message = state_.objSession->GetMessage(item->EntryID(), store_id);
            // Signed or encrypted mail is left whole: stripping it would take the
            // signature or the encrypted content itself.
            if (IsSignedOrEncrypted(*message)) {
                LogError("RemoveAttachments: a signed or encrypted item was left unchanged: " +
                             message->Subject(),
                         kEventInformation);
                return;
            }
            auto attachments = message->Attachments();
            if (attachments->Count() == 0) return;
            // A deletion that fails ends the deleting; the item is then not committed.
            while (attachments->Count() > 0) attachments->Item(1)->Delete();
            message->Update();
        });
        bar.value = Variant(bar.value.as_long() + 1);
        refresh();
    }
    return error;
}

}  // namespace trimly
