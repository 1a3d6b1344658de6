/*
 * Test helpers for the configuration tests: a temporary folder per test, raw byte reads and
 * writes, and a flat dump of an XML file's elements and attributes built with libxml2. The dump
 * lets tests compare files by structure instead of by exact text.
 */
#include "config_test_util.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace marlo::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::random_device random;
    // A random name can already exist; create_directory then returns false and another name is
    // tried.
    for (;;) {
        fs::path candidate = fs::temp_directory_path() / ("marlo-config-test-" + std::to_string(random()));
        if (fs::create_directory(candidate)) {
            fPath = candidate.string();
            return;
        }
    }
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(fPath, ec);
}

std::string TempFolder::File(const std::string& name) const { return (fs::path(fPath) / name).string(); }

std::vector<std::string> TempFolder::List() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fPath)) names.push_back(entry.path().filename().string());
    // directory_iterator gives no set order, so the names are sorted for stable comparisons.
    std::sort(names.begin(), names.end());
    return names;
}

std::string DataFile(const std::string& name) { return (fs::path(MARLO_CONFIG_TEST_DATA) / name).string(); }

std::string ReadBytes(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& fileName, const std::string& bytes) {
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out << bytes;
}

namespace {

void AddElements(xmlNode* parent, int depth, std::vector<std::string>& lines) {
    for (xmlNode* node = xmlFirstElementChild(parent); node != nullptr; node = xmlNextElementSibling(node)) {
        std::string line(static_cast<size_t>(depth) * 2, ' ');
        line += reinterpret_cast<const char*>(node->name);
        for (xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
            // Passing 1 replaces entity references in the value; a null result is written as an
            // empty value.
            xmlChar* value = xmlNodeListGetString(node->doc, attr->children, 1);
            line += std::string(" ") + reinterpret_cast<const char*>(attr->name) + "=\"" +
                    (value != nullptr ? reinterpret_cast<const char*>(value) : "") + "\"";
            xmlFree(value);
        }
        lines.push_back(line);
        AddElements(node, depth + 1, lines);
    }
}

}  // namespace

std::vector<std::string> ElementTree(const std::string& fileName) {
    std::vector<std::string> lines;
    // Parser messages are silenced and network access is refused; the failure is reported to the
    // test just below instead.
    xmlDoc* doc = xmlReadFile(fileName.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    EXPECT_NE(doc, nullptr) << fileName << " is not well-formed XML";
    // EXPECT_NE does not stop the test, so a null document must be caught here before it is used.
    if (doc == nullptr) return lines;
    // The document node serves as the parent, so its first element child is the root element,
    // printed at depth 0.
    AddElements(reinterpret_cast<xmlNode*>(doc), 0, lines);
    xmlFreeDoc(doc);
    return lines;
}

}  // namespace marlo::test
