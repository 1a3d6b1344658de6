/*
 * Builds and runs one Firebird transaction on a connection from a list of text parameter lines,
 * and sends savepoint statements inside it. Start turns each line into a TPB tag or a lock timeout
 * and opens the transaction on the connection's handle. Commit, Rollback and ForceRollback first
 * close this transaction's cursors through the connection, then end the transaction and clear
 * transaction_; the retaining variants keep the same handle. The object registers with its
 * connection when built, and ConnectionGone rolls back and nulls connection_, so later calls
 * either throw or skip the connection.
 */
#include "server/fb_transaction.h"

#include <cctype>
#include <charconv>

#include "base/text_utils.h"
#include "server/fb_connection.h"
#include "server/fb_internal.h"

namespace marlo {

using fbdetail::Status;
using fbdetail::Xpb;

namespace {

// One accepted parameter word and the TPB tag byte it inserts.
struct TpbName {
    const char* name;
    unsigned char tag;
};

// Start upper-cases both each entry's name and the line's name before comparing, so the case of a
// parameter line never matters.
constexpr TpbName kTpbNames[] = {
    {"consistency", isc_tpb_consistency},
    {"concurrency", isc_tpb_concurrency},
    {"shared", isc_tpb_shared},
    {"protected", isc_tpb_protected},
    {"exclusive", isc_tpb_exclusive},
    {"wait", isc_tpb_wait},
    {"nowait", isc_tpb_nowait},
    {"read", isc_tpb_read},
    {"write", isc_tpb_write},
    {"ignore_limbo", isc_tpb_ignore_limbo},
    {"read_committed", isc_tpb_read_committed},
    {"autocommit", isc_tpb_autocommit},
    {"rec_version", isc_tpb_rec_version},
    {"no_rec_version", isc_tpb_no_rec_version},
    {"restart_requests", isc_tpb_restart_requests},
    {"no_auto_undo", isc_tpb_no_auto_undo},
    // What a script's "SET SAVEPOINTS OFF" asks for: no undo log for the transaction.
    {"no_savepoint", isc_tpb_no_auto_undo},
};

// True for a name that starts with a letter and goes on with letters, digits, "_" or "$": "SP_1"
// passes, while "1SP", "my sp" and "" do not.
bool IsPlainIdentifier(const std::string& name) {
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_' && c != '$') return false;
    return true;
}

// A savepoint name as SQL: plain identifiers as written (the server upper-cases them), anything else
// as a quoted identifier, so a name can never change the statement.
std::string SavepointSqlName(const std::string& name) {
    if (IsPlainIdentifier(name)) return name;
    std::string quoted = "\"";
    for (char c : name) {
        // Each embedded double quote is doubled, so a"b becomes "a""b" and cannot end the
        // identifier early.
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

FbTransaction::FbTransaction(FbConnection& connection, std::vector<std::string> params)
    : connection_(&connection), params_(std::move(params)) {
    // Registering lets the connection reach this object later, for CloseCursorsOf, TransactionGone
    // and ConnectionGone.
    connection_->Register(this);
}

FbTransaction::~FbTransaction() {
    // The rollback has to come before the connection calls, because it still needs the
    // connection's client and its cursor list.
    ForceRollback();
    if (connection_) {
        connection_->TransactionGone(this);
        connection_->Unregister(this);
    }
}

void FbTransaction::Start() {
    // connection_ is null once ConnectionGone has run.
    if (!connection_) throw FbError("The transaction has no database connection");
    connection_->CheckConnected();
    if (transaction_) throw FbError("The transaction is already active");
    const FbClient& client = connection_->Client();
    Status status(client);
    Xpb tpb(client, Firebird::IXpbBuilder::TPB);
    for (const std::string& line : params_) {
        const auto eq = line.find('=');
        // A line is "name" or "name=value"; the name is trimmed and upper-cased, so "
        // Read_Committed " matches "read_committed".
        const std::string name = UpperAscii(Trim(line.substr(0, eq)));
        if (name == "LOCK_TIMEOUT") {
            // A line without "=" gives an empty value, which from_chars rejects, so a bare
            // "lock_timeout" throws.
            const std::string value = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
            int seconds = 0;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
            // "lock_timeout=10" inserts 10 seconds; "lock_timeout=-1" and "lock_timeout=5s" throw.
            if (ec != std::errc() || end != value.data() + value.size() || seconds < 0)
                throw FbError("Invalid number in the transaction parameter \"" + line + "\"");
            tpb->insertInt(status.get(), isc_tpb_lock_timeout, seconds);
        } else {
            const TpbName* known = nullptr;
            for (const TpbName& candidate : kTpbNames)
                if (UpperAscii(candidate.name) == name) known = &candidate;
            // A known word that carries "=value" is rejected like an unknown one.
            if (!known || eq != std::string::npos) throw FbError("Unknown transaction parameter \"" + line + "\"");
            tpb->insertTag(status.get(), known->tag);
        }
        // The builder's status is checked after every line, so a failed insert throws before the
        // next line is read.
        status.Check();
    }
    // With no lines, no TPB is passed at all (null buffer, length 0) and the server applies its
    // defaults.
    const unsigned char* buffer = params_.empty() ? nullptr : tpb.Buffer(status);
    const unsigned length = params_.empty() ? 0 : tpb.Length(status);
    Firebird::ITransaction* transaction = connection_->Handle()->startTransaction(status.get(), length, buffer);
    // On failure, any handle that was returned is released before the error is thrown, and
    // transaction_ stays null.
    if (status.Failed()) {
        if (transaction) transaction->release();
        status.Check();
    }
    transaction_ = transaction;
}

void FbTransaction::CheckActive() const {
    if (!transaction_) throw FbError("The transaction is not active");
}

void FbTransaction::Commit() {
    CheckActive();
    // Cursors are closed before the commit so that none is left open on the ended transaction.
    connection_->CloseCursorsOf(this);
    Status status(connection_->Client());
    transaction_->commit(status.get());  // releases the interface when it succeeds
    // If the commit fails this throws and transaction_ keeps its handle, so the transaction is
    // still active.
    status.Check();
    transaction_ = nullptr;
}

void FbTransaction::Rollback() {
    CheckActive();
    connection_->CloseCursorsOf(this);
    Status status(connection_->Client());
    transaction_->rollback(status.get());
    if (status.Failed()) {
        // A transaction whose rollback fails (connection lost) cannot be used again: let it go.
        transaction_->release();
        transaction_ = nullptr;
        status.Check();
    }
    // Reached only after a successful rollback.
    transaction_ = nullptr;
}

void FbTransaction::CommitRetaining() {
    CheckActive();
    Status status(connection_->Client());
    // The transaction stays active on the same handle, and its cursors are not closed.
    transaction_->commitRetaining(status.get());
    status.Check();
}

void FbTransaction::RollbackRetaining() {
    CheckActive();
    Status status(connection_->Client());
    transaction_->rollbackRetaining(status.get());
    status.Check();
}

void FbTransaction::ForceRollback() noexcept {
    // A transaction handle exists only while its connection object does (ConnectionGone comes here first).
    if (!transaction_ || !connection_) return;
    connection_->CloseCursorsOf(this);
    Status status(connection_->Client());
    transaction_->rollback(status.get());
    // The handle is released on failure and transaction_ is cleared either way; the error is
    // dropped, because this must not throw.
    if (status.Failed()) transaction_->release();
    transaction_ = nullptr;
}

void FbTransaction::ConnectionGone() noexcept {
    // The rollback runs while connection_ is still set; clearing connection_ afterwards makes
    // Start throw and makes the destructor skip the connection.
    ForceRollback();
    connection_ = nullptr;
}

void FbTransaction::ExecuteSavepointSql(const std::string& sql) {
    CheckActive();
    connection_->CheckConnected();
    Status status(connection_->Client());
    const std::string wire = connection_->ToWire(sql);
    // Runs the text once in this transaction, converted by ToWire and using the connection's SQL
    // dialect, with no input or output message.
    connection_->Handle()->execute(status.get(), transaction_, 0, wire.c_str(),
                                   static_cast<unsigned>(connection_->SqlDialect()), nullptr, nullptr, nullptr,
                                   nullptr);
    status.Check();
}

void FbTransaction::StartSavepoint(const std::string& name) {
    // StartSavepoint("sp1") sends SAVEPOINT sp1, while "my sp" sends SAVEPOINT "my sp".
    ExecuteSavepointSql("SAVEPOINT " + SavepointSqlName(name));
}

void FbTransaction::ReleaseSavepoint(const std::string& name) {
    ExecuteSavepointSql("RELEASE SAVEPOINT " + SavepointSqlName(name));
}

void FbTransaction::RollbackToSavepoint(const std::string& name) {
    ExecuteSavepointSql("ROLLBACK TO SAVEPOINT " + SavepointSqlName(name));
}

}  // namespace marlo
