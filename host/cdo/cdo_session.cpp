// A CDO session over the running host's profile: logon, the inbox, folders, messages
// and stores by id.
#include "host/cdo/cdo_session.h"

#include "host/cdo/cdo_objects.h"
#include "host/store/text_util.h"

namespace mailhost {

using platform::HostError;
using platform::Variant;

namespace {

// Attaches to the running host's application at Logon. Every lookup then goes through need(), so
// each one fails as not logged on after Logoff or once the host stops running.
class SessionImpl : public platform::com::Object, public cdo::Session {
  public:
    void* query_interface(std::string_view id) override {
        if (id == cdo::Session::kInterfaceId) return static_cast<cdo::Session*>(this);
        return nullptr;
    }
    // Password and dialog flag are ignored. Logon also fails when the profile's "cdo-logon"
    // setting is "fails". A named profile is refused only when a new session is asked for.
    void Logon(const std::string& profile_name, const std::string& /*password*/,
               bool /*show_dialog*/, bool new_session) override {
        auto app = running_application();
        // Only the session of the running host is there to attach to; this host keeps
        // no profiles of its own for CDO to open.
        if (!app || (!profile_name.empty() && new_session) ||
            app->profile().setting("cdo-logon") == "fails")
            throw HostError(cdo::CdoE_LOGON_FAILED,
                            "[Collaboration Data Objects - [MAPI_E_LOGON_FAILED(80040111)]]");
        app_ = app;
    }
    void Logoff() override { app_.reset(); }
    // Works before Logon too: it reads the running host's "cdo-version" setting, and falls back to
    // "1.21" only when no host is running.
    std::string Version() const override {
        auto app = app_ ? app_ : running_application();
        return app ? app->profile().setting("cdo-version") : std::string("1.21");
    }
    std::shared_ptr<cdo::Folder> Inbox() override {
        auto app = need();
        MailStore& store = app->profile().default_store();
        FolderNode* inbox = store.default_folder(6);
        // Raises not found when the default store has no such default folder.
        if (!inbox) cdo_not_found();
        return make_cdo_folder(app, &store, inbox);
    }
    std::shared_ptr<cdo::Folder> GetFolder(const std::string& folder_id,
                                           const std::string& store_id) override {
        auto app = need();
        // An empty store id searches every store in order and returns the first match. Otherwise
        // only stores whose id matches, ignoring case, are searched.
        for (auto& s : app->profile().stores()) {
            if (!store_id.empty() && !iequals(s->info().id, store_id)) continue;
            if (FolderNode* n = s->find_folder(folder_id)) return make_cdo_folder(app, s.get(), n);
        }
        cdo_not_found();
    }
    std::shared_ptr<cdo::Message> GetMessage(const std::string& message_id,
                                             const std::string& store_id) override {
        auto app = need();
        for (auto& s : app->profile().stores()) {
            if (!store_id.empty() && !iequals(s->info().id, store_id)) continue;
            auto loc = s->parse_entry_id(message_id);
            // A store that cannot parse the id is skipped. A message whose file is gone or
            // unreadable also falls through to the later stores, and not found is raised only
            // after all stores are tried.
            if (!loc) continue;
            if (auto file = s->find(*loc->folder, loc->hidden, loc->unique))
                if (auto state = load_message(app, s.get(), loc->folder, *file))
                    return make_cdo_message(state);
        }
        cdo_not_found();
    }
    std::shared_ptr<cdo::InfoStore> GetInfoStore(const std::string& store_id) override {
        auto app = need();
        // An empty store id means the profile's default store.
        if (store_id.empty()) return make_info_store(app, &app->profile().default_store());
        if (MailStore* s = app->profile().find_store(store_id)) return make_info_store(app, s);
        cdo_not_found();
    }

  private:
    std::shared_ptr<ApplicationImpl> need() {
        // Checking running() on every call keeps a session that outlives its host from using it,
        // even though app_ is still held.
        if (!app_ || !app_->running()) cdo_not_logged_on();
        return app_;
    }
    std::shared_ptr<ApplicationImpl> app_;
};

}  // namespace

// The new session is not logged on; Logon must succeed before any folder, message or store lookup.
std::unique_ptr<platform::com::Object> make_cdo_session() {
    return std::make_unique<SessionImpl>();
}

}  // namespace mailhost
