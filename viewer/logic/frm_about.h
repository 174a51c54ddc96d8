#pragma once
// frmAbout: product, version, the vendor's web page and the system information program.
#include <string>

#include "platform/forms/form.h"
#include "viewer/logic/viewer_ports.h"

namespace trimview {

inline constexpr const char* kVendorUrl = "https://ternhill.example/trimly";

// The system information program: the one the registry names, else the first known
// one on PATH; empty when there is none.
std::string SystemInfoProgram();

class frmAbout : public platform::forms::Form {
  public:
    explicit frmAbout(const ViewerPorts& ports);
    void cmdOK_Click();
    void lblTernHill_Click();
    void cmdSysInfo_Click();
    void StartSysInfo();

  protected:
    void load() override;

  private:
    const ViewerPorts& ports_;
};

}  // namespace trimview
