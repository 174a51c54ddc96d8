/*
 * Starts the mail host over a profile and gives tests and the command line one object to act
 * through. The constructor opens the profile, joins the IMAP stores, hands the profile to a new
 * ApplicationImpl and registers it as the running application. It then prepares either a send-to
 * inspector or an explorer, and finally loads the add-ins. Most other methods forward to that
 * application or to its most recent explorer. quit ends the application and files sent mail on the
 * server, and the destructor calls it again without letting errors escape.
 */
#include "host/cli/driver.h"

#include <cstdio>
#include <exception>

#include "host/cdo/cdo_session.h"
#include "host/imap/imap_store.h"
#include "host/imap/sent_filing.h"
#include "host/store/text_util.h"

namespace mailhost {

using platform::HostError;

Driver::Driver(StartOptions options) {
    ensure_gmime();
    auto profile = std::make_unique<Profile>(options.profile.empty() ? Profile::default_location()
                                                                     : options.profile);
    // The server's mailboxes among the stores: folder runs, removal and statistics work
    // on server mail as on local mail.
    imap::open_imap_stores(*profile);
    // The profile now belongs to the application; later code reaches it through app_->profile().
    app_ = std::make_shared<ApplicationImpl>(std::move(profile));
    app_->set_user_interface(options.ui);
    set_running_application(app_);
    sync_class_registrations(*app_);
    if (options.send_to) {
        app_->send_to_mode = true;
        // Only the first file names the subject, by its last path part: "/tmp/a/b.pdf" gives
        // "Emailing: b.pdf". With no files the subject is left unset.
        auto mail = std::dynamic_pointer_cast<ItemImpl>(app_->CreateItem(th::olMailItem));
        auto attachments = mail->Attachments();
        for (const std::string& f : options.send_to_files) attachments->Add(f);
        if (!options.send_to_files.empty())
            mail->set_Subject(
                "Emailing: " +
                std::filesystem::path(options.send_to_files.front()).filename().string());
        // The window is there before the add-ins connect, as it is when the desktop
        // starts the host to send a file.
        auto inspector = std::make_shared<InspectorImpl>(app_, mail, true);
        // The inspector is listed but not shown yet; show_send_to_window shows it after the
        // add-ins connect.
        app_->inspectors().push_back(inspector);
        mail->inspector = inspector;
        send_to_inspector_ = inspector;
    } else if (options.explorer) {
        app_->open_explorer(app_->default_folder(th::olFolderInbox));
    }
    if (options.load_addins) {
        app_->load_addins();
        // With load_addins off, the caller connects add-ins through connect_addin and must then
        // call show_send_to_window itself.
        show_send_to_window();
    }
}

void Driver::show_send_to_window() {
    // The window was counted while the add-ins connected; it shows once they have.
    if (!send_to_inspector_ || send_to_shown_) return;
    send_to_shown_ = true;
    auto item = std::dynamic_pointer_cast<ItemImpl>(send_to_inspector_->CurrentItem());
    // If the current item is not an ItemImpl, the cast yields null and no window is shown.
    if (item) app_->show_inspector(send_to_inspector_, *item);
}

Driver::~Driver() {
    // A destructor must not throw; what failed is still told.
    try {
        quit();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "trimly-host: closing the profile failed: %s\n", e.what());
    } catch (...) {
        std::fputs("trimly-host: closing the profile failed\n", stderr);
    }
}

std::shared_ptr<ExplorerImpl> Driver::explorer() const {
    // The last explorer in the list counts as the active one.
    return app_->explorers().empty() ? nullptr : app_->explorers().back();
}

std::shared_ptr<FolderImpl> Driver::folder(const std::string& path) const {
    std::string rest = path;
    MailStore* store = &profile().default_store();
    // A leading "\\" selects a store by display name. For "\\Personal Folders\Archive 2002" the
    // name is "Personal Folders" and the rest is "\Archive 2002". "\\Mailbox - Ivy Irwin" alone
    // leaves the rest empty, so the store's root is returned.
    if (rest.starts_with("\\\\")) {
        rest = rest.substr(2);
        const std::string name = rest.substr(0, rest.find('\\'));
        store = nullptr;
        for (auto& s : profile().stores())
            if (iequals(s->info().display_name, name)) store = s.get();
        if (!store) throw HostError(th::MAPI_E_NOT_FOUND, "No store named " + name);
        rest = rest.find('\\') == std::string::npos ? "" : rest.substr(rest.find('\\'));
    }
    FolderNode* node = &store->root();
    for (std::string_view part : split(rest, '\\')) {
        // Empty parts are skipped, so "" or "\" give the root and doubled backslashes do no harm.
        if (part.empty()) continue;
        FolderNode* next = nullptr;
        // As with stores, the last child whose name matches is used.
        for (auto& c : node->children)
            if (iequals(c->name, part)) next = c.get();
        if (!next) throw HostError(th::MAPI_E_NOT_FOUND, "No folder " + path);
        node = next;
    }
    return app_->folder(store, node);
}

std::shared_ptr<FolderImpl> Driver::default_folder(int type) const {
    return app_->default_folder(type);
}

std::vector<std::shared_ptr<ItemImpl>> Driver::items(const std::shared_ptr<FolderImpl>& f) const {
    std::vector<std::shared_ptr<ItemImpl>> out;
    auto items = f->Items();
    // Items are numbered from 1, and the count is read once before the loop.
    for (long i = 1, n = items->Count(); i <= n; ++i)
        out.push_back(std::dynamic_pointer_cast<ItemImpl>(items->Item(i)));
    return out;
}

std::shared_ptr<ItemImpl> Driver::new_mail(const std::string& subject, const std::string& to) {
    auto mail = std::dynamic_pointer_cast<ItemImpl>(app_->CreateItem(th::olMailItem));
    mail->set_Subject(subject);
    if (!to.empty()) mail->set_To(to);
    return mail;
}

std::shared_ptr<InspectorImpl> Driver::open(const std::shared_ptr<ItemImpl>& item) {
    return app_->open_inspector(item, false);
}

void Driver::close(const std::shared_ptr<InspectorImpl>& inspector, int save_mode) {
    inspector->Close(save_mode);
}

bool Driver::click(const std::shared_ptr<InspectorImpl>& inspector, const std::string& tag) {
    // Word-mail inspectors carry their own bars, so the tag is looked up there instead.
    auto bars = inspector->IsWordMail() ? &app_->word_bars() : &app_->inspector_bars();
    return app_->click(*bars, tag);
}

bool Driver::click(const std::shared_ptr<ExplorerImpl>&, const std::string& tag) {
    // The explorer argument is not used; the click always goes to the shared explorer bars.
    return app_->click(app_->explorer_bars(), tag);
}

std::shared_ptr<COMAddInImpl> Driver::connect_addin(
    std::shared_ptr<th::COMAddInConnection> connection, const std::string& prog_id,
    const std::string& description) {
    auto entry = std::make_shared<COMAddInImpl>(prog_id, description);
    entry->connection = connection;
    // The entry is in the add-ins list before OnConnection runs, with an empty custom array.
    app_->addins().push_back(entry);
    std::vector<platform::Variant> custom;
    connection->OnConnection(app_, th::ext_cm_Startup, entry, custom);
    return entry;
}

void Driver::switch_folder(const std::shared_ptr<FolderImpl>& f) {
    if (auto e = explorer()) e->set_CurrentFolder(f);
}

void Driver::show_non_folder_view() {
    if (auto e = explorer()) e->show_non_folder_view();
}

void Driver::select(const std::vector<std::shared_ptr<ItemImpl>>& items) {
    if (auto e = explorer()) e->select(items);
}

std::shared_ptr<ExplorerImpl> Driver::open_explorer(const std::shared_ptr<FolderImpl>& f) {
    return app_->open_explorer(f);
}

void Driver::send(const std::shared_ptr<ItemImpl>& item) {
    item->Send();
    // Started for one message: the host ends once that message has gone.
    if (app_->send_to_mode && app_->inspectors().empty() && app_->explorers().empty()) quit();
}

int Driver::fire_reminders(platform::LocalTime now) {
    return app_->fire_reminders(now);
}

std::vector<std::pair<std::string, std::string>> Driver::open_options_dialog() {
    return app_->open_options_dialog();
}

void Driver::quit() {
    // Makes quit safe to call twice, so the destructor after an explicit quit does nothing.
    if (!app_ || !app_->running()) return;
    app_->quit();
    // Filed at the end, not at the start, so that a server out of reach never holds up
    // the start; what could not go waits in Sent Items for the next session's end.
    for (const std::string& line : imap::file_sent_mail(app_->profile())) app_->profile().log(line);
    // Clears the global running application only if it still points to this one.
    if (running_application() == app_) set_running_application(nullptr);
    send_to_inspector_.reset();
}

}  // namespace mailhost
