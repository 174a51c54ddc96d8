// The self-extractor factory class and its library's exports.
#include "platform/sfx/sfx_factory.h"

#include <strings.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include "platform/base/posix.h"
#include "platform/com/com.h"
#include "platform/sfx/package_builder.h"
#include "platform/sfx/package_format.h"
#include "platform/sfx/script_file.h"

namespace platform::sfx {

namespace fs = std::filesystem;

namespace {

// Entries of the script this factory reads.
constexpr std::int32_t kPackageTypeEntry = 0;
constexpr std::int32_t kArchiveEntry = 100;
constexpr std::int32_t kPackageEntry = 101;
constexpr std::int32_t kIconEntry = 103;
// The only package type BuildPackage accepts; a script without a type entry counts as this type.
constexpr std::int32_t kSelfExtractorType = 0;

const char kDescription[] = "Trimly Self-Extractor Factory";

// "\"path;index\"": the icon file and the number of the icon in it.
std::int16_t check_icon(std::string reference) {
    // Strips quotes and blanks from both ends, so "\"icon.ico;2\"" becomes icon.ico;2. An empty
    // reference means no icon and passes.
    while (!reference.empty() && (reference.front() == '"' || reference.front() == ' '))
        reference.erase(0, 1);
    while (!reference.empty() && (reference.back() == '"' || reference.back() == ' '))
        reference.pop_back();
    if (reference.empty()) return kFactoryOk;
    unsigned long index = 0;
    // The part after the last ';' is an index only when it is all decimal digits. Otherwise the
    // whole string stays the path, so "a;b" names a file called "a;b".
    size_t semi = reference.rfind(';');
    if (semi != std::string::npos && semi + 1 < reference.size() &&
        reference.find_first_not_of("0123456789", semi + 1) == std::string::npos) {
        // A digit run too large for unsigned long makes stoul throw, and guarded turns that into
        // kGeneralError.
        index = std::stoul(reference.substr(semi + 1));
        reference.resize(semi);
    }
    std::string icon;
    if (posix::read_file(reference, icon) != 0) return kIconCannotBeOpened;
    auto u16 = [&](size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(icon[at]) |
                                     (static_cast<unsigned char>(icon[at + 1]) << 8));
    };
    // Reads the little-endian icon directory header: the reserved word must be 0, the type 1, and
    // the image count non-zero.
    if (icon.size() < 6 || u16(0) != 0 || u16(2) != 1 || u16(4) == 0) return kIconFormatWrong;
    // The index must name one of the images, and the file must hold the 16-byte directory record
    // of every image. With 3 images that means at least 6+48 = 54 bytes.
    if (index >= u16(4) || icon.size() < 6 + 16 * static_cast<size_t>(u16(4)))
        return kIconFormatWrong;
    return kFactoryOk;
}

// Both paths named, the package's folder there, and the package neither a folder nor
// the archive itself.
bool paths_valid(const std::string& archive, const std::string& package) {
    // is_directory and exists take an error_code, so a filesystem error counts as false instead of
    // throwing.
    if (archive.empty() || package.empty()) return false;
    std::error_code ec;
    fs::path out(package);
    // A bare file name has no parent path, so its folder is the current one.
    fs::path folder = out.parent_path().empty() ? fs::path(".") : out.parent_path();
    if (!fs::is_directory(folder, ec) || out.filename().empty()) return false;
    if (fs::is_directory(out, ec)) return false;
    // equivalent is asked only when the package exists. An existing package that is the archive
    // itself is refused, so the archive is never the output.
    if (fs::exists(out, ec) && fs::equivalent(out, archive, ec)) return false;
    return true;
}

class SfxFactory final : public com::Object, public ISfxFactory {
  public:
    // Only ISfxFactory is answered; any other id gives null.
    void* query_interface(std::string_view id) override {
        if (id == ISfxFactory::kInterfaceId) return static_cast<ISfxFactory*>(this);
        return nullptr;
    }

    std::int16_t OpenScript(const std::string& script) override {
        return guarded([&] {
            if (script.empty()) return std::int16_t{kCannotOpenScript};
            Script s;
            std::int16_t code = load_script(script, s);
            // Any result other than "missing" is returned as it is, so an existing script stays
            // untouched. A missing script is created by saving the empty Script.
            if (code != kScriptMissing) return code;
            // A failed first save reports kCannotOpenScript rather than kCannotWriteScript.
            return save_script(script, s) ? std::int16_t{kCannotOpenScript}
                                          : std::int16_t{kFactoryOk};
        });
    }

    std::int16_t SetScriptNumber(const std::string& script, std::int32_t entry,
                                 std::int32_t value) override {
        return change(script, [&](Script& s) { s.set_number(entry, value); });
    }

    std::int16_t SetScriptText(const std::string& script, std::int32_t entry,
                               const std::string& text) override {
        return change(script, [&](Script& s) { s.set_text(entry, text); });
    }

    std::int16_t BuildPackage(const std::string& script, std::int32_t /*reserved*/) override {
        return guarded([&]() -> std::int16_t {
            Script s;
            // The script must already exist: a missing one gives kScriptMissing here, unlike in
            // OpenScript.
            if (std::int16_t code = load_script(script, s)) return code;
            if (s.number(kPackageTypeEntry).value_or(kSelfExtractorType) != kSelfExtractorType)
                return kPackageTypeUnknown;
            PackageRequest request;
            request.front_end = front_end_;
            request.archive = s.text(kArchiveEntry).value_or("");
            request.package = s.text(kPackageEntry).value_or("");
            // Paths are checked before the icon, so a bad pair of paths reports kInvalidPaths even
            // when the icon is also bad.
            if (!paths_valid(request.archive, request.package)) return kInvalidPaths;
            if (std::int16_t code = check_icon(s.text(kIconEntry).value_or(""))) return code;
            request.stub = stub_path();
            // Only the dialog texts travel: the sender's paths stay at home.
            for (const auto& e : s.entries())
                if (e.is_text && e.number >= TRIMLY_SFX_FIRST_TEXT_ENTRY &&
                    e.number <= TRIMLY_SFX_LAST_TEXT_ENTRY)
                    request.texts.emplace_back(e.number, e.text);
            return build_package(request);
        });
    }

    // Only later BuildPackage calls on this object see the change; the front end is not stored in
    // the script.
    void SetFrontEnd(FrontEnd front_end) override { front_end_ = front_end; }
    FrontEnd GetFrontEnd() const override { return front_end_; }

  private:
    // Nothing leaves a call but its code.
    template <class F>
    static std::int16_t guarded(F&& f) {
        try {
            // bad_alloc is caught before the std::exception it derives from. Anything not derived
            // from std::exception still leaves the call.
            return f();
        } catch (const std::bad_alloc&) {
            return kNotEnoughMemory;
        } catch (const std::exception&) {
            return kGeneralError;
        }
    }

    // Every edit loads the file, changes it and saves it whole, so nothing is cached between
    // calls. Each setter therefore needs the script to exist, which OpenScript ensures.
    template <class F>
    static std::int16_t change(const std::string& script, F&& edit) {
        return guarded([&] {
            Script s;
            if (std::int16_t code = load_script(script, s)) return code;
            edit(s);
            return save_script(script, s);
        });
    }

    // Looks for the stub beside the module that contains check_icon, found through that function's
    // address, and not beside the calling program.
    std::string stub_path() const {
        fs::path folder =
            fs::path(com::module_path(reinterpret_cast<const void*>(&check_icon))).parent_path();
        return (folder / (front_end_ == FrontEnd::kWindows ? kWindowsStubName : kShellStubName))
            .string();
    }

    FrontEnd front_end_ = FrontEnd::kWindows;
};

// Registers the factory with the path of this same module, found in the same way as in stub_path.
com::ClassRegistration registration() {
    return {kFactoryProgId, kFactoryClassId, kDescription,
            com::module_path(reinterpret_cast<const void*>(&check_icon))};
}

}  // namespace

}  // namespace platform::sfx

// Returns 1 for a null out, a null class id, or any class id other than the factory's, which is
// compared case-insensitively. On success the caller owns the new object.
TERN_EXPORT int DllCreateInstance(const char* clsid, platform::com::Object** out) {
    try {
        if (!out || !clsid || strcasecmp(clsid, platform::sfx::kFactoryClassId) != 0) return 1;
        *out = std::make_unique<platform::sfx::SfxFactory>().release();
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}

TERN_EXPORT int DllRegisterServer() {
    try {
        return static_cast<int>(platform::com::register_class(platform::sfx::registration()));
    } catch (const std::exception&) {
        return 1;
    }
}

TERN_EXPORT int DllUnregisterServer() {
    try {
        return static_cast<int>(platform::com::unregister_class(platform::sfx::registration()));
    } catch (const std::exception&) {
        return 1;
    }
}
