#pragma once

#include <string>

namespace marlo {

class TField;
class TQ7VirtualDataset;

// One field of one record as the adapter found it. Unassigned means the adapter found nothing
// (no container, no record, no attribute); the record set reads that as null.
struct TFieldValue {
    enum class TState { Unassigned, Null, Text };
    TState State = TState::Unassigned;
    std::string Text;  // UTF-8, exactly as stored in the document
};

// The data behind record sets: every read and write of a TQ7VirtualDataset goes through its
// adapter. Only the operations the program uses are part of it.
class IQxVirtualDataSetAdapter {
public:
    virtual ~IQxVirtualDataSetAdapter() = default;

    virtual void GetFieldValue(TQ7VirtualDataset& DataSet, const TField& Field, TFieldValue& Value,
                               int Index) = 0;
    // Number of records, -1 when the record set has no container.
    virtual int GetRecordCount(TQ7VirtualDataset& DataSet) = 0;
    virtual void LoadFromFile(const std::string& FileName) = 0;
    // Writes the record being edited in DataSet into record Index.
    virtual void PostRecord(TQ7VirtualDataset& DataSet, int Index) = 0;
};

}  // namespace marlo
