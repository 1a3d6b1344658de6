#pragma once

#include <string>

namespace marlo {

// Kinds of the databases of a configuration.
inline constexpr int kGlobalDatabase = 0;       // "Marlo3000.<ext>"
inline constexpr int kCompanyDatabase = 1;      // "F<number>.<ext>"
inline constexpr int kAttachmentsDatabase = 2;  // "Z<number>.<ext>"

// Extension indices: the restored databases and most source databases carry "fdb"; old source
// installations may still carry "gdb".
inline constexpr int kFdbExtension = 0;
inline constexpr int kGdbExtension = 1;

// The file name of a database: "Marlo3000.", "F%.05d." or "Z%.05d." (the company number in five
// digits at least, zero-filled) followed by "fdb" (index 0) or "gdb" (index 1). The company number
// is ignored for the global database; an unknown kind gives an empty name.
std::string DatabaseFileName(int Kind, int ExtensionIndex, int CompanyNumber);

// The backup subfolder of a configuration: the trimmed name in upper case by the Windows-1250 rules,
// every character other than A-Z, a-z and 0-9 replaced by "_", then the platform's path separator.
// "Biuro Kraków" gives "BIURO_KRAK_W/".
std::string ConfigurationFolderName(const std::string& ConfigurationName);

}  // namespace marlo
