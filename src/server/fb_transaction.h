#pragma once

#include <string>
#include <vector>

namespace Firebird {
class ITransaction;
}  // namespace Firebird

namespace marlo {

class FbConnection;

// A transaction on one connection, with its parameter lines: "read_committed", "rec_version",
// "no_rec_version", "nowait", "wait", "concurrency", "consistency", "read", "write", "no_auto_undo"
// (alias "no_savepoint"), "lock_timeout=N". No lines: the server's defaults. An unknown line raises
// FbError when the transaction starts.
//
// A transaction still active when the object is destroyed, or when its connection detaches, is
// rolled back.
class FbTransaction {
public:
    explicit FbTransaction(FbConnection& connection, std::vector<std::string> params = {});
    ~FbTransaction();  // rolls back when active; never throws
    FbTransaction(const FbTransaction&) = delete;
    FbTransaction& operator=(const FbTransaction&) = delete;

    // Parameter lines; a change takes effect at the next Start.
    const std::vector<std::string>& Params() const { return params_; }
    void SetParams(std::vector<std::string> params) { params_ = std::move(params); }

    // Throws FbError when already active or when the connection is not attached.
    void Start();
    void Commit();
    void Rollback();
    void CommitRetaining();
    void RollbackRetaining();
    bool Active() const { return transaction_ != nullptr; }

    // Savepoints inside the active transaction (SAVEPOINT / RELEASE SAVEPOINT / ROLLBACK TO
    // SAVEPOINT). A name that is not a plain identifier is sent quoted.
    void StartSavepoint(const std::string& name);
    void ReleaseSavepoint(const std::string& name);
    void RollbackToSavepoint(const std::string& name);

    // Null after the connection object was destroyed.
    FbConnection* Connection() const { return connection_; }
    Firebird::ITransaction* Handle() const { return transaction_; }

    // Throws FbError "transaction is not active" unless Active().
    void CheckActive() const;

private:
    friend class FbConnection;
    void ConnectionGone() noexcept;     // the connection object is being destroyed
    void ForceRollback() noexcept;      // rollback; the handle is released even when that fails
    void ExecuteSavepointSql(const std::string& sql);

    FbConnection* connection_;
    std::vector<std::string> params_;
    Firebird::ITransaction* transaction_ = nullptr;
};

}  // namespace marlo
