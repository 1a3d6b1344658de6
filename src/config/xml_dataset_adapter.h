#pragma once

#include <string>
#include <vector>

#include "config/virtual_dataset_adapter.h"
#include "config/xml_document.h"

namespace marlo {

// One level of a detail's master chain, as seen at one container lookup.
struct TQxMasterDatasetInfo {
    std::string RootElementName;
    std::string ElementName;
    int RecordIndex = -1;  // the master's current record index, -1 when it has none
};

// Serves record sets from one XML document. A record is an element child of its container and its
// fields are the element's attributes. Only element children count as records, wherever records
// are counted or addressed (the master's current record too): the line breaks and indentation of a
// written file are text nodes between the elements and must not shift any index.
class TQxXMLVirtualDataSetAdapter : public IQxVirtualDataSetAdapter {
public:
    void GetFieldValue(TQ7VirtualDataset& DataSet, const TField& Field, TFieldValue& Value,
                       int Index) override;
    int GetRecordCount(TQ7VirtualDataset& DataSet) override;
    // A missing or malformed file is not an error here: the document stays empty.
    void LoadFromFile(const std::string& FileName) override;
    // Rewrites the whole record element: every declared field as an attribute (existing ones keep
    // their place, missing ones are appended in declaration order), undeclared attributes removed.
    void PostRecord(TQ7VirtualDataset& DataSet, int Index) override;

    const TXmlDocument& DataDocument() const { return fDataDocument; }

    // The master chain of a record set, nearest master first.
    static std::vector<TQxMasterDatasetInfo> MasterChain(const TQ7VirtualDataset& DataSet);

private:
    TXmlDocument fDataDocument;
};

}  // namespace marlo
