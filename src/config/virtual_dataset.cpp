/*
 * Implements record sets whose rows live behind an adapter. TQ7VirtualDataset keeps a cursor, a
 * per-field cache of fetched values and a per-field edit buffer, and asks the adapter for record
 * counts, field values and posting. TField reads through CurrentValue (the edit buffer first, then
 * the cache) and converts between UTF-8 text, fixed Windows-1250 widths, integers and booleans.
 * Record sets form master-detail chains: each open, close or move of a master clears its cache and
 * makes every active detail fetch again, while pending edits are posted or dropped down the chain
 * before a move. Fields must be added while the set is closed, and SetAsString and Clear need Edit
 * first, followed by Post or Cancel.
 */
#include "config/virtual_dataset.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "base/text_utils.h"
#include "base/windows1250.h"

namespace marlo {

namespace {

// The program's text is UTF-8, but the stored values are Windows-1250 texts of a fixed width: what
// the code page cannot hold becomes "?", and the width counts characters.
std::string ToStringFieldText(const std::string& text, int size) {
    // The cut is made on the single-byte form, so the byte count equals the character count: width
    // 5 turns "Kraków" into "Krakó". A width of 0 or less means no limit.
    std::string single = Windows1250::FromUtf8(text);
    if (size > 0 && single.size() > static_cast<size_t>(size)) single.resize(static_cast<size_t>(size));
    return Windows1250::ToUtf8(single);
}

bool ParseInteger(const std::string& text, int& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars does not take a leading "+", so it is skipped here; "+" alone, " 12" and "12a"
    // all fail.
    if (begin != end && *begin == '+') ++begin;
    if (begin == end) return false;
    long long parsed = 0;
    auto [ptr, ec] = std::from_chars(begin, end, parsed);
    if (ec != std::errc() || ptr != end) return false;
    // The value is parsed as long long and checked against the int range, so "3000000000" fails
    // instead of wrapping.
    if (parsed < std::numeric_limits<int>::min() || parsed > std::numeric_limits<int>::max()) return false;
    value = static_cast<int>(parsed);
    return true;
}

bool ParseBoolean(const std::string& text, bool& value) {
    // The words are compared without regard to ASCII case; anything else must be an integer, where
    // any value other than zero means true ("2" gives true, "yes" fails).
    const std::string upper = UpperAscii(text);
    if (upper == "TRUE") { value = true; return true; }
    if (upper == "FALSE") { value = false; return true; }
    int number = 0;
    if (!ParseInteger(text, number)) return false;
    value = number != 0;
    return true;
}

const char* BooleanText(bool value) { return value ? "True" : "False"; }

std::string InvalidValue(const std::string& text, const char* kind, const TField& field) {
    return "'" + text + "' is not a valid " + kind + " value for field '" + field.FieldName() + "'";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TQ7VirtualDataset& DataSet, std::string Name, TFieldType Type, int Size, int Index)
    : fDataSet(DataSet), fName(std::move(Name)), fType(Type), fSize(Size), fIndex(Index) {}

// Unassigned values were already turned into Null by FetchedValue, so this is true for every state
// other than Text.
bool TField::IsNull() { return fDataSet.CurrentValue(*this).State != TFieldValue::TState::Text; }

// Values of integer and boolean fields come back normalised: a stored "+007" reads as "7" and a
// stored "1" as "True".
std::string TField::AsString() {
    const TFieldValue value = fDataSet.CurrentValue(*this);
    if (value.State != TFieldValue::TState::Text) return {};
    switch (fType) {
    case TFieldType::ftString:
        return ToStringFieldText(value.Text, fSize);
    case TFieldType::ftInteger:
        return std::to_string(AsInteger());
    case TFieldType::ftBoolean:
        return BooleanText(AsBoolean());
    }
    return {};
}

int TField::AsInteger() {
    const TFieldValue value = fDataSet.CurrentValue(*this);
    if (value.State != TFieldValue::TState::Text) return 0;
    // A boolean field reads as 1 or 0, so a stored "True" gives 1.
    if (fType == TFieldType::ftBoolean) return AsBoolean() ? 1 : 0;
    // A string field is parsed after the width cut: with width 2, "123" becomes "12" and gives 12.
    const std::string text =
        fType == TFieldType::ftString ? ToStringFieldText(value.Text, fSize) : value.Text;
    int result = 0;
    // ConversionFailed closes the set and throws, so the zero below is never returned after a
    // failed parse.
    if (!ParseInteger(text, result)) fDataSet.ConversionFailed(InvalidValue(text, "integer", *this));
    return result;
}

bool TField::AsBoolean() {
    const TFieldValue value = fDataSet.CurrentValue(*this);
    if (value.State != TFieldValue::TState::Text) return false;
    const std::string text =
        fType == TFieldType::ftString ? ToStringFieldText(value.Text, fSize) : value.Text;
    bool result = false;
    if (!ParseBoolean(text, result)) fDataSet.ConversionFailed(InvalidValue(text, "boolean", *this));
    return result;
}

// Needs edit state. An empty text makes an integer or boolean field null but a string field an
// empty text. A bad value throws EConvertError without closing the set, unlike a failed read, and
// a good one is stored normalised ("+07" as "7", "1" as "True").
void TField::SetAsString(const std::string& Text) {
    if (fDataSet.State() != TDataSetState::dsEdit) fDataSet.DatabaseError("Dataset not in edit or insert mode");
    switch (fType) {
    case TFieldType::ftString:
        fDataSet.SetFieldText(*this, false, ToStringFieldText(Text, fSize));
        return;
    case TFieldType::ftInteger: {
        if (Text.empty()) return fDataSet.SetFieldText(*this, true, {});
        int number = 0;
        if (!ParseInteger(Text, number)) throw EConvertError(InvalidValue(Text, "integer", *this));
        fDataSet.SetFieldText(*this, false, std::to_string(number));
        return;
    }
    case TFieldType::ftBoolean: {
        if (Text.empty()) return fDataSet.SetFieldText(*this, true, {});
        bool flag = false;
        if (!ParseBoolean(Text, flag)) throw EConvertError(InvalidValue(Text, "boolean", *this));
        fDataSet.SetFieldText(*this, false, BooleanText(flag));
        return;
    }
    }
}

void TField::Clear() {
    if (fDataSet.State() != TDataSetState::dsEdit) fDataSet.DatabaseError("Dataset not in edit or insert mode");
    fDataSet.SetFieldText(*this, true, {});
}

// ---------------------------------------------------------------------------------------------
// TQ7VirtualDataset

TQ7VirtualDataset::TQ7VirtualDataset(std::string Name) : fName(std::move(Name)) {}

// Both directions of each master-detail link are cut, so neither side keeps a pointer to this
// object.
TQ7VirtualDataset::~TQ7VirtualDataset() {
    if (fMaster != nullptr) std::erase(fMaster->fDetails, this);
    for (TQ7VirtualDataset* detail : fDetails) detail->fMaster = nullptr;
}

void TQ7VirtualDataset::DatabaseError(const std::string& Text) const {
    throw EEzArrayDatasetError(fName.empty() ? Text : fName + ": " + Text);
}

void TQ7VirtualDataset::CheckActive() const {
    if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset");
}

TField& TQ7VirtualDataset::AddField(const std::string& Name, TFieldType Type, int Size) {
    // Fields can be added only while the set is closed, because fCache and fEdits are sized from
    // the field count when the set opens.
    if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
    // Names are compared without regard to case by the Windows-1250 rules, so "Name" and "NAME"
    // clash.
    if (FindField(Name) != nullptr) DatabaseError("Duplicate field name '" + Name + "'");
    fFields.push_back(std::unique_ptr<TField>(
        new TField(*this, Name, Type, Type == TFieldType::ftString ? Size : 0, FieldCount())));
    return *fFields.back();
}

TField* TQ7VirtualDataset::FindField(const std::string& Name) const {
    for (const auto& field : fFields)
        if (EqualsIgnoreCase1250(field->FieldName(), Name)) return field.get();
    return nullptr;
}

TField& TQ7VirtualDataset::FieldByName(const std::string& Name) const {
    TField* field = FindField(Name);
    if (field == nullptr) DatabaseError("Field '" + Name + "' not found");
    return *field;
}

void TQ7VirtualDataset::SetMasterSource(TQ7VirtualDataset* Master) {
    if (Master == fMaster) return;
    // Walks up from the new master, so linking a set to itself or to one of its own details is
    // refused before anything changes.
    for (TQ7VirtualDataset* m = Master; m != nullptr; m = m->fMaster)
        if (m == this) DatabaseError("Circular datalinks are not allowed");
    if (fMaster != nullptr) std::erase(fMaster->fDetails, this);
    fMaster = Master;
    if (fMaster != nullptr) fMaster->fDetails.push_back(this);
    // An open set takes its records from the new master at once.
    if (Active()) MasterChanged();
}

void TQ7VirtualDataset::SetAdapter(std::shared_ptr<IQxVirtualDataSetAdapter> Adapter) {
    fAdapter = std::move(Adapter);
    // The cache is cleared so no value from the old adapter is served; the cursor itself stays
    // where it is.
    ResetBuffer();
}

// Counts from 1, and is -1 when the set is closed or empty.
int TQ7VirtualDataset::RecNo() const { return Active() && fCurrent >= 0 ? fCurrent + 1 : -1; }

// Without an adapter this is -1, which callers read as "no records available at all".
int TQ7VirtualDataset::RecordCount() { return fAdapter ? fAdapter->GetRecordCount(*this) : -1; }

void TQ7VirtualDataset::ResetBuffer() {
    fCache.assign(fFields.size(), TCachedValue{});
}

void TQ7VirtualDataset::SetEmpty() {
    fCurrent = -1;
    fEof = true;
}

void TQ7VirtualDataset::Open() {
    if (Active()) return;
    if (fFields.empty()) DatabaseError("Virtual dataset can only be used with persistent fields.");
    fState = TDataSetState::dsBrowse;
    fEdits.assign(fFields.size(), TEditedValue{});
    // A count of zero or -1 opens the set empty, positioned at its end.
    const int count = RecordCount();
    if (count <= 0) {
        SetEmpty();
    } else {
        fCurrent = 0;
        fEof = false;
    }
    AfterMove();
}

void TQ7VirtualDataset::Close() {
    if (!Active()) return;
    fState = TDataSetState::dsInactive;
    SetEmpty();
    AfterMove();
}

// Unposted changes are kept by posting them before the cursor (or a master's cursor) moves.
void TQ7VirtualDataset::CheckBrowseMode() {
    if (fState == TDataSetState::dsEdit) {
        // Changes are posted only when at least one field was set; an edit with no changes is
        // cancelled, so the adapter does not rewrite an unchanged element.
        const bool changed = std::any_of(fEdits.begin(), fEdits.end(), [](const TEditedValue& e) { return e.Changed; });
        if (changed) Post(); else Cancel();
    }
    for (TQ7VirtualDataset* detail : fDetails)
        if (detail->Active()) detail->CheckBrowseMode();
}

void TQ7VirtualDataset::BeforeMove() {
    CheckActive();
    CheckBrowseMode();
}

void TQ7VirtualDataset::AfterMove() {
    ResetBuffer();
    for (TQ7VirtualDataset* detail : fDetails)
        if (detail->Active()) detail->MasterChanged();
}

// The master opened, closed or moved: fetch again at the same cursor index, kept within the
// records the new container holds.
void TQ7VirtualDataset::MasterChanged() {
    // Edits are dropped without posting; a move made through BeforeMove has already posted them.
    if (fState == TDataSetState::dsEdit) {
        fState = TDataSetState::dsBrowse;
        fEdits.assign(fFields.size(), TEditedValue{});
    }
    const int count = RecordCount();
    if (count <= 0) {
        SetEmpty();
    } else if (fCurrent < 0) {
        fCurrent = 0;
        fEof = false;
    } else if (fCurrent >= count) {
        fCurrent = count - 1;
    }
    AfterMove();
}

void TQ7VirtualDataset::First() {
    BeforeMove();
    const int count = RecordCount();
    if (count <= 0) {
        SetEmpty();
    } else {
        fCurrent = 0;
        fEof = false;
    }
    AfterMove();
}

// On the last record only fEof is set; the cursor stays on that record and no refetch happens, so
// a First/Eof/Next loop visits each record exactly once.
void TQ7VirtualDataset::Next() {
    BeforeMove();
    if (fEof) return;
    if (fCurrent + 1 < RecordCount()) {
        ++fCurrent;
        AfterMove();
    } else {
        fEof = true;
    }
}

// Moves to the last record and marks the end, so a Next that follows does nothing.
void TQ7VirtualDataset::Last() {
    BeforeMove();
    const int count = RecordCount();
    if (count <= 0) {
        SetEmpty();
    } else {
        fCurrent = count - 1;
        fEof = true;
    }
    AfterMove();
}

void TQ7VirtualDataset::Edit() {
    CheckActive();
    // Calling Edit again keeps the changes already made.
    if (fState == TDataSetState::dsEdit) return;
    if (fReadOnly) DatabaseError("Cannot modify a read-only dataset");
    // Inserting is not part of this record set, so an empty one cannot be edited.
    if (fCurrent < 0) DatabaseError("Cannot edit an empty dataset");
    fEdits.assign(fFields.size(), TEditedValue{});
    fState = TDataSetState::dsEdit;
}

void TQ7VirtualDataset::Post() {
    CheckActive();
    if (fState != TDataSetState::dsEdit) return;
    if (!fAdapter) DatabaseError("No adapter");
    // Every unchanged value is read before the adapter starts rewriting the element.
    for (const auto& field : fFields) FetchedValue(*field);
    // The cache was filled in the loop above, so the adapter's PostText calls see the old values.
    // The cache is then cleared so the next read shows what the adapter wrote; the cursor does not
    // move.
    fAdapter->PostRecord(*this, fCurrent);
    fState = TDataSetState::dsBrowse;
    fEdits.assign(fFields.size(), TEditedValue{});
    ResetBuffer();
}

void TQ7VirtualDataset::Cancel() {
    if (fState != TDataSetState::dsEdit) return;
    fState = TDataSetState::dsBrowse;
    fEdits.assign(fFields.size(), TEditedValue{});
    ResetBuffer();
}

// A value is fetched from the adapter once and kept until ResetBuffer runs. With no current record
// or no adapter, and for an unassigned result, the value becomes Null with an empty text.
const TFieldValue& TQ7VirtualDataset::FetchedValue(const TField& Field) {
    TCachedValue& cached = fCache.at(static_cast<size_t>(Field.Index()));
    if (!cached.Fetched) {
        cached.Value = TFieldValue{};
        if (fCurrent >= 0 && fAdapter) fAdapter->GetFieldValue(*this, Field, cached.Value, fCurrent);
        if (cached.Value.State == TFieldValue::TState::Unassigned) {
            cached.Value.State = TFieldValue::TState::Null;
            cached.Value.Text.clear();
        }
        cached.Fetched = true;
    }
    return cached.Value;
}

TFieldValue TQ7VirtualDataset::CurrentValue(const TField& Field) {
    CheckActive();
    // A changed field reports its edited value, and a field cleared in the edit reports Null.
    if (fState == TDataSetState::dsEdit) {
        const TEditedValue& edited = fEdits.at(static_cast<size_t>(Field.Index()));
        if (edited.Changed)
            return {edited.Null ? TFieldValue::TState::Null : TFieldValue::TState::Text, edited.Text};
    }
    return FetchedValue(Field);
}

void TQ7VirtualDataset::SetFieldText(const TField& Field, bool Null, const std::string& Text) {
    TEditedValue& edited = fEdits.at(static_cast<size_t>(Field.Index()));
    edited.Changed = true;
    edited.Null = Null;
    // A null edit always carries an empty text.
    edited.Text = Null ? std::string() : Text;
}

// The set is closed before the throw, so a cursor loop stops at Eof instead of going on with a
// broken record.
void TQ7VirtualDataset::ConversionFailed(const std::string& Message) {
    Close();
    throw EConvertError(Message);
}

// Gives the text the adapter writes back. Changed text was normalised by SetAsString already. An
// unchanged value is normalised when it parses and is otherwise returned exactly as read, so one
// malformed stored value does not make the post fail; Null and unassigned values give an empty
// text.
std::string TQ7VirtualDataset::PostText(const TField& Field) {
    const TEditedValue& edited = fEdits.at(static_cast<size_t>(Field.Index()));
    if (edited.Changed) return edited.Text;
    const TFieldValue& value = FetchedValue(Field);
    if (value.State != TFieldValue::TState::Text) return {};
    switch (Field.DataType()) {
    case TFieldType::ftString:
        return value.Text;
    case TFieldType::ftInteger: {
        int number = 0;
        return ParseInteger(value.Text, number) ? std::to_string(number) : value.Text;
    }
    case TFieldType::ftBoolean: {
        bool flag = false;
        return ParseBoolean(value.Text, flag) ? BooleanText(flag) : value.Text;
    }
    }
    return value.Text;
}

}  // namespace marlo
