/*
 * Registers a name as a source of the application event log. RegisterEventSource is the exception
 * barrier and calls register_event_source. That method creates the source's key under
 * HKEY_LOCAL_MACHINE and writes its message file path and supported types. It then adds the name
 * to the log's Sources list unless the name is already there, using fit_message_folder for the
 * folder's form and AddToSources for the new list. Every failure goes through record into the
 * three last-error fields, which a success never clears.
 */
#include "eventlog/register_source.h"

#include <new>
#include <vector>

#include "eventlog/system_error_text.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace quillmark {

namespace reg = platform::registry;

namespace {

constexpr const char* kErrSource = "Quillmark.RegisterEvntSource.RegisterEventSource";

// "Could not <what> the key, <name>, in the registry under <A>.  The error was: <T>"
std::string source_key_text(const char* what, const std::string& name, long rc) {
    return std::string("Could not ") + what + " the key, " + name + ", in the registry under " +
           kApplicationLogKey + ".  The error was: " + SystemErrorText(rc);
}

std::string application_key_text(long rc) {
    return std::string("Could not OPEN the key, ") + kApplicationLogKey + ", in the registry" +
           ".  The error was: " + SystemErrorText(rc);
}

const std::uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

// The trimmed form is written back only when a separator is added: " /opt/msgs " becomes
// "/opt/msgs/", while " /opt/msgs/ " stays as given, blanks included. A blank folder becomes "/".
bool fit_message_folder(std::string& folder) {
    std::string trimmed(platform::trim_blanks(folder));
    if (!trimmed.empty() && (trimmed.back() == '/' || trimmed.back() == '\\')) return false;
    folder = trimmed + "/";
    return true;
}

bool AddToSources(const std::string& list, const std::string& name, std::string& out) {
    const std::string_view wanted = platform::trim_blanks(name);
    std::size_t start = 0;
    // Every NUL-separated piece is compared, empty ones too: "A\0B\0\0" (5 bytes) gives "A", "B",
    // "" and "" before start passes the size.
    while (start <= list.size()) {
        std::size_t end = list.find('\0', start);
        if (end == std::string::npos) end = list.size();
        if (platform::iequals(
                platform::trim_blanks(std::string_view(list).substr(start, end - start)), wanted))
            return false;
        start = end + 1;
    }
    // Every trailing NUL goes before the name is appended, so a list stored without its
    // final terminator cannot glue the name onto its last entry.
    out = list;
    while (!out.empty() && out.back() == '\0') out.pop_back();
    // Adding "C" to "A\0B\0\0" gives "A\0B" after the strip, then "A\0B\0C\0\0". Adding it to an
    // empty list gives "C\0\0", with no leading separator.
    if (!out.empty()) out.push_back('\0');
    out += name;
    out.append(2, '\0');
    return true;
}

void* RegisterSource::query_interface(std::string_view interface_id) {
    if (interface_id == IRegisterSource::kInterfaceId) return static_cast<IRegisterSource*>(this);
    return nullptr;
}

void RegisterSource::record(std::int32_t number, std::string description) {
    LastRegErrNum_ = number;
    LastRegErrSource_ = kErrSource;
    LastRegErrDescription_ = std::move(description);
}

// Any exception becomes a false return with a fixed number and text, with bad_alloc told apart
// from all others.
bool RegisterSource::RegisterEventSource(const std::string& xstrFileName, std::string& xstrFilePath,
                                         const std::string& xstrAppName) {
    try {
        return register_event_source(xstrFileName, xstrFilePath, xstrAppName);
    } catch (const std::bad_alloc&) {
        record(static_cast<std::int32_t>(0x8007000Eu), SystemErrorText(reg::ERROR_OUTOFMEMORY));
    } catch (...) {
        record(static_cast<std::int32_t>(0x80004005u), "Unspecified error");
    }
    return false;
}

bool RegisterSource::register_event_source(const std::string& file_name, std::string& folder,
                                           const std::string& name) {
    const std::string source_key = std::string(kApplicationLogKey) + "\\" + name;
    bool ok = true;

    // The created handle is closed at once, and the key is opened again for the value writes.
    reg::Key created;
    if (long rc = reg::RegCreateKey(reg::HKEY_LOCAL_MACHINE, source_key, created); rc != 0) {
        record(kErrCreateKey, source_key_text("CREATE", name, rc));
        return false;
    }
    reg::RegCloseKey(created);

    reg::Key key;
    if (long rc = reg::RegOpenKey(reg::HKEY_LOCAL_MACHINE, source_key, key); rc != 0) {
        record(kErrOpenKey, source_key_text("OPEN", name, rc));
        return false;
    }

    // The caller's folder changes only when fit_message_folder changed the copy; that is how a
    // trimmed, separator-ended folder reaches the caller.
    std::string fitted = folder;
    if (fit_message_folder(fitted)) folder = fitted;
    // Stored without a terminating NUL, as readers of this value expect.
    const std::string message_file = folder + file_name;
    if (long rc =
            reg::RegSetValueEx(key, "EventMessageFile", reg::REG_EXPAND_SZ, bytes(message_file),
                               static_cast<reg::DWORD>(message_file.size()));
        rc != 0) {
        record(kErrSetMessageFile, source_key_text("SET the EventMessageFile value for", name, rc));
        reg::RegCloseKey(key);
        return false;
    }

    if (long rc = reg::write_dword(key, "TypesSupported", 7); rc != 0) {
        record(kErrSetTypes, source_key_text("SET the TypesSupported value for", name, rc));
        reg::RegCloseKey(key);
        return false;
    }

    // A failed close is recorded, but the Sources step still runs, and ok carries the failure to
    // the return.
    if (long rc = reg::RegCloseKey(key); rc != 0) {
        record(kErrCloseKey, source_key_text("CLOSE", name, rc));
        ok = false;
    }

    reg::Key app;
    long rc = reg::RegOpenKey(reg::HKEY_LOCAL_MACHINE, kApplicationLogKey, app);
    std::vector<std::uint8_t> buffer(kSourcesBufferSize);
    // size goes in as the buffer's capacity and comes back as the number of bytes read, which
    // bounds the list built below.
    reg::DWORD size = kSourcesBufferSize;
    if (rc == 0) {
        reg::DWORD type = 0;
        rc = reg::RegQueryValueEx(app, "Sources", &type, buffer.data(), &size);
        // A machine whose log has no sources yet starts the list.
        if (rc == reg::ERROR_FILE_NOT_FOUND) {
            rc = 0;
            size = 0;
        }
    }
    if (rc != 0) {
        record(kErrOpenKey, application_key_text(rc));
        return false;
    }

    // The raw bytes, embedded NULs included, become the list that AddToSources scans.
    std::string list(reinterpret_cast<const char*>(buffer.data()), size);
    std::string updated;
    // A name already listed leaves Sources unwritten and rc still 0 from the query.
    if (AddToSources(list, name, updated)) {
        // The hive is on disk once the write returns, so there is nothing left to flush.
        rc = reg::RegSetValueEx(app, "Sources", reg::REG_MULTI_SZ, bytes(updated),
                                static_cast<reg::DWORD>(updated.size()));
        if (rc != 0) {
            record(kErrSetMessageFile,
                   source_key_text("SET the EventMessageFile value for", name, rc));
            ok = false;
        }
    }

    // The app key is closed whether or not Sources was written; a failed close overrides ok and
    // returns false.
    if (rc = reg::RegCloseKey(app); rc != 0) {
        record(kErrCloseKey, source_key_text("CLOSE", name, rc));
        return false;
    }
    return ok;
}

}  // namespace quillmark
