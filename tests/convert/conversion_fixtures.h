#pragma once

#include <string>
#include <vector>

#include "test_servers.h"

namespace marlo::test {

// A file under tests/convert/data.
std::string ConvertDataFile(const std::string& name);

// Runs isql of the server on a script (written to a file in the folder, run with -i under a UTF-8
// locale) and returns its standard output. A failing isql fails the calling test.
std::string RunIsql(const FirebirdTestServer& server, const std::string& folder, const std::string& script);

// Creates a WIN1250 database on the server and runs fixture files of tests/convert/data in it, in order.
void CreateDatabaseFromFixture(const FirebirdTestServer& server, const std::string& path,
                               const std::vector<std::string>& fixtures);

// The metadata of a database as the server's isql extracts it (isql -x).
std::string ExtractMetadata(const FirebirdTestServer& server, const std::string& path);

// Backs a database of the old server up with the old gbak and restores it with the gbak of the
// target server, as the migration does. A failing tool fails the calling test.
void BackUpDatabase(const std::string& databasePath, const std::string& backupPath);
void RestoreDatabase(const FirebirdTestServer& target, const std::string& backupPath, const std::string& databasePath);

}  // namespace marlo::test
