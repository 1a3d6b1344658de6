/*
 * Finds a record set's container by walking its master chain from the outermost master down, then
 * reads or writes attributes of the record element at a given index. Each call repeats that walk,
 * so no node is kept between calls and a moved master cursor takes effect at once. Reading keeps
 * the caller's TFieldValue untouched when nothing is found, which leaves it Unassigned. Posting
 * asks the record set for every field's text through PostText, checks all of it first, then sets
 * the attributes and removes those no field declares.
 */
#include "config/xml_dataset_adapter.h"

#include <libxml/tree.h>

#include <memory>
#include <utility>

#include "base/text_utils.h"
#include "config/virtual_dataset.h"

namespace marlo {

namespace {

const xmlChar* Xml(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

// Only the first element with that name counts; later siblings with the same name are never
// reached.
xmlNode* FirstChildElement(xmlNode* parent, const std::string& name) {
    for (xmlNode* child = xmlFirstElementChild(parent); child != nullptr; child = xmlNextElementSibling(child))
        if (xmlStrEqual(child->name, Xml(name))) return child;
    return nullptr;
}

// Steps over element siblings only, so whitespace text between records never shifts the index; an
// index past the last element gives nullptr, e.g. index 2 with two elements.
xmlNode* ChildElementAt(xmlNode* parent, int index) {
    if (index < 0) return nullptr;
    xmlNode* child = xmlFirstElementChild(parent);
    for (int i = 0; child != nullptr && i < index; ++i) child = xmlNextElementSibling(child);
    return child;
}

xmlNode* FindContainer(xmlDoc* doc, const TQ7VirtualDataset& dataSet) {
    const std::vector<TQxMasterDatasetInfo> chain = TQxXMLVirtualDataSetAdapter::MasterChain(dataSet);
    xmlNode* current = reinterpret_cast<xmlNode*>(doc);
    // The chain is nearest master first, so reverse order starts at the document root: for detail
    // D under M under T the path is T's root, T's current record, M's root, M's current record,
    // D's root.
    for (auto level = chain.rbegin(); level != chain.rend(); ++level) {
        // A master without a current record leaves the detail without a container, so the record
        // count becomes -1.
        if (level->RecordIndex < 0) return nullptr;
        xmlNode* container = FirstChildElement(current, level->RootElementName);
        if (container == nullptr) return nullptr;
        current = ChildElementAt(container, level->RecordIndex);
        if (current == nullptr) return nullptr;
    }
    return FirstChildElement(current, dataSet.RootElementName());
}

// Attributes without a namespace, matched exactly (letter case included).
xmlAttr* FindAttribute(xmlNode* element, const std::string& name) {
    for (xmlAttr* attr = element->properties; attr != nullptr; attr = attr->next)
        if (attr->ns == nullptr && xmlStrEqual(attr->name, Xml(name))) return attr;
    return nullptr;
}

// A prefixed attribute is compared with its prefix, so "x:a" never matches a field named "a" and
// is removed when a record is posted.
std::string QualifiedName(const xmlAttr* attr) {
    std::string name = reinterpret_cast<const char*>(attr->name);
    if (attr->ns != nullptr && attr->ns->prefix != nullptr)
        name = reinterpret_cast<const char*>(attr->ns->prefix) + (":" + name);
    return name;
}

// Characters XML 1.0 allows in a document; everything else would make the written file unreadable.
bool IsXmlText(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = 0;
        // Text whose next code point cannot be read is rejected like a disallowed character.
        if (!NextUtf8CodePoint(text, pos, c)) return false;
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                             (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        if (!allowed) return false;
    }
    return true;
}

// Works byte by byte: bytes of multi-byte UTF-8 sequences are 0x80 or above and stay, while tab,
// line feed and carriage return go too.
std::string WithoutControlCharacters(const std::string& text) {
    std::string result;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20) result.push_back(c);
    return result;
}

[[noreturn]] void RecordError(const TQ7VirtualDataset& dataSet, const std::string& text) {
    throw EEzArrayDatasetError(dataSet.Name().empty() ? text : dataSet.Name() + ": " + text);
}

}  // namespace

std::vector<TQxMasterDatasetInfo> TQxXMLVirtualDataSetAdapter::MasterChain(const TQ7VirtualDataset& DataSet) {
    std::vector<TQxMasterDatasetInfo> chain;
    for (const TQ7VirtualDataset* master = DataSet.MasterSource(); master != nullptr; master = master->MasterSource())
        chain.push_back({master->RootElementName(), master->ElementName(), master->RecNo() > 0 ? master->RecNo() - 1 : -1});
    return chain;
}

int TQxXMLVirtualDataSetAdapter::GetRecordCount(TQ7VirtualDataset& DataSet) {
    xmlNode* container = FindContainer(fDataDocument.Handle(), DataSet);
    return container == nullptr ? -1 : static_cast<int>(xmlChildElementCount(container));
}

void TQxXMLVirtualDataSetAdapter::GetFieldValue(TQ7VirtualDataset& DataSet, const TField& Field,
                                                TFieldValue& Value, int Index) {
    xmlNode* container = FindContainer(fDataDocument.Handle(), DataSet);
    if (container == nullptr) return;
    xmlNode* record = ChildElementAt(container, Index);
    if (record == nullptr) return;
    xmlAttr* attr = FindAttribute(record, Field.FieldName());
    if (attr == nullptr) return;

    std::string text;
    // An attribute with no child nodes gives nullptr here, leaving the text empty.
    if (xmlChar* raw = xmlNodeListGetString(fDataDocument.Handle(), attr->children, 1)) {
        text = reinterpret_cast<const char*>(raw);
        xmlFree(raw);
    }
    // An empty attribute reads as "" for a string field but as null for an integer or boolean
    // field.
    if (text.empty() && Field.DataType() != TFieldType::ftString) {
        Value.State = TFieldValue::TState::Null;
        Value.Text.clear();
    } else {
        Value.State = TFieldValue::TState::Text;
        Value.Text = std::move(text);
    }
}

void TQxXMLVirtualDataSetAdapter::PostRecord(TQ7VirtualDataset& DataSet, int Index) {
    xmlNode* container = FindContainer(fDataDocument.Handle(), DataSet);
    xmlNode* record = container == nullptr ? nullptr : ChildElementAt(container, Index);
    if (record == nullptr) RecordError(DataSet, "Record not found");

    // All values are prepared before the element is touched, so a rejected value changes nothing.
    std::vector<std::pair<std::string, std::string>> values;
    for (int i = 0; i < DataSet.FieldCount(); ++i) {
        const TField& field = DataSet.Fields(i);
        std::string text = DataSet.PostText(field);
        // A second chance: "a\x01b" becomes "ab" and passes, while a lone surrogate or U+FFFE
        // still fails after stripping.
        if (!IsXmlText(text)) {
            text = WithoutControlCharacters(text);
            if (!IsXmlText(text))
                throw EEzArrayDatasetError("Problem z konwersją pól opisowych. \r\nThe value of " +
                                           field.FieldName() + " is not valid XML text.");
        }
        values.emplace_back(field.FieldName(), std::move(text));
    }

    // With no namespace, an existing attribute of that name keeps its place and gets the new
    // value; a missing one is appended.
    for (const auto& [name, text] : values)
        if (xmlSetNsProp(record, nullptr, Xml(name), Xml(text)) == nullptr) throw std::bad_alloc();

    xmlAttr* attr = record->properties;
    while (attr != nullptr && attr->next != nullptr) attr = attr->next;
    // Walks backwards and takes prev before removing, because xmlRemoveProp frees the attribute
    // being visited.
    while (attr != nullptr) {
        xmlAttr* previous = attr->prev;
        if (DataSet.FindField(QualifiedName(attr)) == nullptr) xmlRemoveProp(attr);
        attr = previous;
    }
}

void TQxXMLVirtualDataSetAdapter::LoadFromFile(const std::string& FileName) {
    fDataDocument.LoadFromFile(FileName);
}

}  // namespace marlo
