/*
 * Declares ITrimlyAddin, the interface a client asks of the add-in object, and Connect, the
 * creatable object that implements it together with the host's connection interface and folder
 * runner. Connect shares one ModuleState with the Trimly it owns.
 */
#pragma once
// The add-in's creatable class: the host connects and disconnects it.
#include <memory>
#include <string>

#include "addin/core/module_state.h"
#include "addin/core/settings.h"
#include "addin/lifecycle/trimly.h"
#include "platform/com/com.h"
#include "platform/mailapi/folder_runner.h"
#include "platform/mailapi/outlook.h"

namespace trimly {

using platform::Variant;

// What a client holding the add-in object may ask of it.
class ITrimlyAddin {
  public:
    // The id query_interface matches to hand out this interface.
    static constexpr const char* kInterfaceId = "TernHillTrimly.Trimly";
    virtual ~ITrimlyAddin() = default;
    virtual std::string GetOutlookInfo() = 0;
};

class Connect : public platform::com::Object,
                public host::COMAddInConnection,
                public ITrimlyAddin,
                public host::FolderRunner {
  public:
    // Defaults to the process-wide module state; a caller may pass its own state instead.
    explicit Connect(ModuleState& state = module_state()) : state_(state) {}

    void* query_interface(std::string_view id) override;

    void OnConnection(const std::shared_ptr<host::Application>& application, int connect_mode,
                      const std::shared_ptr<host::COMAddIn>& addin_instance,
                      std::vector<Variant>& custom) override;
    void OnDisconnection(int remove_mode, std::vector<Variant>& custom) override;
    // These three connection events do nothing; all setup and teardown happen in OnConnection and
    // OnDisconnection.
    void OnAddInsUpdate(std::vector<Variant>&) override {}
    void OnStartupComplete(std::vector<Variant>&) override {}
    void OnBeginShutdown(std::vector<Variant>&) override {}

    std::string GetOutlookInfo() override;
    host::FolderRunOutcome RunFolder(const std::shared_ptr<host::Folder>& folder,
                                     const host::FolderRunOptions& options) override;

    // Null until a connection with windows created it.
    Trimly* trimly() { return trimly_.get(); }

  private:
    // Shared with the Trimly and the unattended run, so it must outlive this object.
    ModuleState& state_;
    // Made in OnConnection and reset in OnDisconnection after ShutdownAddin.
    std::unique_ptr<Trimly> trimly_;
};

}  // namespace trimly
