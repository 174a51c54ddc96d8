/*
 * Activates classes from shared libraries through registry entries under HKEY_CLASSES_ROOT.
 * create_object turns a ProgID into a CLSID, and create_registered turns the CLSID into a library
 * path. It then loads the library through a process-wide cache and calls its DllCreateInstance;
 * each failure on the way raises the cannot-create error with a reason. register_class writes five
 * default values in a chain, is_registered reads the same five back, and unregister_class deletes
 * both trees. register_server and unregister_server load a library by its resolved path and call
 * its exported registration function.
 */
#include "platform/com/com.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace platform::com {

namespace reg = platform::registry;

namespace {

using CreateFn = int (*)(const char*, Object**);
using RegisterFn = int (*)();

[[noreturn]] void cannot_create(std::string_view why) {
    throw HostError(err::kCannotCreateObject,
                    "ActiveX component can't create object (" + std::string(why) + ")");
}

std::string default_value(const std::string& key_path) {
    return reg::read_string(reg::HKEY_CLASSES_ROOT, key_path, "");
}

// Loaded libraries stay loaded: objects, static state and the add-in's module state
// outlive any one connection, as they did in the original process model.
void* load(const std::string& path, std::string& error) {
    // The cache is keyed by the path text as given: call_registration passes a resolved path,
    // create_registered the registry value as it reads.
    static std::mutex m;
    static std::map<std::string, void*> loaded;
    std::lock_guard lock(m);
    if (auto it = loaded.find(path); it != loaded.end()) return it->second;
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here rather than at a
    // later call. RTLD_LOCAL keeps this library's symbols out of the lookup of libraries loaded
    // later.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // dlerror may return null, so a fixed text stands in.
        const char* e = ::dlerror();
        error = e ? e : "dlopen failed";
        return nullptr;
    }
    // Only a successful handle is stored, so a failed load is tried again on the next request.
    loaded.emplace(path, h);
    return h;
}

// `id` is what the caller asked for, for the error texts.
ObjectPtr create_registered(const std::string& clsid, const std::string& id) {
    // read_string falls back to "", so a missing key and a blank value both mean no library.
    std::string library = default_value("CLSID\\" + clsid + "\\InprocServer32");
    if (library.empty()) cannot_create(id + " has no library");
    std::string error;
    void* h = load(library, error);
    if (!h) cannot_create(error);
    auto create = reinterpret_cast<CreateFn>(::dlsym(h, "DllCreateInstance"));
    if (!create) cannot_create(library + " has no DllCreateInstance");
    Object* raw = nullptr;
    int rc = create(clsid.c_str(), &raw);
    // A zero return with a null object also counts as failure. The ObjectPtr then owns the object
    // and deletes it through Object's virtual destructor.
    if (rc != 0 || !raw) cannot_create(id + " failed to start (" + std::to_string(rc) + ")");
    return ObjectPtr(raw);
}

}  // namespace

ObjectPtr create_object(std::string_view prog_id) {
    std::string id(prog_id);
    if (id.empty()) cannot_create("empty class name");
    std::string clsid = default_value(id + "\\CLSID");
    if (clsid.empty()) cannot_create(id + " is not registered");
    return create_registered(clsid, id);
}

ObjectPtr create_object_by_clsid(std::string_view clsid) {
    std::string id(clsid);
    if (id.empty()) cannot_create("empty class identifier");
    return create_registered(id, id);
}

bool is_registered(const ClassRegistration& r) {
    const std::string base = "CLSID\\" + r.clsid;
    // Only the CLSID comparison ignores case; every other value must match exactly, and the chain
    // stops at the first difference.
    return default_value(r.prog_id) == r.description &&
           platform::iequals(default_value(r.prog_id + "\\CLSID"), r.clsid) &&
           default_value(base) == r.description && default_value(base + "\\ProgID") == r.prog_id &&
           default_value(base + "\\InprocServer32") == r.library_path;
}

long register_class(const ClassRegistration& r) {
    reg::Key key;
    // Each step runs only while rc is still 0, so the first failure is the code returned. Keys
    // written before it stay, and later ones are not written.
    long rc = reg::RegCreateKey(reg::HKEY_CLASSES_ROOT, r.prog_id, key);
    if (rc == 0) rc = reg::write_string(key, "", r.description);
    if (rc == 0) rc = reg::RegCreateKey(reg::HKEY_CLASSES_ROOT, r.prog_id + "\\CLSID", key);
    if (rc == 0) rc = reg::write_string(key, "", r.clsid);
    std::string base = "CLSID\\" + r.clsid;
    if (rc == 0) rc = reg::RegCreateKey(reg::HKEY_CLASSES_ROOT, base, key);
    if (rc == 0) rc = reg::write_string(key, "", r.description);
    if (rc == 0) rc = reg::RegCreateKey(reg::HKEY_CLASSES_ROOT, base + "\\ProgID", key);
    if (rc == 0) rc = reg::write_string(key, "", r.prog_id);
    if (rc == 0) rc = reg::RegCreateKey(reg::HKEY_CLASSES_ROOT, base + "\\InprocServer32", key);
    if (rc == 0) rc = reg::write_string(key, "", r.library_path);
    return rc;
}

long unregister_class(const ClassRegistration& r) {
    reg::Key root;
    reg::RegOpenKey(reg::HKEY_CLASSES_ROOT, "", root);
    // Both trees are deleted before either result is checked, so a failure on the ProgID tree
    // still lets the CLSID tree go. A tree that is not there is not an error, and the ProgID
    // tree's error is reported first.
    long a = reg::RegDeleteTree(root, r.prog_id);
    long b = reg::RegDeleteTree(root, "CLSID\\" + r.clsid);
    if (a != 0 && a != reg::ERROR_FILE_NOT_FOUND) return a;
    if (b != 0 && b != reg::ERROR_FILE_NOT_FOUND) return b;
    return 0;
}

std::string module_path(const void* address) {
    Dl_info info{};
    // dladdr returns 0 when the address lies in no loaded object. When realpath fails, the name as
    // loaded is returned unresolved.
    if (!::dladdr(address, &info) || !info.dli_fname) return {};
    char* real = ::realpath(info.dli_fname, nullptr);
    if (!real) return info.dli_fname;
    std::string path(real);
    std::free(real);
    return path;
}

namespace {

void call_registration(const std::string& path, const char* symbol) {
    std::string error;
    // The load cache gets the resolved path when realpath succeeds; otherwise the path as given
    // goes to dlopen, which reports the error.
    char* real = ::realpath(path.c_str(), nullptr);
    std::string full = real ? real : path;
    std::free(real);
    void* h = load(full, error);
    if (!h) throw HostError(err::kFileNotFound, "cannot load " + path + ": " + error);
    auto fn = reinterpret_cast<RegisterFn>(::dlsym(h, symbol));
    if (!fn) throw HostError(err::kInvalidProcedureCall, path + " has no " + symbol);
    // A nonzero return becomes the HostError number itself, described by the registry's text for
    // that code.
    if (int rc = fn(); rc != 0)
        throw HostError(rc,
                        std::string(symbol) + " of " + path + " failed: " + reg::error_text(rc));
}

}  // namespace

void register_server(const std::string& path) {
    call_registration(path, "DllRegisterServer");
}
void unregister_server(const std::string& path) {
    call_registration(path, "DllUnregisterServer");
}

}  // namespace platform::com
