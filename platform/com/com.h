#pragma once
// Class activation: objects created by ProgID from shared libraries registered under
// HKEY_CLASSES_ROOT, as the deliverables reach each other.
//
// Registration (what register_server writes, and what create_object reads):
//   HKCR\<ProgID>\(default)                     = description
//   HKCR\<ProgID>\CLSID\(default)               = {CLSID}
//   HKCR\CLSID\{CLSID}\(default)                = description
//   HKCR\CLSID\{CLSID}\ProgID\(default)         = <ProgID>
//   HKCR\CLSID\{CLSID}\InprocServer32\(default) = absolute path of the .so
// A class may also be created by its CLSID alone, which needs only the last key.
//
// A library exports, with C linkage and default visibility, exactly:
//   int  DllCreateInstance(const char* clsid, platform::com::Object** out);  // 0 = ok
//   int  DllRegisterServer(void);    // 0 = ok; writes the keys above for its classes
//   int  DllUnregisterServer(void);
// Both catch every exception: nothing crosses the library boundary but these calls.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/host_error.h"

#define TERN_EXPORT extern "C" __attribute__((visibility("default")))

namespace platform::com {

// Base of every creatable class. Interfaces are abstract classes with a static
// `kInterfaceId` text; query_interface returns the object as that interface or null.
// (Interface lookup by id, not dynamic_cast, so nothing depends on type identity
// across separately loaded libraries.)
class Object {
  public:
    virtual ~Object() = default;
    virtual void* query_interface(std::string_view interface_id) = 0;
};

using ObjectPtr = std::shared_ptr<Object>;

// Creates an object by ProgID. Raises HostError 429 ("ActiveX component can't create
// object") when the ProgID is not registered, its library does not load, lacks the
// factory or the factory fails. Libraries stay loaded until the process ends.
ObjectPtr create_object(std::string_view prog_id);

// Creates an object by its class identifier ("{8-4-4-4-12}"), for classes known by
// that alone; fails as create_object does.
ObjectPtr create_object_by_clsid(std::string_view clsid);

// The object as interface I; HostError 13 when the object lacks it.
template <class I>
std::shared_ptr<I> as_interface(ObjectPtr obj) {
    auto* p = static_cast<I*>(obj->query_interface(I::kInterfaceId));
    if (!p) throw HostError(err::kTypeMismatch, "Type mismatch");
    return std::shared_ptr<I>(obj, p);
}

// create_object, then the interface; HostError 13 when the object lacks it.
template <class I>
std::shared_ptr<I> create(std::string_view prog_id) {
    return as_interface<I>(create_object(prog_id));
}

// create_object_by_clsid, then the interface.
template <class I>
std::shared_ptr<I> create_by_clsid(std::string_view clsid) {
    return as_interface<I>(create_object_by_clsid(clsid));
}

// The interface of an object, or null.
template <class I>
std::shared_ptr<I> query(const ObjectPtr& obj) {
    if (!obj) return nullptr;
    auto* p = static_cast<I*>(obj->query_interface(I::kInterfaceId));
    return p ? std::shared_ptr<I>(obj, p) : nullptr;
}

// What a library's DllRegisterServer writes for one class.
struct ClassRegistration {
    std::string prog_id;
    std::string clsid;  // "{8-4-4-4-12}"
    std::string description;
    std::string library_path;
};
// Writes the keys of the header comment; returns a registry result code.
long register_class(const ClassRegistration& reg);
long unregister_class(const ClassRegistration& reg);
// True when HKEY_CLASSES_ROOT (the user's or the machine's) already reads as `reg`
// would write it, so a registration that is there need not be written again.
bool is_registered(const ClassRegistration& reg);

// The absolute path of the shared library (or program) that holds `address`.
std::string module_path(const void* address);

// Loads the library at `path` and calls its DllRegisterServer (or Unregister);
// raises HostError when it does not load or the call fails.
void register_server(const std::string& path);
void unregister_server(const std::string& path);

}  // namespace platform::com
