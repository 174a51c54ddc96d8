#pragma once
// frmPreferences: the extraction prompts, grid lines, the default viewer program and
// the code page of entry names. Changes live in memory until the viewer closes.
#include "platform/forms/form.h"
#include "viewer/logic/viewer_ports.h"
#include "viewer/logic/viewer_state.h"

namespace trimview {

class frmPreferences : public platform::forms::Form {
  public:
    frmPreferences(ViewerState& state, const ViewerPorts& ports);
    void IDOK_Click();
    void IDCANCEL_Click();
    void IDB_BROWSE2_Click();
    // OK was pressed.
    bool accepted() const { return accepted_; }

  protected:
    void load() override;

  private:
    ViewerState& state_;
    const ViewerPorts& ports_;
    bool accepted_ = false;
};

}  // namespace trimview
