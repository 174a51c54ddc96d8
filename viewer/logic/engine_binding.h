#pragma once
// The viewer's binding of the zip and unzip controls: its neutral member values
// before each job, and its handling of their status and message events.
#include "platform/zip/zip_engine.h"

namespace trimview {

class frmZipShell;

void ResetUnzipEngine(platform::zip::UnzipControl& u);
void ResetZipEngine(platform::zip::ZipControl& z);

// The events of one control, handed to the main window.
class EngineEventSink {
  public:
    explicit EngineEventSink(frmZipShell& shell) : zip_events_(shell), unzip_events_(shell) {}
    platform::zip::EngineEvents* zip() { return &zip_events_; }
    platform::zip::EngineEvents* unzip() { return &unzip_events_; }

  private:
    class ZipEvents : public platform::zip::EngineEvents {
      public:
        explicit ZipEvents(frmZipShell& s) : shell_(s) {}
        int status(int channel, std::string_view text, int percent) override;
        int message(platform::zip::Message& m) override;

      private:
        frmZipShell& shell_;
    };
    class UnzipEvents : public platform::zip::EngineEvents {
      public:
        explicit UnzipEvents(frmZipShell& s) : shell_(s) {}
        int status(int channel, std::string_view text, int percent) override;
        int message(platform::zip::Message& m) override;

      private:
        frmZipShell& shell_;
    };
    ZipEvents zip_events_;
    UnzipEvents unzip_events_;
};

}  // namespace trimview
