#include "host/gui/desktop.h"

#include <QApplication>
#include <QCloseEvent>
#include <algorithm>
#include <cstdio>

#include "host/gui/command_bar_view.h"
#include "host/gui/explorer_window.h"
#include "host/gui/item_window.h"
#include "host/gui/reminder_window.h"
#include "host/store/text_util.h"
#include "platform/system/system.h"

namespace mailhost::gui {

namespace {

// How often the windows look at the model and the disk for what changed without them
// (an add-in's run, mail delivered by another program).
constexpr int kFollowMs = 400;

}  // namespace

Desktop::Desktop(std::shared_ptr<ApplicationImpl> app, std::function<platform::LocalTime()> now)
    : app_(std::move(app)),
      now_(now ? std::move(now) : std::function<platform::LocalTime()>(local_now)) {
    // A reminder that falls due is shown to the person, and waits there for an answer.
    app_->on_reminder_due = [this](const ApplicationImpl::DueReminder&) { show_reminders(); };
    follow_.setInterval(kFollowMs);
    connect(&follow_, &QTimer::timeout, this, [this] { sync(); });
}

Desktop::~Desktop() {
    app_->on_reminder_due = nullptr;
    follow_.stop();
    for (auto& w : items_) delete w.data();
    for (auto& w : retired_) delete w.data();
    delete reminders_.data();
    delete explorer_.data();
}

void Desktop::show() {
    shown_ = true;
    if (!app_->explorers().empty() && !explorer_) {
        explorer_ = new ExplorerWindow(*this, app_->explorers().back());
        Profile& profile = app_->profile();
        int w = 0, h = 0;
        if (std::sscanf(profile.setting("window-size").c_str(), "%dx%d", &w, &h) == 2 && w > 200 &&
            h > 150)
            explorer_->resize(std::min(w, 8192), std::min(h, 8192));
        else
            explorer_->resize(1100, 720);
        const std::string last = profile.setting("last-folder");
        if (const auto slash = last.find('/'); slash != std::string::npos)
            explorer_->show_folder(last.substr(0, slash), last.substr(slash + 1));
        explorer_->show();
    }
    sync();
    if (!app_->due_reminders().empty()) show_reminders();
    follow_.start();
}

void Desktop::sync() {
    // A window's action may come back here through the loop it lets run.
    if (syncing_ || quitting_) return;
    syncing_ = true;
    // Windows whose inspector the model closed (a send, an add-in) go.
    for (auto& w : items_)
        if (w && w->inspector()->closed()) {
            // Its own code may still be on the stack (its Send): it goes once that is
            // over, or with the desktop.
            w->hide();
            w->deleteLater();
            retired_.push_back(w);
            w = nullptr;
        }
    std::erase_if(retired_, [](const QPointer<ItemWindow>& w) { return w.isNull(); });
    std::erase_if(items_, [](const QPointer<ItemWindow>& w) { return w.isNull(); });
    // Inspectors that have no window yet (an add-in's Display, the Send To window) get one.
    if (shown_)
        for (const auto& inspector : std::vector(app_->inspectors()))
            if (!inspector->closed() && !window_of(*inspector)) {
                auto* w = new ItemWindow(*this, inspector);
                items_.emplace_back(w);
                w->show();
                w->raise();
            }
    for (auto& w : items_)
        if (w) w->sync();
    if (explorer_) explorer_->sync();
    if (reminders_) reminders_->sync();
    syncing_ = false;
}

bool Desktop::finished() const {
    if (!app_->running()) return true;
    if (!shown_) return false;
    const bool any_item =
        std::any_of(items_.begin(), items_.end(),
                    [](const QPointer<ItemWindow>& w) { return w && w->isVisible(); });
    return !any_item && !(explorer_ && explorer_->isVisible());
}

bool Desktop::close_item_windows() {
    for (ItemWindow* w : item_windows())
        if (!w->close()) return false;
    return true;
}

void Desktop::quit() {
    if (quitting_) return;
    quitting_ = true;
    follow_.stop();
    if (explorer_) explorer_->keep_place();
    for (auto& w : items_)
        if (w) w->bars().store_places();
    if (app_->running()) app_->quit();
    for (auto& w : items_)
        if (w) w->hide();
    if (reminders_) reminders_->hide();
    if (explorer_) explorer_->hide();
}

std::vector<ItemWindow*> Desktop::item_windows() const {
    std::vector<ItemWindow*> out;
    for (const auto& w : items_)
        if (w && !w->inspector()->closed()) out.push_back(w);
    return out;
}

ItemWindow* Desktop::window_of(const InspectorImpl& inspector) const {
    for (const auto& w : items_)
        if (w && w->inspector().get() == &inspector) return w;
    return nullptr;
}

ItemWindow* Desktop::new_item(int item_type) {
    std::shared_ptr<ItemImpl> item;
    act([&] {
        // A post goes into the folder shown, as "New Post in This Folder" says.
        auto shown =
            explorer_ && item_type == th::olPostItem
                ? std::dynamic_pointer_cast<FolderImpl>(explorer_->explorer()->CurrentFolder())
                : nullptr;
        item = shown ? app_->new_item("IPM.Post", shown->store(), shown->node())
                     : std::dynamic_pointer_cast<ItemImpl>(app_->CreateItem(item_type));
    });
    return item ? open_item(item) : nullptr;
}

ItemWindow* Desktop::open_item(const std::shared_ptr<ItemImpl>& item) {
    std::shared_ptr<InspectorImpl> inspector;
    act([&] {
        inspector = app_->open_inspector(item, false);
        if (inspector) item->mark_read();
    });
    if (!inspector) return nullptr;
    ItemWindow* w = window_of(*inspector);
    if (w) {
        w->raise();
        w->activateWindow();
    }
    return w;
}

void Desktop::open_options() {
    act([this] {
        const auto pages = app_->open_options_dialog();
        if (pages.empty() || !app_->UserInterface()->forms)
            report("No add-in has options to show.");
    });
}

void Desktop::report(const std::string& text) const {
    auto ui = app_->UserInterface();
    if (ui->message_box)
        ui->message_box->show(text, platform::system::vbExclamation, "Trimly Mail");
    else
        std::fprintf(stderr, "trimly-host: %s\n", text.c_str());
    app_->profile().log("gui: " + text);
}

void Desktop::show_reminders() {
    if (!reminders_) reminders_ = new ReminderWindow(*this);
    reminders_->sync();
    reminders_->show();
    reminders_->raise();
    reminders_->activateWindow();
}

}  // namespace mailhost::gui
