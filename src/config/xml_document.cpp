#include "config/xml_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "config/file_replace.h"

namespace marlo {

namespace {

constexpr const char* kSaveEncoding = "windows-1250";

bool IsBlankText(const xmlNode* node) {
    return node->type == XML_TEXT_NODE && xmlIsBlankNode(node) != 0;
}

// Prepares a copy for writing: comments go, and the line breaks and indentation of the file that
// was read go where an element holds only elements, so that the writer's own indentation applies.
// Elements with real text keep all their children as they are.
void StripForSave(xmlNode* parent) {
    bool hasText = false;
    for (xmlNode* child = parent->children; child != nullptr; child = child->next)
        if ((child->type == XML_TEXT_NODE && !IsBlankText(child)) || child->type == XML_CDATA_SECTION_NODE ||
            child->type == XML_ENTITY_REF_NODE)
            hasText = true;
    xmlNode* child = parent->children;
    while (child != nullptr) {
        xmlNode* next = child->next;
        if (child->type == XML_COMMENT_NODE || (!hasText && IsBlankText(child))) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        } else if (child->type == XML_ELEMENT_NODE) {
            StripForSave(child);
        }
        child = next;
    }
}

struct DocDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

}  // namespace

TXmlDocument::TXmlDocument() : fDoc(xmlNewDoc(BAD_CAST "1.0")) {
    if (fDoc == nullptr) throw std::bad_alloc();
}

TXmlDocument::~TXmlDocument() { xmlFreeDoc(fDoc); }

bool TXmlDocument::LoadFromFile(const std::string& FileName) {
    xmlDoc* empty = xmlNewDoc(BAD_CAST "1.0");
    if (empty == nullptr) throw std::bad_alloc();
    xmlFreeDoc(fDoc);
    fDoc = empty;

    // Read the bytes ourselves so the name is only ever a file name, never a URL.
    std::ifstream in(FileName, std::ios::binary);
    if (!in) return false;
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || content.size() > static_cast<size_t>(INT_MAX)) return false;

    // No entity substitution and no network: a config file has no business loading anything else.
    xmlDoc* parsed = xmlReadMemory(content.data(), static_cast<int>(content.size()), nullptr, nullptr,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (parsed == nullptr) return false;
    xmlFreeDoc(fDoc);
    fDoc = parsed;
    return true;
}

bool TXmlDocument::HasRootElement() const { return xmlDocGetRootElement(fDoc) != nullptr; }

void SaveXmlDocument(const TXmlDocument& Document, const std::string& FileName) {
    if (!Document.HasRootElement())
        throw std::runtime_error("Unable to write to " + FileName + ": the XML document is empty");

    std::unique_ptr<xmlDoc, DocDeleter> copy(xmlCopyDoc(Document.Handle(), 1));
    if (!copy) throw std::bad_alloc();
    for (xmlNode* child = copy->children; child != nullptr;) {
        xmlNode* next = child->next;
        if (child->type == XML_COMMENT_NODE) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        } else if (child->type == XML_ELEMENT_NODE) {
            StripForSave(child);
        }
        child = next;
    }
    xmlFree(const_cast<xmlChar*>(copy->version));
    copy->version = xmlStrdup(BAD_CAST "1.0");
    copy->standalone = -1;

    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(copy.get(), &text, &size, kSaveEncoding, 1);
    if (text == nullptr)
        throw std::runtime_error("Unable to write to " + FileName + ": the document could not be serialised");
    std::string serialised(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
    xmlFree(text);

    // The writer turns a character the code page lacks into a character reference, which is no
    // XML inside an element or attribute name: such a file could never be read again. A text that
    // does not read back is refused, so the old file stays as it was.
    std::unique_ptr<xmlDoc, DocDeleter> check(xmlReadMemory(serialised.data(), size, nullptr, nullptr,
                                                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!check)
        throw std::runtime_error("Unable to write to " + FileName + ": the document would not read back as " +
                                 kSaveEncoding);

    ReplaceFileContents(FileName, serialised);
}

}  // namespace marlo
