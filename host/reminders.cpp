// Reminders of the default store's tasks that are due, and the person's answers to them.
#include <algorithm>
#include <unordered_set>

#include "host/object_model.h"
#include "host/text_util.h"

namespace mailhost {

using platform::HostError;

namespace {

// Still due as raised: no handler completed the task, turned its reminder off or moved it.
bool still_due(ItemImpl& item, platform::LocalTime due) {
    return !item.gone() && !item.Complete() && item.ReminderSet() && item.ReminderTime() == due;
}

}  // namespace

int ApplicationImpl::fire_reminders(platform::LocalTime now) {
    // The waiting ones whose task was completed, dismissed or moved on elsewhere (by this
    // host or another program) leave.
    std::erase_if(due_reminders_, [](const DueReminder& r) {
        r.item->refresh_if_stale();
        return !still_due(*r.item, r.due);
    });
    std::unordered_set<std::string> waiting;
    for (const DueReminder& r : due_reminders_) waiting.insert(r.item->EntryID());
    std::vector<std::pair<std::shared_ptr<ItemImpl>, platform::LocalTime>> due;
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
                // Raised once: the person has it.
                if (waiting.contains(store->entry_id(*node, f))) continue;
                auto item = item_for(store, node, f);
                if (!item || item->Class() != th::olTask || !item->ReminderSet() ||
                    item->Complete() || item->ReminderTime() > now)
                    continue;
                due.emplace_back(item, item->ReminderTime());
            }
        }
    }
    // In the order they fell due, as a reminder window lists them.
    std::stable_sort(due.begin(), due.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [item, when] : due) {
        events_.fire([&](th::ApplicationEvents& s) { s.Reminder(item); });
        // Never dismissed unseen: what the handlers left due waits for the person.
        if (!still_due(*item, when)) continue;
        due_reminders_.push_back({++last_reminder_number_, item, item->Subject(), when});
        if (on_reminder_due) on_reminder_due(due_reminders_.back());
    }
    return static_cast<int>(due.size());
}

namespace {

std::vector<ApplicationImpl::DueReminder>::const_iterator find_waiting(
    const std::vector<ApplicationImpl::DueReminder>& list, int number) {
    auto it = std::find_if(list.begin(), list.end(), [&](const ApplicationImpl::DueReminder& r) {
        return r.number == number;
    });
    if (it == list.end())
        throw HostError(platform::err::kInvalidProcedureCall,
                        "No reminder " + std::to_string(number) + " is waiting.");
    return it;
}

}  // namespace

void ApplicationImpl::dismiss_reminder(int number) {
    auto it = find_waiting(due_reminders_, number);
    ItemImpl& item = *it->item;
    item.refresh_if_stale();  // another program may have changed the task meanwhile
    if (!item.gone()) {
        item.set_ReminderSet(false);
        try {
            item.write_to_store();
        } catch (const HostError&) {
            item.set_ReminderSet(true);  // not stored: it waits on
            throw;
        }
    }
    due_reminders_.erase(it);
}

void ApplicationImpl::snooze_reminder(int number, std::chrono::minutes minutes,
                                      platform::LocalTime now) {
    auto it = find_waiting(due_reminders_, number);
    ItemImpl& item = *it->item;
    item.refresh_if_stale();  // another program may have changed the task meanwhile
    if (!item.gone()) {
        const platform::LocalTime due = it->due;
        item.set_ReminderTime(now + minutes);
        try {
            item.write_to_store();
        } catch (const HostError&) {
            item.set_ReminderTime(due);  // not stored: it waits on
            throw;
        }
    }
    due_reminders_.erase(it);
}

}  // namespace mailhost
