#pragma once

#include <string>

struct _xmlDoc;

namespace marlo {

// Owns one parsed XML document (libxml2). Starts empty; loading never fails loudly: a missing or
// malformed file leaves the document empty, so the record sets on it simply find no container.
class TXmlDocument {
public:
    TXmlDocument();
    ~TXmlDocument();
    TXmlDocument(const TXmlDocument&) = delete;
    TXmlDocument& operator=(const TXmlDocument&) = delete;

    // Replaces the document by the parsed file; the declared encoding is honoured (UTF-8 when
    // there is no declaration). Returns whether the file was read and well-formed.
    bool LoadFromFile(const std::string& FileName);
    bool HasRootElement() const;
    _xmlDoc* Handle() const { return fDoc; }

private:
    _xmlDoc* fDoc;
};

// Writes the document to FileName: XML declaration with encoding "windows-1250", nested elements
// indented by depth, comments left out, characters the code page lacks as character references.
// The whole document is serialised before the file is replaced (see ReplaceFileContents), and a
// document without a root element is refused, so a failed load can never wipe the file.
void SaveXmlDocument(const TXmlDocument& Document, const std::string& FileName);

}  // namespace marlo
