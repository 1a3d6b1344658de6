#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Firebird {
class IStatement;
class IResultSet;
class IMessageMetadata;
}  // namespace Firebird

namespace marlo {

class FbConnection;
class FbTransaction;

// Kinds of prepared statements as the server reports them.
enum class FbStatementType {
    Unknown = 0,
    Select = 1,
    Insert = 2,
    Update = 3,
    Delete = 4,
    Ddl = 5,
    GetSegment = 6,
    PutSegment = 7,
    ExecProcedure = 8,
    StartTransaction = 9,
    Commit = 10,
    Rollback = 11,
    SelectForUpdate = 12,
    SetGenerator = 13,
    Savepoint = 14,
};

// One column value of the current row, already converted: text in UTF-8 (CHAR values keep the
// padding the server sends), numbers exact, text blobs read whole.
class FbField {
public:
    enum class Kind { Null, Integer, Double, Text, Bytes, Boolean };

    const std::string& Name() const { return name_; }  // the column's alias
    bool IsNull() const { return kind_ == Kind::Null; }
    Kind GetKind() const { return kind_; }
    // Null reads as "" and 0. Numbers as text: "12", "-0.50" (scaled), doubles in the shortest exact
    // form; dates as "YYYY-MM-DD", times "HH:MM:SS.ffff", timestamps both with a blank; booleans
    // "true"/"false". Text that is not a number raises FbError in the numeric readers; doubles and
    // scaled numbers read as integers are truncated toward zero; a value that does not fit raises
    // FbError.
    std::string AsString() const;
    int AsInteger() const;
    int64_t AsInt64() const;
    double AsDouble() const;

    // Used by FbStatement to fill the row.
    void SetName(std::string name) { name_ = std::move(name); }
    void SetNull() { kind_ = Kind::Null; }
    void SetInteger(int64_t value, int scale);
    void SetDouble(double value);
    void SetText(std::string utf8);
    void SetBytes(std::string bytes);
    void SetBoolean(bool value);

private:
    std::string name_;
    Kind kind_ = Kind::Null;
    int64_t integer_ = 0;
    int scale_ = 0;  // integer_ * 10^scale_, scale_ <= 0
    double double_ = 0;
    std::string text_;  // Text (UTF-8), Bytes (raw), also dates/times already formatted
};

// One SQL statement on a connection, run in a transaction.
//
// SQL is UTF-8. With parseParams (the default) each `:name` is turned into a positional "?" marker,
// except inside string literals, quoted identifiers and comments; the same name may appear several
// times and its value fills every place. Plain "?" markers are positional without a name. Without
// parseParams the text goes as written (definitions, PSQL bodies whose `:variable`s belong to the
// server).
//
// Parameter values are sent as text and converted by the server to the column's type (blobs are
// written as blobs); a parameter never set is null. Execute prepares when needed and starts the
// transaction when it is not active.
class FbStatement {
public:
    explicit FbStatement(FbTransaction& transaction);
    ~FbStatement();
    FbStatement(const FbStatement&) = delete;
    FbStatement& operator=(const FbStatement&) = delete;

    // Runs the statement in another transaction from now on (its cursor is closed first). A
    // transaction of another connection also drops the prepared statement.
    void SetTransaction(FbTransaction& transaction);
    FbTransaction* Transaction() const { return transaction_; }

    // New text: closes the cursor, drops the prepared statement and the parameter values.
    void SetSql(const std::string& sql, bool parseParams = true);
    const std::string& Sql() const { return sql_; }
    // The text as sent (after :name replacement).
    const std::string& SentSql() const { return sentSql_; }

    void Prepare();
    bool Prepared() const { return statement_ != nullptr; }
    // Frees the prepared statement (the text and parameter values stay).
    void Unprepare() noexcept;
    FbStatementType Type();  // prepares when needed

    // Parameters, per marker in text order: the name, or "" for a plain "?".
    const std::vector<std::string>& ParamNames() const { return paramNames_; }
    bool HasParam(std::string_view name) const;  // ASCII case-insensitive, as the server's names
    // By name: every marker of that name; an unknown name raises FbError.
    void SetParamText(std::string_view name, std::string_view utf8);
    void SetParamInt64(std::string_view name, int64_t value);
    void SetParamDouble(std::string_view name, double value);
    void SetParamNull(std::string_view name);
    // By marker position (0-based); out of range raises FbError.
    void SetParamText(size_t index, std::string_view utf8);
    void SetParamInt64(size_t index, int64_t value);
    void SetParamNull(size_t index);
    void ClearParams();

    // Runs the statement. A SELECT (or a selectable procedure) opens a cursor: read with Fetch. An
    // EXECUTE PROCEDURE that returns values makes them one row, read with one Fetch.
    void Execute();
    // Moves to the next row; false (and the cursor closed) after the last one.
    bool Fetch();
    // Closes the cursor; never throws.
    void Close() noexcept;
    bool IsOpen() const { return cursor_ != nullptr || pendingRow_; }

    // Columns of the prepared statement and the values of the current row (null before the first
    // Fetch). By name: the alias, compared case-insensitively; an unknown name raises FbError.
    size_t ColumnCount() const { return row_.size(); }
    const FbField& Column(size_t index) const;
    const FbField& Column(std::string_view name) const;
    bool HasColumn(std::string_view name) const;

    // Rows inserted, updated or deleted by the last Execute.
    int64_t RowsAffected();

private:
    friend class FbConnection;
    friend class FbTransaction;
    void ConnectionGone() noexcept;             // the connection object is being destroyed
    void ReleaseHandles() noexcept;             // connection detaching
    void TransactionGone(FbTransaction* transaction) noexcept;
    void CheckReady();
    void ReadRow(const unsigned char* buffer);
    std::vector<size_t> Markers(std::string_view name) const;

    FbConnection* connection_;
    FbTransaction* transaction_;
    std::string sql_;
    std::string sentSql_;
    bool parseParams_ = true;
    std::vector<std::string> paramNames_;
    std::vector<std::optional<std::string>> paramValues_;  // UTF-8 text per marker, nullopt = null

    Firebird::IStatement* statement_ = nullptr;
    Firebird::IResultSet* cursor_ = nullptr;
    Firebird::IMessageMetadata* outMeta_ = nullptr;  // output message as fetched (types coerced)
    std::vector<unsigned char> outBuffer_;
    bool pendingRow_ = false;  // EXECUTE PROCEDURE row waiting for its Fetch
    std::vector<FbField> row_;
};

}  // namespace marlo
