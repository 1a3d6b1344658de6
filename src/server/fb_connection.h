#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Firebird {
class IAttachment;
}  // namespace Firebird

namespace marlo {

class FbClient;
class FbTransaction;
class FbStatement;

// Database information counters (the items the script statistics read).
struct FbDatabaseCounters {
    int64_t pageSize = 0;
    int64_t pageBuffers = 0;    // page buffers of the attachment's cache
    int64_t reads = 0;          // page reads
    int64_t writes = 0;         // page writes
    int64_t fetches = 0;        // page fetches
    int64_t currentMemory = 0;  // server memory in use, bytes
    // Record reads per table since attach, keyed by relation id (RDB$RELATIONS.RDB$RELATION_ID).
    std::map<int, int64_t> sequentialReads;
    std::map<int, int64_t> indexedReads;

    int64_t SequentialReadsTotal() const;
    int64_t IndexedReadsTotal() const;
};

// One connection to one database at a time.
//
// Parameter lines are "name=value" (or a bare "name"), as in "lc_ctype=WIN1250", "user_name=SYSDBA",
// "password=..."; known names: user_name, password, lc_ctype, sql_role_name (alias user_role),
// num_buffers, and for creating also page_size, set_db_charset (the database's default character set)
// and force_write. An unknown name raises FbError. The connection's SQL dialect (3 unless changed) is
// sent along; there is never a login prompt.
//
// Texts: the database name is passed in the process's own (UTF-8) character set, as the client
// library expects; SQL texts, parameters and results cross in the lc_ctype character set (WIN1250
// converted from and to UTF-8 by the layer; UTF8 passed through).
//
// Detaching rolls back the connection's active transactions and frees its statements first, so
// the objects built on it may be destroyed in any order.
class FbConnection {
public:
    explicit FbConnection(FbClient& client);
    ~FbConnection();  // detaches; never throws
    FbConnection(const FbConnection&) = delete;
    FbConnection& operator=(const FbConnection&) = delete;

    // Attaches (detaching first when attached). Throws FbError; the connection is then detached.
    void Attach(const std::string& databaseName, const std::vector<std::string>& params);
    // Creates the database file and stays attached to it.
    void CreateDatabase(const std::string& databaseName, const std::vector<std::string>& params);
    // Runs a complete "CREATE DATABASE '...' USER ... PASSWORD ..." statement outside any transaction
    // with the connection's dialect and stays attached to the new database. The statement is sent in
    // the process's character set, as the database name inside it must be.
    void ExecuteCreateDatabase(const std::string& createStatement);
    // Detaches in every case (the client side is released even when the server call fails); never
    // throws. Does nothing when not attached.
    void Detach() noexcept;
    // Drops the attached database; afterwards the connection is detached. Throws FbError (the
    // connection then stays attached).
    void DropDatabase();

    bool Connected() const { return attachment_ != nullptr; }
    const std::string& DatabaseName() const { return databaseName_; }
    const std::vector<std::string>& Params() const { return params_; }
    int SqlDialect() const { return dialect_; }
    void SetSqlDialect(int dialect) { dialect_ = dialect; }

    // Reads the information counters; throws FbError when not attached.
    FbDatabaseCounters ReadCounters();
    // Page size in bytes (a single information item).
    int64_t PageSize();
    // Pages the database file holds; with PageSize its size on the server.
    int64_t AllocatedPages();

    // Texts between the program (UTF-8) and the connection's character set.
    std::string ToWire(std::string_view utf8) const;
    std::string FromWire(std::string_view wire) const;
    // Character set id sent with text parameters (51 for WIN1250, 4 for UTF8, 0 for NONE).
    unsigned WireCharSetId() const { return charSetId_; }

    FbClient& Client() const { return client_; }
    Firebird::IAttachment* Handle() const { return attachment_; }

    // Throws FbError "not attached" unless Connected().
    void CheckConnected() const;

private:
    friend class FbTransaction;
    friend class FbStatement;
    void Register(FbTransaction* transaction);
    void Unregister(FbTransaction* transaction);
    void Register(FbStatement* statement);
    void Unregister(FbStatement* statement);
    void ReleaseDependents() noexcept;
    // A transaction ends (its cursors die on the server) or its object goes away.
    void CloseCursorsOf(FbTransaction* transaction) noexcept;
    void TransactionGone(FbTransaction* transaction) noexcept;
    void Open(const std::string& databaseName, const std::vector<std::string>& params, bool create);
    std::vector<unsigned char> Info(const std::vector<unsigned char>& items);
    int64_t InfoNumber(unsigned char item, const char* what);

    FbClient& client_;
    Firebird::IAttachment* attachment_ = nullptr;
    std::string databaseName_;
    std::vector<std::string> params_;
    int dialect_ = 3;
    bool utf8Wire_ = false;
    unsigned charSetId_ = 0;
    std::vector<FbTransaction*> transactions_;
    std::vector<FbStatement*> statements_;
};

}  // namespace marlo
