/*
 * Wraps one prepared Firebird statement. SetSql stores the text and its markers. Prepare asks the
 * server for the statement and its output layout. Execute sends parameter values as text, writing
 * blobs first, and then either opens a cursor or fills one pending row. Fetch decodes each row
 * into FbField values. The statement registers with its connection, and that connection calls back
 * through ConnectionGone, ReleaseHandles and TransactionGone when it goes away. Column lookups
 * only have columns after Prepare, which Execute calls itself. FbField stores each value as one
 * Kind and converts it when read.
 */
#include "server/fb_statement.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "base/text_utils.h"
#include "server/fb_connection.h"
#include "server/fb_internal.h"
#include "server/fb_transaction.h"
#include "server/sql_params.h"

namespace marlo {

using fbdetail::Ref;
using fbdetail::Status;

namespace {

// Character-set id for OCTETS. Text in this set stays raw bytes and is never converted through the
// connection's encoding.
constexpr unsigned kCharSetOctets = 1;
// Blob sub-type for text. Such blobs are converted like text columns unless their character set is
// OCTETS.
constexpr unsigned kBlobSubTypeText = 1;
// Chunk size for writing and reading blob segments. A 70000-byte value is written as 32768, 32768
// and 4464 bytes.
constexpr size_t kMaxSegment = 32 * 1024;

// These are the output types ReadRow decodes. Prepare asks for any other type as VARCHAR(128).
bool IsSupportedType(unsigned type) {
    switch (type) {
    case SQL_TEXT:
    case SQL_VARYING:
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_BLOB:
    case SQL_BOOLEAN:
    case SQL_ARRAY:
    case SQL_QUAD:
        return true;
    default:
        return false;
    }
}

bool IsTextType(unsigned type) { return type == SQL_TEXT || type == SQL_VARYING; }

// Copies the bytes with memcpy, so p needs no alignment for T.
template <typename T>
T Load(const unsigned char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Formats up to three unsigned values into a 32-byte buffer, and snprintf cuts longer output.
// Callers pass 0 for unused arguments.
std::string Format(const char* format, unsigned a, unsigned b, unsigned c) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return buffer;
}

// Computes 10^exponent by repeated multiplication, so 0 or a negative exponent gives 1. Callers
// pass the negated column scale: scale -2 gives 100.
int64_t Pow10(int exponent) {
    int64_t value = 1;
    for (int i = 0; i < exponent; ++i) value *= 10;
    return value;
}

// Quotes the original text and column name in the message for a value that cannot be read as the
// requested kind.
FbError ConversionError(const std::string& name, const std::string& text, const char* what) {
    return FbError("The value \"" + text + "\" of column " + name + " is not a valid " + what);
}

}  // namespace

// ---------------------------------------------------------------------------------------------- FbField

void FbField::SetInteger(int64_t value, int scale) {
    kind_ = Kind::Integer;
    integer_ = value;
    // A positive scale is stored as 0, so scale_ stays at or below 0 as AsString and AsDouble
    // expect.
    scale_ = std::min(scale, 0);
}

void FbField::SetDouble(double value) {
    kind_ = Kind::Double;
    double_ = value;
}

void FbField::SetText(std::string utf8) {
    kind_ = Kind::Text;
    text_ = std::move(utf8);
}

void FbField::SetBytes(std::string bytes) {
    kind_ = Kind::Bytes;
    text_ = std::move(bytes);
}

void FbField::SetBoolean(bool value) {
    kind_ = Kind::Boolean;
    // Kept in integer_, so AsInt64 and AsDouble read true as 1 and false as 0.
    integer_ = value ? 1 : 0;
}

std::string FbField::AsString() const {
    switch (kind_) {
    case Kind::Null:
        return std::string();
    case Kind::Integer: {
        if (scale_ == 0) return std::to_string(integer_);
        const bool negative = integer_ < 0;
        // Unsigned so that the smallest int64 keeps its magnitude.
        const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(integer_) : uint64_t(integer_);
        std::string digits = std::to_string(magnitude);
        // For example, integer_ 5 at scale -2: "5" is padded to "005", then a point goes before
        // the last two digits, giving "0.05". 12345 gives "123.45".
        const size_t places = static_cast<size_t>(-scale_);
        if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
        digits.insert(digits.size() - places, 1, '.');
        return negative ? "-" + digits : digits;
    }
    case Kind::Double: {
        char buffer[64];
        // to_chars with no format gives the shortest text that reads back as the same double. On
        // failure the result is empty.
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, double_);
        return ec == std::errc() ? std::string(buffer, end) : std::string();
    }
    case Kind::Boolean:
        return integer_ ? "true" : "false";
    case Kind::Text:
    case Kind::Bytes:
        return text_;
    }
    return std::string();
}

int64_t FbField::AsInt64() const {
    // Shared by doubles and decimal text. NaN, infinities and values outside int64 raise FbError.
    // Anything else is truncated toward zero, so -2.7 gives -2.
    auto fromDouble = [this](double value, const std::string& text) {
        // 2^63 as a double: anything at or beyond it does not fit.
        if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0)
            throw ConversionError(name_, text, "64-bit integer");
        return static_cast<int64_t>(std::trunc(value));
    };
    switch (kind_) {
    case Kind::Null:
        return 0;
    case Kind::Integer:
        // Integer division truncates toward zero: 12345 at scale -2 gives 123, and -150 gives -1.
        return scale_ == 0 ? integer_ : integer_ / Pow10(-scale_);
    case Kind::Double:
        return fromDouble(double_, AsString());
    case Kind::Boolean:
        return integer_;
    case Kind::Text:
    case Kind::Bytes: {
        const std::string text = Trim(text_);
        const char* begin = text.data();
        const char* end = text.data() + text.size();
        // from_chars rejects a leading plus, so it is skipped. Trimming first lets " +42 " read as
        // 42.
        if (!text.empty() && *begin == '+') ++begin;
        int64_t value = 0;
        auto [stop, ec] = std::from_chars(begin, end, value);
        if (ec == std::errc() && stop == end && begin != end) return value;
        // Text that is no whole int64 is tried as a double. "1.5e3" gives 1500, and
        // "99999999999999999999" gets past the integer pass but fails the range check. Empty text
        // or "abc" fails both passes and raises FbError quoting the untrimmed text.
        double number = 0;
        auto [dstop, dec] = std::from_chars(begin, end, number);
        if (dec == std::errc() && dstop == end && begin != end) return fromDouble(number, text_);
        throw ConversionError(name_, text_, "integer");
    }
    }
    return 0;
}

int FbField::AsInteger() const {
    const int64_t value = AsInt64();
    // Checked after AsInt64, so 3000000000 raises FbError even though it fits in 64 bits.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw ConversionError(name_, AsString(), "32-bit integer");
    return static_cast<int>(value);
}

double FbField::AsDouble() const {
    switch (kind_) {
    case Kind::Null:
        return 0;
    case Kind::Integer:
        // Divided as doubles, so 12345 at scale -2 gives 123.45, rounded to the nearest double.
        return static_cast<double>(integer_) / static_cast<double>(Pow10(-scale_));
    case Kind::Double:
        return double_;
    case Kind::Boolean:
        return static_cast<double>(integer_);
    case Kind::Text:
    case Kind::Bytes: {
        const std::string text = Trim(text_);
        const char* begin = text.data();
        const char* end = text.data() + text.size();
        // Uses the same trimming and leading-plus rule as AsInt64. Empty text fails from_chars and
        // raises FbError.
        if (!text.empty() && *begin == '+') ++begin;
        double value = 0;
        auto [stop, ec] = std::from_chars(begin, end, value);
        if (ec == std::errc() && stop == end && begin != end) return value;
        throw ConversionError(name_, text_, "number");
    }
    }
    return 0;
}

// ------------------------------------------------------------------------------------------ FbStatement

FbStatement::FbStatement(FbTransaction& transaction)
    : connection_(transaction.Connection()), transaction_(&transaction) {
    // Registration pairs with the Unregister calls in the destructor and in SetTransaction.
    if (!connection_) throw FbError("The transaction has no database connection");
    connection_->Register(this);
}

FbStatement::~FbStatement() {
    // Handles are freed while connection_ is still set, because Unprepare and Close take its
    // client for their status objects.
    ReleaseHandles();
    if (connection_) connection_->Unregister(this);
}

void FbStatement::ReleaseHandles() noexcept { Unprepare(); }

void FbStatement::ConnectionGone() noexcept {
    ReleaseHandles();
    // ReleaseHandles runs first because it still needs the connection's client. Afterwards
    // CheckReady refuses to run until SetTransaction brings a new connection.
    connection_ = nullptr;
    transaction_ = nullptr;
}

void FbStatement::TransactionGone(FbTransaction* transaction) noexcept {
    // Ignores transactions this statement does not use. Only the cursor is closed; the prepared
    // statement stays.
    if (transaction_ != transaction) return;
    Close();
    transaction_ = nullptr;
}

void FbStatement::SetTransaction(FbTransaction& transaction) {
    Close();
    // On the same connection the prepared statement is kept. A different connection first runs
    // Unprepare while the old connection is still set, since the handle belongs to it.
    if (transaction.Connection() != connection_) {
        Unprepare();
        if (connection_) connection_->Unregister(this);
        connection_ = transaction.Connection();
        // Cleared before the possible throw, so a failed switch leaves no transaction of another
        // connection attached.
        transaction_ = nullptr;
        if (!connection_) throw FbError("The transaction has no database connection");
        connection_->Register(this);
    }
    transaction_ = &transaction;
}

void FbStatement::SetSql(const std::string& sql, bool parseParams) {
    // The cursor and prepared statement go first, since the new text needs a new prepare.
    Unprepare();
    sql_ = sql;
    parseParams_ = parseParams;
    if (parseParams) {
        // For example, "where a = :x or b = :x" becomes two ? markers, both named x.
        PositionalSql positional = ReplaceNamedParams(sql);
        sentSql_ = std::move(positional.sql);
        paramNames_ = std::move(positional.names);
    } else {
        sentSql_ = sql;
        paramNames_.clear();
    }
    // One null slot per marker, so a parameter never set is sent as null.
    paramValues_.assign(paramNames_.size(), std::nullopt);
}

void FbStatement::CheckReady() {
    if (!connection_) throw FbError("The statement has no database connection");
    connection_->CheckConnected();
    if (!transaction_) throw FbError("The statement has no transaction");
    // An inactive transaction is started implicitly, so callers need not start it before Prepare
    // or Execute.
    if (!transaction_->Active()) transaction_->Start();
}

void FbStatement::Prepare() {
    CheckReady();
    // CheckReady runs before this early return, so an already prepared statement still gets its
    // transaction started.
    if (statement_) return;
    // Whitespace-only text is refused before any server call.
    if (Trim(sentSql_).empty()) throw FbError("The SQL statement is empty");
    const FbClient& client = connection_->Client();
    Status status(client);
    const std::string wire = connection_->ToWire(sentSql_);
    Firebird::IStatement* statement =
        connection_->Handle()->prepare(status.get(), transaction_->Handle(), static_cast<unsigned>(wire.size()),
                                       wire.c_str(), static_cast<unsigned>(connection_->SqlDialect()),
                                       Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    // A handle the failed call may still have returned is released before Check throws.
    if (status.Failed()) {
        if (statement) statement->release();
        status.Check();
    }
    // From here on, any failure reaches the catch block, whose Unprepare frees statement_ and
    // outMeta_ so no half-prepared state is left.
    statement_ = statement;
    try {
        Ref<Firebird::IMessageMetadata> meta(statement_->getOutputMetadata(status.get()));
        status.Check();
        const unsigned count = meta->getCount(status.get());
        status.Check();
        // Types this layer cannot read (those of newer servers) are asked for as text.
        Ref<Firebird::IMetadataBuilder> builder(meta->getBuilder(status.get()));
        status.Check();
        bool coerced = false;
        // One field per output column, named by alias. A statement with no output columns leaves
        // row_ empty.
        row_.assign(count, FbField());
        for (unsigned i = 0; i < count; ++i) {
            const char* alias = meta->getAlias(status.get(), i);
            status.Check();
            row_[i].SetName(connection_->FromWire(alias ? alias : ""));
            const unsigned type = meta->getType(status.get(), i);
            status.Check();
            // The server then converts such a value to text of at most 128 characters, in
            // character set id 0, when it fetches.
            if (!IsSupportedType(type)) {
                builder->setType(status.get(), i, SQL_VARYING);
                builder->setLength(status.get(), i, 128);
                builder->setCharSet(status.get(), i, 0);
                builder->setScale(status.get(), i, 0);
                builder->setSubType(status.get(), i, 0);
                status.Check();
                coerced = true;
            }
        }
        // The builder's metadata is used only when some column was coerced. Otherwise the original
        // reference moves into outMeta_, which Unprepare releases.
        if (coerced) {
            outMeta_ = builder->getMetadata(status.get());
            status.Check();
        } else {
            outMeta_ = meta.release();
        }
        // Holds one output message. Fetch and execute write into it, and ReadRow decodes it.
        outBuffer_.assign(outMeta_->getMessageLength(status.get()), 0);
        status.Check();

        Ref<Firebird::IMessageMetadata> inMeta(statement_->getInputMetadata(status.get()));
        status.Check();
        const unsigned inCount = inMeta->getCount(status.get());
        status.Check();
        // Markers the server counts beyond the names found in the text get empty names and null
        // values, so only the index setters reach them. Without parseParams, two ? markers start
        // with no names and get two empty ones here.
        if (paramNames_.size() < inCount) paramNames_.resize(inCount);
        if (paramValues_.size() < paramNames_.size()) paramValues_.resize(paramNames_.size());
    } catch (...) {
        Unprepare();
        throw;
    }
}

void FbStatement::Unprepare() noexcept {
    // The cursor is closed before the statement it came from is freed. row_ is emptied, so
    // ColumnCount is 0 until the next Prepare.
    Close();
    row_.clear();
    if (outMeta_) {
        outMeta_->release();
        outMeta_ = nullptr;
    }
    if (statement_) {
        Status status(connection_->Client());
        statement_->free(status.get());  // releases the interface when it succeeds
        // If free fails, the reference is dropped with release, so statement_ is given up either
        // way.
        if (status.Failed()) statement_->release();
        statement_ = nullptr;
    }
}

FbStatementType FbStatement::Type() {
    Prepare();
    Status status(connection_->Client());
    const unsigned type = statement_->getType(status.get());
    status.Check();
    // Server values above Savepoint (14) map to Unknown, so the cast never produces an unlisted
    // enumerator.
    return type <= static_cast<unsigned>(FbStatementType::Savepoint) ? static_cast<FbStatementType>(type)
                                                                      : FbStatementType::Unknown;
}

std::vector<size_t> FbStatement::Markers(std::string_view name) const {
    std::vector<size_t> markers;
    for (size_t i = 0; i < paramNames_.size(); ++i)
        if (!paramNames_[i].empty() && UpperAscii(paramNames_[i]) == UpperAscii(name)) markers.push_back(i);
    if (markers.empty()) throw FbError("Unknown SQL parameter :" + std::string(name));
    return markers;
}

bool FbStatement::HasParam(std::string_view name) const {
    for (const std::string& candidate : paramNames_)
        if (!candidate.empty() && UpperAscii(candidate) == UpperAscii(name)) return true;
    return false;
}

void FbStatement::SetParamText(std::string_view name, std::string_view utf8) {
    // Each marker with this name gets its own copy of the value.
    for (size_t i : Markers(name)) paramValues_[i] = std::string(utf8);
}

void FbStatement::SetParamInt64(std::string_view name, int64_t value) {
    // Sent as decimal text, -42 as "-42", for the server to convert to the parameter's type.
    SetParamText(name, std::to_string(value));
}

void FbStatement::SetParamDouble(std::string_view name, double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // Sends the shortest round-trip text. If to_chars fails, an empty string is sent, not null.
    SetParamText(name, std::string_view(buffer, ec == std::errc() ? end - buffer : 0));
}

void FbStatement::SetParamNull(std::string_view name) {
    for (size_t i : Markers(name)) paramValues_[i].reset();
}

void FbStatement::SetParamText(size_t index, std::string_view utf8) {
    // Below the marker count but past the value list, the list grows to one slot per marker. At or
    // past the marker count, the call raises FbError.
    if (index >= paramValues_.size()) {
        if (index >= paramNames_.size()) throw FbError("SQL parameter " + std::to_string(index) + " is out of range");
        paramValues_.resize(paramNames_.size());
    }
    paramValues_[index] = std::string(utf8);
}

void FbStatement::SetParamInt64(size_t index, int64_t value) { SetParamText(index, std::to_string(value)); }

void FbStatement::SetParamNull(size_t index) {
    // Checked against the marker count. A slot not yet in paramValues_ already counts as null in
    // Execute.
    if (index >= paramNames_.size()) throw FbError("SQL parameter " + std::to_string(index) + " is out of range");
    if (index < paramValues_.size()) paramValues_[index].reset();
}

// Every marker goes back to null. Names and the prepared statement stay.
void FbStatement::ClearParams() { paramValues_.assign(paramNames_.size(), std::nullopt); }

void FbStatement::Execute() {
    // A cursor or unread row from the last run is dropped before the new run.
    Close();
    Prepare();
    const FbClient& client = connection_->Client();
    Status status(client);
    Firebird::IAttachment* attachment = connection_->Handle();
    Firebird::ITransaction* transaction = transaction_->Handle();

    // Fetched on each Execute, because the server's parameter types decide how each value is sent.
    Ref<Firebird::IMessageMetadata> inMeta(statement_->getInputMetadata(status.get()));
    status.Check();
    const unsigned count = inMeta->getCount(status.get());
    status.Check();

    Ref<Firebird::IMessageMetadata> sendMeta;
    std::vector<unsigned char> inBuffer;
    if (count > 0) {
        // Values go as text in the connection's character set and the server converts them to the
        // parameter's type; blobs are written first and sent by their id.
        Ref<Firebird::IMetadataBuilder> builder(inMeta->getBuilder(status.get()));
        status.Check();
        std::vector<std::string> data(count);
        std::vector<bool> isNull(count, true);
        std::vector<bool> isBlob(count, false);
        for (unsigned i = 0; i < count; ++i) {
            // Markers past the value list or never set stay null and keep their server type in the
            // builder.
            if (i >= paramValues_.size() || !paramValues_[i]) continue;
            isNull[i] = false;
            const unsigned type = inMeta->getType(status.get(), i);
            const unsigned charSet = inMeta->getCharSet(status.get(), i);
            const int subType = inMeta->getSubType(status.get(), i);
            status.Check();
            const std::string& value = *paramValues_[i];
            if (type == SQL_BLOB) {
                // Text blobs not in OCTETS go in the wire encoding. Other blobs go byte for byte.
                const bool text = subType == static_cast<int>(kBlobSubTypeText) && charSet != kCharSetOctets;
                const std::string bytes = text ? connection_->ToWire(value) : value;
                ISC_QUAD id{};
                Ref<Firebird::IBlob> blob(attachment->createBlob(status.get(), transaction, &id, 0, nullptr));
                status.Check();
                // An empty value writes no segment and sends an empty blob.
                for (size_t pos = 0; pos < bytes.size(); pos += kMaxSegment) {
                    const size_t length = std::min(kMaxSegment, bytes.size() - pos);
                    blob->putSegment(status.get(), static_cast<unsigned>(length), bytes.data() + pos);
                    status.Check();
                }
                blob->close(status.get());  // releases the interface when it succeeds
                status.Check();
                // The successful close already released the interface, so Ref only gives up the
                // pointer and does not release it a second time.
                blob.release();
                // The id's bytes become the marker's data. The builder keeps this marker's blob
                // type, so the id is copied into its slot as is.
                data[i].assign(reinterpret_cast<const char*>(&id), sizeof id);
                isBlob[i] = true;
            } else {
                // OCTETS text columns get the raw bytes. Every other type gets wire-encoded text
                // declared as VARCHAR in the wire character set, so the server does the
                // conversion.
                const bool octets = IsTextType(type) && charSet == kCharSetOctets;
                data[i] = octets ? value : connection_->ToWire(value);
                builder->setType(status.get(), i, SQL_VARYING);
                // At least 1, so an empty string still gives VARCHAR(1). "12.5" is declared
                // VARCHAR(4).
                builder->setLength(status.get(), i, static_cast<unsigned>(std::max<size_t>(data[i].size(), 1)));
                builder->setCharSet(status.get(), i, octets ? kCharSetOctets : connection_->WireCharSetId());
                builder->setSubType(status.get(), i, 0);
                builder->setScale(status.get(), i, 0);
                status.Check();
            }
        }
        sendMeta.reset(builder->getMetadata(status.get()));
        status.Check();
        inBuffer.assign(sendMeta->getMessageLength(status.get()), 0);
        status.Check();
        for (unsigned i = 0; i < count; ++i) {
            const unsigned nullOffset = sendMeta->getNullOffset(status.get(), i);
            const unsigned offset = sendMeta->getOffset(status.get(), i);
            status.Check();
            // The null indicator is -1 for null and 0 for a value. A null marker's data area stays
            // zero.
            const short flag = isNull[i] ? -1 : 0;
            std::memcpy(&inBuffer[nullOffset], &flag, sizeof flag);
            if (isNull[i]) continue;
            if (isBlob[i]) {
                std::memcpy(&inBuffer[offset], data[i].data(), data[i].size());
            } else {
                // The VARCHAR layout is a 2-byte length followed by the bytes, so "abc" is length
                // 3, then a, b, c.
                const auto length = static_cast<unsigned short>(data[i].size());
                std::memcpy(&inBuffer[offset], &length, sizeof length);
                std::memcpy(&inBuffer[offset + sizeof length], data[i].data(), data[i].size());
            }
        }
    }

    const unsigned type = statement_->getType(status.get());
    status.Check();
    unsigned char* inData = inBuffer.empty() ? nullptr : inBuffer.data();
    // Selects open a cursor for Fetch to read. Anything else runs once, and any output values land
    // in outBuffer_ straight away.
    if (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd) {
        Firebird::IResultSet* cursor =
            statement_->openCursor(status.get(), transaction, sendMeta.get(), inData, outMeta_, 0);
        if (status.Failed()) {
            if (cursor) cursor->release();
            status.Check();
        }
        cursor_ = cursor;
    } else {
        const unsigned outCount = outMeta_->getCount(status.get());
        status.Check();
        statement_->execute(status.get(), transaction, sendMeta.get(), inData, outCount ? outMeta_ : nullptr,
                            outCount ? outBuffer_.data() : nullptr);
        status.Check();
        // When there are output columns, as for EXECUTE PROCEDURE returning values, one row waits
        // for the next Fetch.
        pendingRow_ = outCount > 0;
    }
}

bool FbStatement::Fetch() {
    // The row from a non-select Execute is returned once, without asking the server.
    if (pendingRow_) {
        pendingRow_ = false;
        ReadRow(outBuffer_.data());
        return true;
    }
    if (!cursor_) return false;
    Status status(connection_->Client());
    const int result = cursor_->fetchNext(status.get(), outBuffer_.data());
    status.Check();
    // Any result other than OK, such as no more data, closes the cursor, so IsOpen turns false.
    if (result != Firebird::IStatus::RESULT_OK) {
        Close();
        return false;
    }
    ReadRow(outBuffer_.data());
    return true;
}

void FbStatement::Close() noexcept {
    // Cleared even without a cursor, so an unread pending row is dropped too.
    pendingRow_ = false;
    if (!cursor_) return;
    Status status(connection_->Client());
    cursor_->close(status.get());  // releases the interface when it succeeds
    // If close fails, the reference is released instead, so cursor_ is given up either way.
    if (status.Failed()) cursor_->release();
    cursor_ = nullptr;
}

// Offsets, type, length, scale, character set and sub-type are read from outMeta_ anew for each
// column of each row.
void FbStatement::ReadRow(const unsigned char* buffer) {
    const FbClient& client = connection_->Client();
    Firebird::IUtil* util = client.Util();
    Status status(client);
    for (unsigned i = 0; i < row_.size(); ++i) {
        FbField& field = row_[i];
        const unsigned nullOffset = outMeta_->getNullOffset(status.get(), i);
        const unsigned offset = outMeta_->getOffset(status.get(), i);
        const unsigned type = outMeta_->getType(status.get(), i);
        const unsigned length = outMeta_->getLength(status.get(), i);
        const int scale = outMeta_->getScale(status.get(), i);
        const unsigned charSet = outMeta_->getCharSet(status.get(), i);
        const int subType = outMeta_->getSubType(status.get(), i);
        status.Check();
        // A nonzero null indicator only changes the kind, and the Null kind makes the readers
        // return "" or 0.
        if (Load<short>(buffer + nullOffset) != 0) {
            field.SetNull();
            continue;
        }
        const unsigned char* p = buffer + offset;
        switch (type) {
        case SQL_TEXT:
        case SQL_VARYING: {
            std::string bytes;
            if (type == SQL_TEXT) {
                // CHAR keeps its full declared length, padding included.
                bytes.assign(reinterpret_cast<const char*>(p), length);
            } else {
                // The 2-byte length is capped at the declared length, so the copy never goes past
                // the field.
                const auto size = std::min<unsigned>(Load<unsigned short>(p), length);
                bytes.assign(reinterpret_cast<const char*>(p + sizeof(unsigned short)), size);
            }
            if (charSet == kCharSetOctets)
                field.SetBytes(std::move(bytes));
            else
                field.SetText(connection_->FromWire(bytes));
            break;
        }
        // The raw value and scale are stored together: a scaled column holding 12.34 at scale -2
        // arrives as 1234.
        case SQL_SHORT: field.SetInteger(Load<int16_t>(p), scale); break;
        case SQL_LONG: field.SetInteger(Load<int32_t>(p), scale); break;
        case SQL_INT64: field.SetInteger(Load<int64_t>(p), scale); break;
        case SQL_FLOAT: field.SetDouble(Load<float>(p)); break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT: field.SetDouble(Load<double>(p)); break;
        case SQL_BOOLEAN: field.SetBoolean(*p != 0); break;
        case SQL_TYPE_DATE: {
            unsigned y = 0, m = 0, d = 0;
            util->decodeDate(Load<ISC_DATE>(p), &y, &m, &d);
            // Dates become text in the YYYY-MM-DD form.
            field.SetText(Format("%04u-%02u-%02u", y, m, d));
            break;
        }
        case SQL_TYPE_TIME: {
            unsigned h = 0, mi = 0, s = 0, fraction = 0;
            util->decodeTime(Load<ISC_TIME>(p), &h, &mi, &s, &fraction);
            // The fraction is in units of 1/10000 second, printed as four digits: 1234 gives
            // ".1234".
            field.SetText(Format("%02u:%02u:%02u", h, mi, s) + Format(".%04u", fraction, 0, 0));
            break;
        }
        case SQL_TIMESTAMP: {
            const auto stamp = Load<ISC_TIMESTAMP>(p);
            unsigned y = 0, m = 0, d = 0, h = 0, mi = 0, s = 0, fraction = 0;
            util->decodeDate(stamp.timestamp_date, &y, &m, &d);
            util->decodeTime(stamp.timestamp_time, &h, &mi, &s, &fraction);
            // Date and time are joined by one blank, with the same four-digit fraction.
            field.SetText(Format("%04u-%02u-%02u", y, m, d) + " " + Format("%02u:%02u:%02u", h, mi, s) +
                          Format(".%04u", fraction, 0, 0));
            break;
        }
        case SQL_BLOB: {
            ISC_QUAD id = Load<ISC_QUAD>(p);
            // The blob is read whole while the row is decoded, in the statement's transaction.
            Ref<Firebird::IBlob> blob(
                connection_->Handle()->openBlob(status.get(), transaction_->Handle(), &id, 0, nullptr));
            status.Check();
            std::string bytes;
            std::vector<char> chunk(kMaxSegment);
            for (;;) {
                unsigned got = 0;
                const int result =
                    blob->getSegment(status.get(), static_cast<unsigned>(chunk.size()), chunk.data(), &got);
                status.Check();
                // OK and SEGMENT both bring data, SEGMENT for part of a longer segment. Any other
                // result ends the loop.
                if (result == Firebird::IStatus::RESULT_OK || result == Firebird::IStatus::RESULT_SEGMENT)
                    bytes.append(chunk.data(), got);
                else
                    break;
            }
            blob->close(status.get());  // releases the interface when it succeeds
            status.Check();
            // After the successful close, Ref gives up the pointer so it is not released a second
            // time.
            blob.release();
            // Text blobs not in OCTETS are converted like text columns. Binary blobs stay raw
            // bytes.
            if (subType == static_cast<int>(kBlobSubTypeText) && charSet != kCharSetOctets)
                field.SetText(connection_->FromWire(bytes));
            else
                field.SetBytes(std::move(bytes));
            break;
        }
        default:  // arrays and quads: their 8-byte id
            // Keeps at most 8 bytes, or fewer when the declared length is shorter.
            field.SetBytes(std::string(reinterpret_cast<const char*>(p), std::min(length, 8u)));
            break;
        }
    }
}

const FbField& FbStatement::Column(size_t index) const {
    // The index is 0-based. Before Prepare row_ is empty, so every index raises FbError.
    if (index >= row_.size())
        throw FbError("Column " + std::to_string(index) + " is out of range (" + std::to_string(row_.size()) +
                      " columns)");
    return row_[index];
}

const FbField& FbStatement::Column(std::string_view name) const {
    // Returns the first alias that matches by EqualsIgnoreCase1250. With duplicate aliases, later
    // columns are reachable only by index.
    for (const FbField& field : row_)
        if (EqualsIgnoreCase1250(field.Name(), name)) return field;
    throw FbError("Unknown column " + std::string(name));
}

bool FbStatement::HasColumn(std::string_view name) const {
    return std::any_of(row_.begin(), row_.end(),
                       [&](const FbField& field) { return EqualsIgnoreCase1250(field.Name(), name); });
}

int64_t FbStatement::RowsAffected() {
    // Without a prepared statement the count is 0. Otherwise the server's unsigned count is cast
    // to int64.
    if (!statement_) return 0;
    Status status(connection_->Client());
    const ISC_UINT64 count = statement_->getAffectedRecords(status.get());
    status.Check();
    return static_cast<int64_t>(count);
}

}  // namespace marlo
