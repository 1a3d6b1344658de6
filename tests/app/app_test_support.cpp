/*
 * Test helpers: a temporary folder that removes itself, whole-file read and write, and a TdmMain
 * loaded from a config.xml the test writes. TestDataModule writes one server element per record
 * into its own TempDir and then has the module load that file. This relies on folder_ and client_
 * being built before module_, which follows from the order in which they are declared.
 */
#include "app_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace marlo::test {

namespace fs = std::filesystem;

namespace {

// Escapes the characters that would break a double-quoted attribute; apostrophes are left as they
// are.
std::string XmlEscaped(const std::string& text) {
    std::string result;
    for (char c : text) {
        switch (c) {
            case '&': result += "&amp;"; break;
            case '<': result += "&lt;"; break;
            case '>': result += "&gt;"; break;
            case '"': result += "&quot;"; break;
            default: result += c;
        }
    }
    return result;
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "marlo-app-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so pattern becomes the path of the folder it
    // created.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern + "/";
}

TempDir::~TempDir() {
    std::error_code error;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, error);
}

std::vector<std::string> TempDir::List() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadBytes(const std::string& fileName) {
    std::ifstream stream(fileName, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& fileName, const std::string& bytes) {
    std::ofstream stream(fileName, std::ios::binary | std::ios::trunc);
    stream << bytes;
    // Checked after the write, so a failure to open or to write throws.
    if (!stream) throw std::runtime_error("cannot write " + fileName);
}

void Touch(const std::string& fileName) {
    fs::create_directories(fs::path(fileName).parent_path());
    WriteBytes(fileName, "backup");
}

TestDataModule::TestDataModule(const std::vector<ServerRecord>& servers) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vuvari7>\n"
                      "  <configuration REPORTS_PATH=\"\" MULTI_INSTANCE=\"0\">\n    <servers>\n";
    for (const ServerRecord& server : servers) {
        // Every server gets PROTOCOL 3, so database names are built from the directory alone, and
        // an empty SERVER_IP.
        xml += "      <server NAME=\"" + XmlEscaped(server.Name) + "\" SERVER_NAME=\"" + XmlEscaped(server.Server) +
               "\" SERVER_IP=\"\" CONNECTION_PORT=\"" + XmlEscaped(server.Port) + "\" PROTOCOL=\"3\" DATABASE_PATH=\"" +
               XmlEscaped(server.Path) + "\"/>\n";
    }
    xml += "    </servers>\n  </configuration>\n</vuvari7>\n";
    WriteBytes(folder_.File("config.xml"), xml);
    module_ = std::make_unique<TdmMain>(client_);
    module_->LoadConfigurations(folder_.File("config.xml"), true);
}

// Assigns through the configuration's Companies pointer, replacing the list it points to.
void TestDataModule::SetCompanies(int index, const std::vector<TCompanyLine>& companies) {
    *module_->Configuration(index).Companies = companies;
}

void TestDataModule::SetAvailable(int index, bool available) { module_->Configuration(index).Available = available; }

}  // namespace marlo::test
