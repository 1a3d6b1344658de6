// The config.xml record sets on any bytes as the file: libxml2 reads it, our record sets walk every
// configuration and every server record and convert every field as text, integer and boolean.
//
// Property: posting every record unchanged, saving and loading again gives the same records with
// the same values in every declared field (null or text; for string fields the text); a save that
// is refused writes nothing.

#include "config/config_xml.h"
#include "config/xml_document.h"

#include "fuzz_check.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using marlo::TField;
using marlo::TQ7VirtualDataset;

fs::path gFolder;

void RemoveFolder() {
    std::error_code ignored;
    fs::remove_all(gFolder, ignored);
}

struct ConfigXml {
    TQ7VirtualDataset config{"vdstConfig"};
    TQ7VirtualDataset servers{"vdstServers"};
    std::shared_ptr<marlo::TQxXMLVirtualDataSetAdapter> adapter;

    explicit ConfigXml(const std::string& file) {
        marlo::DeclareConfigurationDataset(config);
        marlo::DeclareServersDataset(servers, config);
        adapter = marlo::OpenConfigXml(file, config, servers);
    }

    // A failed conversion closes the record set; this opens both again on the same records.
    void MoveTo(int configIndex, int serverIndex) {
        if (!config.Active()) config.Open();
        config.First();
        for (int i = 0; i < configIndex; ++i) config.Next();
        if (!servers.Active()) servers.Open();
        if (serverIndex < 0) return;
        servers.First();
        for (int i = 0; i < serverIndex; ++i) servers.Next();
    }

    // Every conversion of every field; the text or null, or "<invalid>" when the text is no value of
    // the field's type. Leaves the record sets on the same records.
    void ReadFields(TQ7VirtualDataset& set, int configIndex, int serverIndex, std::vector<std::string>& out) {
        for (int i = 0; i < set.FieldCount(); ++i) {
            TField& field = set.Fields(i);
            try {
                field.AsInteger();
            } catch (const marlo::EConvertError&) {
                MoveTo(configIndex, serverIndex);
            }
            try {
                field.AsBoolean();
            } catch (const marlo::EConvertError&) {
                MoveTo(configIndex, serverIndex);
            }
            try {
                // A string field has no null of its own in the file: a missing attribute is written
                // back as an empty one, and both read as "".
                const bool null = field.DataType() != marlo::TFieldType::ftString && field.IsNull();
                out.push_back(null ? "<null>" : "=" + field.AsString());
            } catch (const marlo::EConvertError&) {
                out.push_back("<invalid>");
                MoveTo(configIndex, serverIndex);
            }
        }
    }

    // Every record of both sets: configuration fields, then each of its servers' fields.
    std::vector<std::string> Snapshot() {
        std::vector<std::string> values;
        values.push_back("configs " + std::to_string(config.RecordCount()));
        int configIndex = 0;
        for (config.First(); !config.Eof(); config.Next(), ++configIndex) {
            ReadFields(config, configIndex, -1, values);
            values.push_back("servers " + std::to_string(servers.RecordCount()));
            int serverIndex = 0;
            for (servers.First(); !servers.Eof(); servers.Next(), ++serverIndex)
                ReadFields(servers, configIndex, serverIndex, values);
        }
        return values;
    }

    // Posts every record unchanged; false when a record's text cannot be written back.
    bool PostAll() {
        for (config.First(); !config.Eof(); config.Next()) {
            for (servers.First(); !servers.Eof(); servers.Next()) {
                servers.Edit();
                try {
                    servers.Post();
                } catch (const marlo::EEzArrayDatasetError&) {
                    return false;
                }
            }
            config.Edit();
            try {
                config.Post();
            } catch (const marlo::EEzArrayDatasetError&) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "marlo-fuzz-config-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    gFolder = pattern;
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = (gFolder / "config.xml").string();
    const std::string saved = (gFolder / "saved.xml").string();
    std::ofstream(input, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                     static_cast<std::streamsize>(size));

    ConfigXml first(input);
    const std::vector<std::string> before = first.Snapshot();
    if (!first.adapter->DataDocument().HasRootElement()) return 0;
    if (!first.PostAll()) return 0;
    std::error_code ignored;
    fs::remove(saved, ignored);
    try {
        marlo::SaveXmlDocument(first.adapter->DataDocument(), saved);
    } catch (const std::runtime_error&) {
        // A document that would not read back is refused, and nothing is written.
        FUZZ_CHECK(!fs::exists(saved, ignored), "a refused save writes nothing");
        return 0;
    }

    ConfigXml second(saved);
    FUZZ_CHECK(second.Snapshot() == before, "posting, saving and loading again keeps every value");
    return 0;
}
