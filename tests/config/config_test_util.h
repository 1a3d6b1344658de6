#pragma once

#include <string>
#include <vector>

namespace marlo::test {

// A fresh folder for one test's files, removed with everything in it at the end of the test.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string File(const std::string& name) const;
    // Names of everything in the folder, sorted.
    std::vector<std::string> List() const;

private:
    std::string fPath;
};

std::string DataFile(const std::string& name);
std::string ReadBytes(const std::string& fileName);
void WriteBytes(const std::string& fileName, const std::string& bytes);

// The element tree of an XML file, one line per element in document order: two blanks per depth,
// the element name, then its attributes in stored order as name="value" (UTF-8, unescaped).
// Comments and text are left out. Fails the calling test when the file is not well-formed.
std::vector<std::string> ElementTree(const std::string& fileName);

}  // namespace marlo::test
