/*
 * Registers the message resource file in the add-in folder as an event-log source through a COM
 * registration object. It then logs either the success as information or the object's error
 * number, description and source as an error.
 */
#include "addin/diagnostics/event_source.h"

#include "addin/core/install_paths.h"
#include "addin/core/error_log.h"
#include "eventlog/quillmark.h"
#include "platform/com/com.h"

namespace trimly {

void RegisterEventSource(const std::string& source_name) {
    std::shared_ptr<quillmark::IRegisterSource> source;
    try {
        source =
            platform::com::create<quillmark::IRegisterSource>(quillmark::kRegisterSourceProgId);
    } catch (const platform::HostError&) {
        // If the object cannot be created, the call ends without logging anything.
        return;
    }
    const std::string file = "Quillres.DLL";
    std::string folder = AddinFolder();
    if (source->RegisterEventSource(file, folder, source_name)) {
        LogError("Successfully registered the message resource DLL, " + file +
                     " in the directory, " + folder,
                 kEventInformation);
    } else {
        LogError("Error #" + std::to_string(source->LastRegErrNum()) + ", " +
                     source->LastRegErrDescription() + " from the object, " +
                     source->LastRegErrSource(),
                 kEventError);
    }
}

}  // namespace trimly
