// The add-in manager: the add-ins registered for the host are created by ProgID and
// told of the host's start and end through their connection interface.
#include <algorithm>
#include <map>

#include "host/model/object_model.h"
#include "host/store/text_util.h"
#include "platform/com/com.h"
#include "platform/registry/registry.h"

namespace mailhost {

namespace reg = platform::registry;
using platform::HostError;

namespace {

// Each subkey under this path is named by an add-in's ProgID and registers one add-in. The path is
// read under both the machine root and the user root.
inline constexpr const char* kAddinsKey = "Software\\Microsoft\\Office\\Outlook\\Addins";

// One add-in as read from the registry. load_behavior stays 0 when no value is found, which keeps
// load_addins from starting the add-in.
struct Registration {
    std::string prog_id;
    std::string description;
    std::uint32_t load_behavior = 0;
};

// Builds the number from the first four bytes, least significant first: bytes 03 00 00 00 give 3.
// Any other type, or data shorter than four bytes, reads as 0.
std::uint32_t dword_of(const reg::Value& v) {
    if (v.type != reg::REG_DWORD || v.data.size() < 4) return 0;
    return static_cast<std::uint32_t>(v.data[0]) | (static_cast<std::uint32_t>(v.data[1]) << 8) |
           (static_cast<std::uint32_t>(v.data[2]) << 16) |
           (static_cast<std::uint32_t>(v.data[3]) << 24);
}

// Keeps the text up to the first NUL, so a stored terminator and anything after it are dropped. A
// value that is not a string type gives an empty string.
std::string text_of(const reg::Value& v) {
    if (v.type != reg::REG_SZ && v.type != reg::REG_EXPAND_SZ) return {};
    std::string s(v.data.begin(), v.data.end());
    return s.substr(0, s.find('\0'));
}

// The machine's list, with the user's values taking precedence. The user's key of an
// add-in that is listed machine-wide also holds that add-in's own settings, so a value
// the user's key lacks is the machine's.
std::vector<Registration> registered_addins() {
    // Keyed by the lower-cased ProgID, so the machine's and the user's entries for one add-in
    // merge into one Registration whatever their letter case. The map also sorts the result by
    // that key.
    std::map<std::string, Registration> found;
    // The machine root is read first, so the user's values, read second, overwrite it. A root that
    // lacks the key is skipped.
    for (reg::Root root : {reg::HKEY_LOCAL_MACHINE, reg::HKEY_CURRENT_USER}) {
        reg::Key list;
        if (reg::RegOpenKey(root, kAddinsKey, list) != reg::ERROR_SUCCESS) continue;
        std::string name;
        // Enumeration stops at the first index whose read fails, whether that is the end of the
        // list or an error.
        for (reg::DWORD i = 0; reg::RegEnumKey(list, i, name) == reg::ERROR_SUCCESS; ++i) {
            reg::Key k;
            if (reg::RegOpenKey(list, name, k) != reg::ERROR_SUCCESS) continue;
            Registration& r = found[to_lower(name)];
            // The spelling seen last is kept: the user's spelling when both roots list the add-in.
            r.prog_id = name;
            reg::Value v;
            // Only a value that is present overwrites, so the machine's LoadBehavior stands when
            // the user's key lacks one. A present value of another type sets 0.
            if (reg::read_value(k, "LoadBehavior", v) == reg::ERROR_SUCCESS)
                r.load_behavior = dword_of(v);
            std::string description;
            if (reg::read_value(k, "Description", v) == reg::ERROR_SUCCESS)
                description = text_of(v);
            // FriendlyName is used only when Description is missing or empty.
            if (description.empty() && reg::read_value(k, "FriendlyName", v) == reg::ERROR_SUCCESS)
                description = text_of(v);
            // An empty result keeps whatever description the machine's key gave.
            if (!description.empty()) r.description = description;
        }
    }
    std::vector<Registration> out;
    for (auto& [k, r] : found) out.push_back(r);
    return out;
}

}  // namespace

// Every registered add-in gets a COMAddInImpl in addins_, whether or not it starts, so COMAddIns
// lists all of them. OnStartupComplete is sent in a second pass, only after every add-in has had
// OnConnection.
void ApplicationImpl::load_addins() {
    // An empty array, passed to every callback.
    std::vector<platform::Variant> custom;
    for (const Registration& r : registered_addins()) {
        auto addin = std::make_shared<COMAddInImpl>(r.prog_id, r.description);
        addins_.push_back(addin);
        // Bit 0 "connected" and bit 1 "load at start-up".
        if ((r.load_behavior & 3) != 3) continue;
        try {
            auto object = platform::com::create_object(r.prog_id);
            auto connection = platform::com::query<th::COMAddInConnection>(object);
            if (!connection)
                throw HostError(platform::err::kTypeMismatch, "not an add-in of this host");
            // Set before OnConnection is called, so an add-in that throws inside it is reset by
            // the handlers below. With connection empty, both the start-up pass and unload_addins
            // skip the add-in.
            addin->connection = connection;
            addin->object = object;
            connection->OnConnection(shared_from_this(), th::ext_cm_Startup, addin, custom);
        } catch (const HostError& e) {
            addin->connection.reset();
            addin->object.reset();
            addin->load_error = e.description;
            profile_->log("add-in " + r.prog_id + " not loaded: " + e.description);
        } catch (const std::exception& e) {
            addin->connection.reset();
            addin->object.reset();
            addin->load_error = e.what();
            profile_->log("add-in " + r.prog_id + " failed at connection: " + e.what());
        } catch (...) {
            addin->connection.reset();
            addin->object.reset();
            addin->load_error = "unknown error";
            profile_->log("add-in " + r.prog_id + " failed at connection");
        }
    }
    // A failure here is only logged; the add-in stays connected and will still be told of
    // shutdown.
    for (auto& addin : addins_) {
        if (!addin->connection) continue;
        try {
            addin->connection->OnStartupComplete(custom);
        } catch (...) {
            profile_->log("add-in " + addin->ProgId() + " failed at start-up completion");
        }
    }
}

// Two passes, so every connected add-in hears OnBeginShutdown before any add-in is disconnected.
void ApplicationImpl::unload_addins() {
    std::vector<platform::Variant> custom;
    for (auto& addin : addins_) {
        if (!addin->connection) continue;
        try {
            addin->connection->OnBeginShutdown(custom);
        } catch (...) {
            profile_->log("add-in " + addin->ProgId() + " failed at the beginning of shutdown");
        }
    }
    for (auto& addin : addins_) {
        if (!addin->connection) continue;
        // The connection is moved out and the object released before OnDisconnection. The add-in
        // therefore counts as disconnected even if that call throws, and a second call of
        // unload_addins finds nothing to do.
        auto connection = std::move(addin->connection);
        addin->object.reset();
        try {
            connection->OnDisconnection(th::ext_dm_HostShutdown, custom);
        } catch (...) {
            profile_->log("add-in " + addin->ProgId() + " failed at disconnection");
        }
    }
}

}  // namespace mailhost
