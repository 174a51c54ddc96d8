// A small add-in for the host's tests: it records what the host tells it in the file
// named by TRIMLY_TEST_ADDIN_LOG, puts one button on the explorer's "Standard" bar and
// records the clicks it hears.
#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/com/com.h"
#include "platform/mailapi/outlook.h"

namespace {

namespace th = trimly::host;

// kProgId is the name the session tests write under the Addins registry key, and kClsid is the
// exact string DllCreateInstance compares against.
constexpr const char* kProgId = "HostTest.Connect";
constexpr const char* kClsid = "{0D9A6E21-7C3B-4F58-A1E4-5B2C8D7F9E36}";

// Each call opens the file in append mode and closes it again, so every line is on disk before the
// host goes on. The session test polls this file for the reminder line and checks it comes before
// "Quit". When the variable is unset, nothing is written.
void note(const std::string& line) {
    const char* path = std::getenv("TRIMLY_TEST_ADDIN_LOG");
    if (!path) return;
    std::ofstream(path, std::ios::app) << line << "\n";
}

// One object answers the host through all three event interfaces. OnConnection subscribes it to
// application events and to its button's clicks, and OnDisconnection drops both subscriptions.
class Connect : public platform::com::Object,
                public th::COMAddInConnection,
                public th::CommandBarButtonEvents,
                public th::ApplicationEvents {
  public:
    // Only the connection interface id is answered here. The event interfaces reach the host
    // because advise is passed this directly.
    void* query_interface(std::string_view id) override {
        if (id == th::COMAddInConnection::kInterfaceId)
            return static_cast<th::COMAddInConnection*>(this);
        return nullptr;
    }
    void OnConnection(const std::shared_ptr<th::Application>& app, int mode,
                      const std::shared_ptr<th::COMAddIn>& inst,
                      std::vector<platform::Variant>&) override {
        // The line is written before the optional throw, so the log shows the connection was
        // attempted even when it then fails. explorers= records how many explorers exist at that
        // moment.
        note("OnConnection " + std::to_string(mode) + " " + inst->ProgId() +
             " explorers=" + std::to_string(app->Explorers()->Count()));
        // A faulty add-in: what it throws is not even a std::exception.
        if (std::getenv("TRIMLY_TEST_ADDIN_THROW")) throw 42;
        app_ = app;
        app_events_ = app->advise(this);
        // Without an active explorer the button step is skipped, and only the application events
        // are subscribed.
        if (auto explorer = app->ActiveExplorer()) {
            auto bar = explorer->CommandBars()->Item("Standard");
            auto button = bar->FindControl("HostTestButton");
            // A button already on the bar with this tag is reused rather than added twice. Only a
            // new button gets its tag and caption set.
            if (!button) {
                button = bar->Controls()->Add(th::msoControlButton, 0, "HostTestButton");
                button->set_Tag("HostTestButton");
                button->set_Caption("Test");
            }
            // OnAction is set on every connection, whether the button is new or reused.
            button->set_OnAction(std::string("!<") + inst->ProgId() + ">");
            button_ = button;
            click_ = button->advise(this);
        }
    }
    // The two subscriptions are dropped before the button and the application they came from.
    void OnDisconnection(int mode, std::vector<platform::Variant>&) override {
        note("OnDisconnection " + std::to_string(mode));
        click_.reset();
        app_events_.reset();
        button_.reset();
        app_.reset();
    }
    void OnAddInsUpdate(std::vector<platform::Variant>&) override { note("OnAddInsUpdate"); }
    void OnStartupComplete(std::vector<platform::Variant>&) override { note("OnStartupComplete"); }
    void OnBeginShutdown(std::vector<platform::Variant>&) override { note("OnBeginShutdown"); }
    void Click(const std::shared_ptr<th::CommandBarButton>& ctrl, bool&) override {
        note("Click " + ctrl->Tag());
    }
    void Quit() override { note("Quit"); }
    void Reminder(const std::shared_ptr<th::Item>& item) override {
        note("Reminder " + item->Subject());
    }

  private:
    std::shared_ptr<th::Application> app_;
    std::shared_ptr<th::CommandBarButton> button_;
    th::EventConnection click_;
    th::EventConnection app_events_;
};

// Passing the address of note, a function in this library, lets module_path name the file this
// add-in was loaded from.
platform::com::ClassRegistration registration() {
    return {kProgId, kClsid, "Host test add-in",
            platform::com::module_path(reinterpret_cast<const void*>(&note))};
}

}  // namespace

// Returns 0 only for the exact kClsid, handing ownership of the new Connect to the caller through
// out. A null or other id returns 1 and leaves out untouched. Any exception also becomes 1, so
// none leaves the exported function.
TERN_EXPORT int DllCreateInstance(const char* clsid, platform::com::Object** out) {
    try {
        if (!clsid || std::string_view(clsid) != kClsid) return 1;
        *out = std::make_unique<Connect>().release();
        return 0;
    } catch (...) {
        return 1;
    }
}

// A nonzero result from register_class and any exception both map to 1.
TERN_EXPORT int DllRegisterServer(void) {
    try {
        return platform::com::register_class(registration()) == 0 ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

TERN_EXPORT int DllUnregisterServer(void) {
    try {
        return platform::com::unregister_class(registration()) == 0 ? 0 : 1;
    } catch (...) {
        return 1;
    }
}
