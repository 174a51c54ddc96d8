// A class library as the activation layer expects one.
#include <cstring>
#include <string>

#include "platform/com/com.h"
#include "tests/platform/com/test_interface.h"

namespace {

// The same identifier com_test looks up under CLSID in the registry.
constexpr const char* kClsid = "{5A1F0C2E-0000-4000-8000-00000000C0DE}";

class Greeter : public platform::com::Object, public test_com::IGreeter {
  public:
    // Only IGreeter is offered; any other interface id gets nullptr.
    void* query_interface(std::string_view id) override {
        return id == IGreeter::kInterfaceId ? static_cast<IGreeter*>(this) : nullptr;
    }
    std::string greet(const std::string& name) override { return "Hello, " + name; }
};

platform::com::ClassRegistration registration() {
    // Its address lies inside this library, so module_path gives the path that com_test expects to
    // find registered.
    static int anchor;
    return {"TernHillTest.Greeter", kClsid, "Test greeter", platform::com::module_path(&anchor)};
}

}  // namespace

TERN_EXPORT int DllCreateInstance(const char* clsid, platform::com::Object** out) {
    try {
        // Returns 1 for a null out or a different CLSID, 0 on success and 2 if anything throws, so
        // no exception leaves the exported function.
        if (!out || std::strcmp(clsid, kClsid) != 0) return 1;
        *out = new Greeter();  // ownership passes to the caller's smart pointer
        return 0;
    } catch (...) {
        return 2;
    }
}

TERN_EXPORT int DllRegisterServer() {
    try {
        return int(platform::com::register_class(registration()));
    } catch (...) {
        return 2;
    }
}

TERN_EXPORT int DllUnregisterServer() {
    try {
        return int(platform::com::unregister_class(registration()));
    } catch (...) {
        return 2;
    }
}
