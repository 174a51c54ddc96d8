// The library's entry points: class creation and self-registration. Nothing but these
// three is exported, and no exception leaves them.
#include <memory>
#include <string>

#include "eventlog/app_event_log.h"
#include "eventlog/quillmark.h"
#include "eventlog/register_source.h"
#include "platform/registry/registry.h"

namespace {

namespace com = platform::com;
namespace reg = platform::registry;

// These class ids are compared with DllCreateInstance's argument as exact strings, so case and
// braces must match.
constexpr const char* kRegisterSourceClsid = "{89713AF0-9C68-4A4C-AF91-1E8C89602200}";
constexpr const char* kAppEventLogClsid = "{D8BF438F-A25D-4B25-A71E-AB8714FA7AF3}";
constexpr const char* kTypeLibraryId = "{732182D1-0105-4E18-AF2B-7EBD7F5F9814}";

// Return codes of DllCreateInstance, where 0 means an object was made.
constexpr int kClassNotAvailable = 1;
constexpr int kFailed = 2;

// The address of a function-local static lies inside this library, so module_path names this
// library's own file rather than the program's.
std::string library_path() {
    static const int anchor = 0;
    return com::module_path(&anchor);
}

com::ClassRegistration registration(const char* prog_id, const char* clsid) {
    return {prog_id, clsid, prog_id, library_path()};
}

// The type library: its description, and each class pointing to it.
long register_type_library() {
    // Each step runs only if every earlier one returned 0. The one key handle is reused for each
    // key created, and the first failing code is returned.
    reg::Key key;
    std::string lib = std::string("TypeLib\\") + kTypeLibraryId + "\\1.0";
    long rc = reg::RegCreateKey(reg::HKEY_CLASSES_ROOT, lib, key);
    if (rc == 0) rc = reg::write_string(key, "", quillmark::kTypeLibraryDescription);
    if (rc == 0) rc = reg::RegCreateKey(reg::HKEY_CLASSES_ROOT, lib + "\\0\\linux", key);
    if (rc == 0) rc = reg::write_string(key, "", library_path());
    for (const char* clsid : {kRegisterSourceClsid, kAppEventLogClsid}) {
        if (rc == 0)
            rc = reg::RegCreateKey(reg::HKEY_CLASSES_ROOT,
                                   std::string("CLSID\\") + clsid + "\\TypeLib", key);
        if (rc == 0) rc = reg::write_string(key, "", kTypeLibraryId);
    }
    return rc;
}

}  // namespace

// *out is set to null before the class check, so it stays null on every failure except a null out.
// A null clsid counts as an unknown class. The unique_ptr owns the object until release hands it
// to the caller.
TERN_EXPORT int DllCreateInstance(const char* clsid, platform::com::Object** out) {
    try {
        if (!out) return kFailed;
        *out = nullptr;
        std::string id = clsid ? clsid : "";
        std::unique_ptr<com::Object> obj;
        if (id == kRegisterSourceClsid)
            obj = std::make_unique<quillmark::RegisterSource>();
        else if (id == kAppEventLogClsid)
            obj = std::make_unique<quillmark::AppEventLog>();
        else
            return kClassNotAvailable;
        *out = obj.release();
        return 0;
    } catch (...) {
        return kFailed;
    }
}

// Stops at the first failing step and returns its code; steps already done stay registered.
TERN_EXPORT int DllRegisterServer(void) {
    try {
        long rc = com::register_class(
            registration(quillmark::kRegisterSourceProgId, kRegisterSourceClsid));
        if (rc == 0)
            rc =
                com::register_class(registration(quillmark::kAppEventLogProgId, kAppEventLogClsid));
        if (rc == 0) rc = register_type_library();
        return static_cast<int>(rc);
    } catch (...) {
        return kFailed;
    }
}

TERN_EXPORT int DllUnregisterServer(void) {
    try {
        long a = com::unregister_class(
            registration(quillmark::kRegisterSourceProgId, kRegisterSourceClsid));
        long b =
            com::unregister_class(registration(quillmark::kAppEventLogProgId, kAppEventLogClsid));
        reg::Key root;
        long c = reg::RegOpenKey(reg::HKEY_CLASSES_ROOT, "", root);
        if (c == 0) c = reg::RegDeleteTree(root, std::string("TypeLib\\") + kTypeLibraryId);
        // A type library that is already gone counts as removed, so unregistering twice succeeds.
        // All three removals run, and the first nonzero of a, b and c is returned.
        if (c == reg::ERROR_FILE_NOT_FOUND) c = 0;
        return static_cast<int>(a != 0 ? a : b != 0 ? b : c);
    } catch (...) {
        return kFailed;
    }
}
