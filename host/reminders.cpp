// Reminders of the default store's tasks that are due.
#include "host/object_model.h"
#include "host/text_util.h"

namespace mailhost {

using platform::HostError;

int ApplicationImpl::fire_reminders(platform::LocalTime now) {
    int fired = 0;
    for (auto& store_ptr : profile_->stores()) {
        MailStore* store = store_ptr.get();
        if (!store->info().is_default) continue;
        std::vector<FolderNode*> todo{&store->root()};
        while (!todo.empty()) {
            FolderNode* node = todo.back();
            todo.pop_back();
            for (auto& c : node->children) todo.push_back(c.get());
            if (!to_lower(node->container_class).starts_with("ipf.task")) continue;
            for (const MessageFile& f : store->list(*node, false)) {
                auto item = item_for(store, node, f);
                if (!item || item->Class() != th::olTask || !item->ReminderSet() ||
                    item->Complete())
                    continue;
                const auto due = item->ReminderTime();
                if (due > now) continue;
                ++fired;
                events_.fire([&](th::ApplicationEvents& s) { s.Reminder(item); });
                // Dismissed once raised, unless a handler moved the reminder on.
                if (!item->gone() && item->ReminderSet() && item->ReminderTime() == due) {
                    item->set_ReminderSet(false);
                    try {
                        item->write_to_store();
                    } catch (const HostError& e) {
                        profile_->log("cannot dismiss a reminder: " + e.description);
                    }
                }
            }
        }
    }
    return fired;
}

}  // namespace mailhost
