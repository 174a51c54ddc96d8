#pragma once
// The self-extractor factory as its callers see it: a class created by its class
// identifier through class activation, which keeps a package's description in a script
// file and builds the package from it. Every call takes the script's path first and
// returns a code, 0 for success (the codes below).
#include <cstdint>
#include <string>

namespace platform::sfx {

inline constexpr const char* kFactoryClassId = "{DB17F280-E656-11D0-9400-00A0248F2EF0}";
inline constexpr const char* kFactoryProgId = "TrimlySfx.Factory";

// What the factory reports. Only the codes this factory can give are named; callers
// know the full numbering.
enum FactoryCode : std::int16_t {
    kFactoryOk = 0,
    kNotEnoughMemory = 1,
    kCannotOpenScript = 2,
    kCannotReadScript = 3,
    kCannotWriteScript = 4,
    kNotAWindowsProgram = 5,
    kStubFormatUnknown = 7,
    kGeneralError = 8,
    kZipOffsetsFailed = 11,
    kPackageTypeUnknown = 12,
    kInvalidPaths = 14,
    kNoItems = 23,
    kScriptUnusable = 24,
    kFrontEndMissing = 26,
    kEmbeddedFileMissing = 28,
    kScriptMissing = 29,
    kCannotWritePackage = 30,
    kIconCannotBeOpened = 39,
    kIconFormatWrong = 40,
};

// Which program the package starts with.
enum class FrontEnd : std::int32_t {
    kPosixShell = 0,  // a POSIX sh script
    kWindows = 1,     // a Windows x86-64 program
};

// Stub file names, looked for in the factory's own folder.
inline constexpr const char* kWindowsStubName = "trimly-sfx-win64.exe";
inline constexpr const char* kShellStubName = "trimly-sfx.sh";

class ISfxFactory {
  public:
    static constexpr const char* kInterfaceId = "{4AD47A71-F124-11D0-9400-00A0248F2EF0}";
    virtual ~ISfxFactory() = default;

    // Opens the script, or starts an empty one where there is none; what an existing
    // script holds stays.
    virtual std::int16_t OpenScript(const std::string& script) = 0;
    // Sets an entry, replacing what it held.
    virtual std::int16_t SetScriptNumber(const std::string& script, std::int32_t entry,
                                         std::int32_t value) = 0;
    virtual std::int16_t SetScriptText(const std::string& script, std::int32_t entry,
                                       const std::string& text) = 0;
    // Builds the package the script describes; `reserved` is 0. A package that cannot be
    // built completely is not left behind.
    virtual std::int16_t BuildPackage(const std::string& script, std::int32_t reserved) = 0;

    // The program the next package starts with (kWindows unless set).
    virtual void SetFrontEnd(FrontEnd front_end) = 0;
    virtual FrontEnd GetFrontEnd() const = 0;
};

}  // namespace platform::sfx
