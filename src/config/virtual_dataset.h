#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/virtual_dataset_adapter.h"

namespace marlo {

// Errors raised by the record set itself; the message carries "<name>: " when the record set is named.
class EEzArrayDatasetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A field text that its integer or boolean type cannot read.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TFieldType { ftString, ftInteger, ftBoolean };

enum class TDataSetState { dsInactive, dsBrowse, dsEdit };

// A declared field of a TQ7VirtualDataset. Values are read from the adapter on first access after
// every cursor move; texts are UTF-8 holding only characters Windows-1250 can represent.
class TField {
public:
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    const std::string& FieldName() const { return fName; }
    TFieldType DataType() const { return fType; }
    // Width of a string field in characters; 0 for the other types.
    int Size() const { return fSize; }
    int Index() const { return fIndex; }

    bool IsNull();
    // Null reads as "", 0 and false. Reading text that an integer or boolean field cannot convert
    // closes the record set and throws EConvertError.
    std::string AsString();
    int AsInteger();
    bool AsBoolean();

    // Only in edit state. Strings are cut to the width (characters outside Windows-1250 become
    // "?"); integer and boolean text is checked at once, empty text sets null.
    void SetAsString(const std::string& Text);
    void Clear();

private:
    friend class TQ7VirtualDataset;
    TField(TQ7VirtualDataset& DataSet, std::string Name, TFieldType Type, int Size, int Index);

    TQ7VirtualDataset& fDataSet;
    std::string fName;
    TFieldType fType;
    int fSize;
    int fIndex;
};

// The XML-backed record set: records addressed by a zero-based index, fields declared up front,
// all data served by the adapter. A detail finds its container inside its master's current record.
class TQ7VirtualDataset {
public:
    explicit TQ7VirtualDataset(std::string Name = {});
    ~TQ7VirtualDataset();
    TQ7VirtualDataset(const TQ7VirtualDataset&) = delete;
    TQ7VirtualDataset& operator=(const TQ7VirtualDataset&) = delete;

    const std::string& Name() const { return fName; }

    // Declaration; only while closed.
    TField& AddField(const std::string& Name, TFieldType Type, int Size = 0);
    int FieldCount() const { return static_cast<int>(fFields.size()); }
    TField& Fields(int Index) const { return *fFields.at(static_cast<size_t>(Index)); }

    const std::string& RootElementName() const { return fRootElementName; }
    void SetRootElementName(const std::string& Value) { fRootElementName = Value; }
    const std::string& ElementName() const { return fElementName; }
    void SetElementName(const std::string& Value) { fElementName = Value; }
    bool ReadOnly() const { return fReadOnly; }
    void SetReadOnly(bool Value) { fReadOnly = Value; }

    TQ7VirtualDataset* MasterSource() const { return fMaster; }
    void SetMasterSource(TQ7VirtualDataset* Master);

    const std::shared_ptr<IQxVirtualDataSetAdapter>& Adapter() const { return fAdapter; }
    void SetAdapter(std::shared_ptr<IQxVirtualDataSetAdapter> Adapter);

    TDataSetState State() const { return fState; }
    bool Active() const { return fState != TDataSetState::dsInactive; }

    void Open();
    // Drops unposted changes.
    void Close();
    void First();
    void Next();
    void Last();
    bool Eof() const { return fEof; }
    // One-based index of the current record; -1 when there is none.
    int RecNo() const;
    // As the adapter reports it: -1 when the record set has no container.
    int RecordCount();

    // Case-insensitive; throws when there is no such field.
    TField& FieldByName(const std::string& Name) const;
    TField* FindField(const std::string& Name) const;

    void Edit();
    void Post();
    void Cancel();

    // For the adapter while it posts: the text to store for a field of the record being edited.
    // Changed fields give their new value; integers in decimal, booleans "True"/"False", null "".
    // An unchanged string keeps exactly the text read from the document (not cut, nothing
    // replaced), and so does an unchanged integer or boolean whose text cannot be converted.
    std::string PostText(const TField& Field);

private:
    friend class TField;

    struct TCachedValue {
        bool Fetched = false;
        TFieldValue Value;
    };
    struct TEditedValue {
        bool Changed = false;
        bool Null = true;
        std::string Text;
    };

    [[noreturn]] void DatabaseError(const std::string& Text) const;
    void CheckActive() const;
    TFieldValue CurrentValue(const TField& Field);
    const TFieldValue& FetchedValue(const TField& Field);
    void SetFieldText(const TField& Field, bool Null, const std::string& Text);
    [[noreturn]] void ConversionFailed(const std::string& Message);

    void ResetBuffer();
    void CheckBrowseMode();
    void BeforeMove();
    void AfterMove();
    void MasterChanged();
    void SetEmpty();

    std::string fName;
    std::vector<std::unique_ptr<TField>> fFields;
    std::string fRootElementName;
    std::string fElementName;
    bool fReadOnly = false;
    TQ7VirtualDataset* fMaster = nullptr;
    std::vector<TQ7VirtualDataset*> fDetails;
    std::shared_ptr<IQxVirtualDataSetAdapter> fAdapter;

    TDataSetState fState = TDataSetState::dsInactive;
    int fCurrent = -1;  // zero-based index of the current record, -1 when there is none
    bool fEof = true;
    std::vector<TCachedValue> fCache;
    std::vector<TEditedValue> fEdits;
};

}  // namespace marlo
