// A self-extractor factory for tests: registered under the real class identifier, it
// appends each call to the file named by TEST_SFX_CALLS and answers every call with
// the code in TEST_SFX_CODE (0 when unset).
#include <strings.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/com/com.h"
#include "platform/sfx/sfx_factory.h"

namespace {

using platform::sfx::FrontEnd;

// Each script call is written down as one line of text and answered with the same configured code;
// the front end is only kept in a field and handed back.
class RecordingFactory final : public platform::com::Object, public platform::sfx::ISfxFactory {
  public:
    // Only the factory's interface id is answered; any other id gets nullptr.
    void* query_interface(std::string_view id) override {
        return id == kInterfaceId ? static_cast<ISfxFactory*>(this) : nullptr;
    }
    std::int16_t OpenScript(const std::string& s) override { return record("OpenScript " + s); }
    std::int16_t SetScriptNumber(const std::string& s, std::int32_t e, std::int32_t v) override {
        return record("SetScriptNumber " + s + " " + std::to_string(e) + " " + std::to_string(v));
    }
    std::int16_t SetScriptText(const std::string& s, std::int32_t e,
                               const std::string& t) override {
        return record("SetScriptText " + s + " " + std::to_string(e) + " " + t);
    }
    std::int16_t BuildPackage(const std::string& s, std::int32_t r) override {
        return record("BuildPackage " + s + " " + std::to_string(r));
    }
    void SetFrontEnd(FrontEnd f) override { front_end_ = f; }
    FrontEnd GetFrontEnd() const override { return front_end_; }

  private:
    // The calls file is opened in append mode on every call, so lines pile up in call order across
    // instances. A code that is not a number reads as 0 through atoi, and the value is cut to 16
    // bits.
    static std::int16_t record(const std::string& call) {
        if (const char* file = std::getenv("TEST_SFX_CALLS"))
            std::ofstream(file, std::ios::app) << call << "\n";
        const char* code = std::getenv("TEST_SFX_CODE");
        return static_cast<std::int16_t>(code ? std::atoi(code) : 0);
    }
    // Reported as kWindows until SetFrontEnd is called.
    FrontEnd front_end_ = FrontEnd::kWindows;
};

platform::com::ClassRegistration registration() {
    // The address of this static lets module_path find the shared library that holds this code.
    static int anchor;
    return {"TrimlyTest.RecordingFactory", platform::sfx::kFactoryClassId, "Recording factory",
            platform::com::module_path(&anchor)};
}

}  // namespace

// Returns 1 for a null out pointer or for another class id (compared case-insensitively), 2 when
// creation throws, and 0 once ownership of the new object has passed to the caller.
TERN_EXPORT int DllCreateInstance(const char* clsid, platform::com::Object** out) {
    try {
        if (!out || strcasecmp(clsid, platform::sfx::kFactoryClassId) != 0) return 1;
        *out = std::make_unique<RecordingFactory>().release();
        return 0;
    } catch (const std::exception&) {
        return 2;
    }
}

// Registration and unregistration build the same record, so one undoes the other.
TERN_EXPORT int DllRegisterServer() {
    return static_cast<int>(platform::com::register_class(registration()));
}

TERN_EXPORT int DllUnregisterServer() {
    return static_cast<int>(platform::com::unregister_class(registration()));
}
