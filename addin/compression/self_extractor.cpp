/*
 * Builds a self-extracting package by handing an external factory object a fixed list of calls.
 * PackageDescription lays the calls out in order: the opening call, numeric and text entries (most
 * of the texts are the package title), then the build call. CreateTrimlyPackage creates the
 * factory, chooses the stub named by the user setting that SelfExWindowsStub reads, and runs each
 * call through Make on the same script path. Failures are only logged. SelfExOverhead estimates
 * how many bytes a package adds to its archive, so callers can judge whether packaging pays.
 */
#include "addin/compression/self_extractor.h"

#include <sys/stat.h>

#include <memory>
#include <vector>

#include "addin/compression/factory_errors.h"
#include "addin/core/install_paths.h"
#include "addin/core/setting_names.h"
#include "addin/core/settings.h"
#include "platform/base/resume.h"
#include "platform/com/com.h"
#include "platform/sfx/sfx_factory.h"

namespace trimly {

namespace sfx = platform::sfx;

namespace {

constexpr std::int32_t kWindowsStubOverhead = 93184;
constexpr std::int32_t kShellStubOverhead = 62464;
// The dialog texts travel with the stub; they take a little over a kilobyte.
constexpr std::int32_t kDialogTextsAllowance = 2048;

// One call of the package description.
struct FactoryCall {
    // kind tells Make which factory method to call; entry, value and text are read only by the
    // kinds that need them.
    enum Kind { kOpen, kNumber, kText, kBuild } kind;
    std::int32_t entry = 0;
    std::int32_t value = 0;
    std::string text;
};

FactoryCall Open() {
    return {FactoryCall::kOpen, 0, 0, {}};
}
FactoryCall Number(std::int32_t entry, std::int32_t value) {
    return {FactoryCall::kNumber, entry, value, {}};
}
FactoryCall Text(std::int32_t entry, std::string text) {
    return {FactoryCall::kText, entry, 0, std::move(text)};
}
FactoryCall Build() {
    return {FactoryCall::kBuild, 0, 0, {}};
}

// The order is fixed: Open must come first so the script exists, and Build must come last so every
// entry is set before the package is made.
std::vector<FactoryCall> PackageDescription(const std::string& archive_path,
                                            const std::string& package_path,
                                            const std::string& icon) {
    const std::string t = kSelfExtractorTitle;
    std::vector<FactoryCall> calls = {
        Open(),
        Number(0, 0),
        Number(200, 0),
        Text(100, archive_path),
        Text(101, package_path),
        Text(103, icon),
        Number(300, -1),
        Number(301, 1),
        Number(302, 0),
        Number(303, 0),
        Text(72701, t),
        Text(72401, t),
        Text(72801, "Select Extract-to Path"),
        Text(72501, ""),
        Text(72502, ""),
    };
    // Each entry in this list gets the dialog title as its text.
    for (std::int32_t entry : {72601, 70101, 72301, 70001, 70201, 70301, 70401, 70701, 72101, 70801,
                               70901, 71001, 71501, 71601})
        calls.push_back(Text(entry, t));
    calls.push_back(Text(71602,
                         "The extraction process did not complete successfully.  This may have "
                         "been caused by an operator Cancel or other error such as an incorrect "
                         "password."));
    calls.push_back(Text(71701, t));
    calls.push_back(Text(71702,
                         "Your system does not have enough available memory to successfully "
                         "extract the items from this Self-Extracting zip file."));
    for (std::int32_t entry : {71801, 72001, 71901, 72201}) calls.push_back(Text(entry, t));
    calls.push_back(Text(72731,
                         "Please select from the list below any item(s) you want to extract, "
                         "and then confirm or modify the \"Extract-to Path\". Click the Extract "
                         "Item(s) button to extract the selected item(s)."));
    calls.push_back(Build());
    return calls;
}

// The script path is passed on every call, so all entries go into the same description.
std::int16_t Make(sfx::ISfxFactory* factory, const std::string& script, const FactoryCall& c) {
    // Without a factory every call fails like a call on an object never created.
    if (!factory) throw platform::HostError(platform::err::kObjectRequired, "Object required");
    switch (c.kind) {
        case FactoryCall::kOpen:
            return factory->OpenScript(script);
        case FactoryCall::kNumber:
            return factory->SetScriptNumber(script, c.entry, c.value);
        case FactoryCall::kText:
            return factory->SetScriptText(script, c.entry, c.text);
        case FactoryCall::kBuild:
            return factory->BuildPackage(script, 0);
    }
    // Reached only for a kind outside the enum, which then counts as a success code.
    return 0;
}

}  // namespace

bool SelfExWindowsStub() {
    Variant value = ReadUserSetting(setting::k32Bit);
    // An empty value, or one that fails to read as a number, yields the fallback false, which
    // selects the shell stub.
    return platform::step_or([&] { return !value.is_empty() && value.as_long() != 0; }, false);
}

std::int32_t SelfExOverhead(bool windows_stub) {
    std::string stub =
        AddinFolder() + "/" + (windows_stub ? sfx::kWindowsStubName : sfx::kShellStubName);
    struct stat st {};
    // The 1 GiB cap keeps the size within range of the int32 cast below. For example, a
    // 100000-byte stub gives 100000 + 2048 = 102048.
    if (::stat(stub.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 30))
        return windows_stub ? kWindowsStubOverhead : kShellStubOverhead;
    return static_cast<std::int32_t>(st.st_size) + kDialogTextsAllowance;
}

void CreateTrimlyPackage(const std::string& script_path, const std::string& archive_path,
                         const std::string& package_path, const std::string& icon) {
    // 1. Create a factory object, starting its packages with the stub the settings name.
    std::shared_ptr<sfx::ISfxFactory> factory;
    // If creation throws, factory stays null and every later Make throws "Object required". The
    // package is then simply not built.
    platform::step([&] {
        factory = platform::com::create_by_clsid<sfx::ISfxFactory>(sfx::kFactoryClassId);
        factory->SetFrontEnd(SelfExWindowsStub() ? sfx::FrontEnd::kWindows
                                                 : sfx::FrontEnd::kPosixShell);
    });
    // 2. The calls of the description, in order; a code is logged and the next call made.
    for (const FactoryCall& call : PackageDescription(archive_path, package_path, icon)) {
        std::int16_t code = 0;
        // If step returns after a throw, code is still 0, so that failure is not passed to
        // LogFactoryError.
        platform::step([&] { code = Make(factory.get(), script_path, call); });
        if (code != 0) LogFactoryError(code);
    }
    // 3. Release the factory object.
    factory.reset();
}

}  // namespace trimly
