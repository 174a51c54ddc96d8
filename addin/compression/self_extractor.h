#pragma once
// Self-extractor packaging: the combined archive turned into a program the recipient
// runs, described entry by entry to the self-extractor factory.
#include <cstdint>
#include <string>

namespace trimly {

// The text the package's dialogs carry as their titles.
inline constexpr const char* kSelfExtractorTitle = "Trimly Self-Extractor";

// True when packages start with the Windows program: the setting "32bit" is not 0.
// When it is 0 or cannot be read, they start with the sh stub.
bool SelfExWindowsStub();

// The bytes a package adds to its archive: the size of the installed stub of that
// kind (beside the add-in) and room for the dialog texts it carries. Where the stub
// cannot be read, 93184 for the Windows stub and 62464 for the sh stub.
std::int32_t SelfExOverhead(bool windows_stub);

// Describes the package to the factory and has it built: the factory's calls in their
// fixed order, each non-zero code logged (LogFactoryError) and the next call made all
// the same. Nothing is reported to the caller: the package is there or it is not.
void CreateTrimlyPackage(const std::string& script_path, const std::string& archive_path,
                         const std::string& package_path, const std::string& icon);

// Turns a combined archive into a self-extracting package (the factory keeps its
// description in the script file). The package file exists afterwards only when it
// was made.
void CreateTrimlyPackage(const std::string& script_path, const std::string& archive_path,
                         const std::string& package_path, const std::string& icon);

}  // namespace trimly
