/*
 * Attaches to one Firebird database at a time through the loaded client. It turns "name=value"
 * lines into a database parameter block and keeps the attachment's character set for converting
 * texts. Transactions and statements register themselves here, and Detach, DropDatabase and the
 * destructor walk those lists, so statements lose their handles and transactions roll back before
 * the attachment goes. Information requests go through Info, which grows its reply buffer until
 * the reply fits; ReadCounters and InfoNumber then parse the items it returns, each a tag, a
 * two-byte length and data.
 */
#include "server/fb_connection.h"

#include <algorithm>
#include <charconv>

#include "base/text_utils.h"
#include "base/windows1250.h"
#include "server/fb_internal.h"
#include "server/fb_statement.h"
#include "server/fb_transaction.h"

namespace marlo {

using fbdetail::Status;
using fbdetail::Xpb;

namespace {

enum class ValueKind { String, Int, Tag };

// Maps a parameter name to its DPB tag and says how its value is inserted: as text, as a parsed
// integer, or as a bare tag with no value.
struct DpbName {
    const char* name;
    unsigned char tag;
    ValueKind kind;
};

// The parameter names a connection understands, with the names the classic client components use.
constexpr DpbName kDpbNames[] = {
    {"user_name", isc_dpb_user_name, ValueKind::String},
    {"password", isc_dpb_password, ValueKind::String},
    {"lc_ctype", isc_dpb_lc_ctype, ValueKind::String},
    {"sql_role_name", isc_dpb_sql_role_name, ValueKind::String},
    {"user_role", isc_dpb_sql_role_name, ValueKind::String},
    {"sql_dialect", isc_dpb_sql_dialect, ValueKind::Int},
    {"num_buffers", isc_dpb_num_buffers, ValueKind::Int},
    {"page_size", isc_dpb_page_size, ValueKind::Int},
    {"set_db_charset", isc_dpb_set_db_charset, ValueKind::String},
    {"set_db_sql_dialect", isc_dpb_set_db_sql_dialect, ValueKind::Int},
    {"force_write", isc_dpb_force_write, ValueKind::Int},
    {"no_garbage_collect", isc_dpb_no_garbage_collect, ValueKind::Tag},
};

// The trimmed value must be a whole decimal int. " 12" gives 12, while "12abc", an empty value or
// a number beyond int's range throws, and the message quotes the full line.
int ParseIntParam(const std::string& line, const std::string& value) {
    int result = 0;
    const std::string text = Trim(value);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (ec != std::errc() || end != text.data() + text.size())
        throw FbError("Invalid number in the connection parameter \"" + line + "\"");
    return result;
}

// Reads up to 8 bytes, least significant first, and sign-extends shorter values from their top
// bit. For example, bytes FE FF with length 2 give 0xFFFE; its high bit is set, so the result is
// -2.
int64_t ReadLittleEndian(const unsigned char* p, size_t length) {
    uint64_t value = 0;
    for (size_t i = 0; i < length && i < 8; ++i) value |= uint64_t(p[i]) << (8 * i);
    if (length > 0 && length < 8 && (p[length - 1] & 0x80)) value |= ~uint64_t(0) << (8 * length);
    return static_cast<int64_t>(value);
}

// Per-table counters: entries of a 2-byte relation id and a 4-byte count.
void ReadTableCounts(const unsigned char* p, size_t length, std::map<int, int64_t>& out) {
    // Only whole 6-byte entries are read: a length of 14 gives entries at 0 and 6, and the last 2
    // bytes are skipped. The id is masked because ReadLittleEndian sign-extends, so an id with its
    // top bit set still lands in 0..65535. Repeated ids add up.
    for (size_t i = 0; i + 6 <= length; i += 6)
        out[static_cast<int>(ReadLittleEndian(p + i, 2) & 0xFFFF)] += ReadLittleEndian(p + i + 2, 4);
}

}  // namespace

int64_t FbDatabaseCounters::SequentialReadsTotal() const {
    int64_t total = 0;
    for (const auto& [id, count] : sequentialReads) total += count;
    return total;
}

int64_t FbDatabaseCounters::IndexedReadsTotal() const {
    int64_t total = 0;
    for (const auto& [id, count] : indexedReads) total += count;
    return total;
}

FbConnection::FbConnection(FbClient& client) : client_(client) {}

// Detaches first, which rolls back and frees everything registered. It then calls ConnectionGone
// on every registered statement and transaction, which lets those objects be destroyed after the
// connection.
FbConnection::~FbConnection() {
    Detach();
    for (FbStatement* statement : statements_) statement->ConnectionGone();
    for (FbTransaction* transaction : transactions_) transaction->ConnectionGone();
}

void FbConnection::Attach(const std::string& databaseName, const std::vector<std::string>& params) {
    Open(databaseName, params, false);
}

void FbConnection::CreateDatabase(const std::string& databaseName, const std::vector<std::string>& params) {
    Open(databaseName, params, true);
}

void FbConnection::Open(const std::string& databaseName, const std::vector<std::string>& params, bool create) {
    // Any earlier attachment goes first, so if the new one fails the connection is left detached.
    Detach();
    EnsureUtf8CType();
    Status status(client_);
    Xpb dpb(client_, Firebird::IXpbBuilder::DPB);
    bool dialectGiven = false;
    std::string charSet;
    for (const std::string& line : params) {
        const auto eq = line.find('=');
        // Names are trimmed and matched without regard to case. A line without "=" is a bare name
        // with an empty value, which suits Tag entries but makes an Int entry throw. String values
        // go in untrimmed.
        const std::string name = UpperAscii(Trim(line.substr(0, eq)));
        const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        const DpbName* known = nullptr;
        for (const DpbName& candidate : kDpbNames)
            if (UpperAscii(candidate.name) == name) known = &candidate;
        if (!known) throw FbError("Unknown connection parameter \"" + Trim(line.substr(0, eq)) + "\"");
        switch (known->kind) {
        case ValueKind::String:
            // Strings of the parameter block go in the process's character set, as the database name.
            dpb->insertString(status.get(), known->tag, value.c_str());
            break;
        case ValueKind::Int:
            dpb->insertInt(status.get(), known->tag, ParseIntParam(line, value));
            break;
        case ValueKind::Tag:
            dpb->insertTag(status.get(), known->tag);
            break;
        }
        status.Check();
        if (known->tag == isc_dpb_sql_dialect) dialectGiven = true;
        if (known->tag == isc_dpb_lc_ctype) charSet = UpperAscii(Trim(value));
    }
    // A dialect given in the lines takes precedence over dialect_. When creating, dialect_ is also
    // sent as the new database's dialect.
    if (!dialectGiven) dpb->insertInt(status.get(), isc_dpb_sql_dialect, dialect_);
    if (create) dpb->insertInt(status.get(), isc_dpb_set_db_sql_dialect, dialect_);
    status.Check();

    const unsigned char* buffer = dpb.Buffer(status);
    const unsigned length = dpb.Length(status);
    Firebird::IAttachment* attachment =
        create ? client_.Provider()->createDatabase(status.get(), databaseName.c_str(), length, buffer)
               : client_.Provider()->attachDatabase(status.get(), databaseName.c_str(), length, buffer);
    // On failure any returned interface is released and Check throws. attachment_ therefore stays
    // null from the Detach above, and no name or parameters are recorded.
    if (status.Failed()) {
        if (attachment) attachment->release();
        status.Check();
    }
    attachment_ = attachment;
    databaseName_ = databaseName;
    params_ = params;
    // Only UTF8 and UNICODE_FSS pass texts through unchanged. Every other set, including no
    // lc_ctype at all, converts through WIN1250, and an unlisted set gets id 0.
    utf8Wire_ = charSet == "UTF8" || charSet == "UNICODE_FSS";
    charSetId_ = charSet == "WIN1250" ? 51 : charSet == "UTF8" ? 4 : charSet == "UNICODE_FSS" ? 3 : 0;
}

void FbConnection::ExecuteCreateDatabase(const std::string& createStatement) {
    Detach();
    EnsureUtf8CType();
    Status status(client_);
    FB_BOOLEAN isCreate = FB_FALSE;
    Firebird::IAttachment* attachment = client_.Util()->executeCreateDatabase(
        status.get(), static_cast<unsigned>(createStatement.size()), createStatement.c_str(),
        static_cast<unsigned>(dialect_), &isCreate);
    if (status.Failed()) {
        if (attachment) attachment->release();
        status.Check();
    }
    // A null attachment with no error status means the text was not a create statement.
    if (!attachment) throw FbError("The statement is not a CREATE DATABASE statement");
    attachment_ = attachment;
    databaseName_.clear();
    params_.clear();
    // The name and parameters are not known here. Texts fall back to WIN1250 conversion with
    // character set id 0.
    utf8Wire_ = false;
    charSetId_ = 0;
}

void FbConnection::Detach() noexcept {
    // Dependents are released before the attachment check, so this step runs even when nothing is
    // attached.
    ReleaseDependents();
    if (!attachment_) return;
    Status status(client_);
    attachment_->detach(status.get());  // releases the interface when it succeeds
    // When detach fails the interface is still held, so release frees the client side, and the
    // attachment is dropped either way.
    if (status.Failed()) attachment_->release();
    attachment_ = nullptr;
}

void FbConnection::DropDatabase() {
    CheckConnected();
    // Statements and transactions are freed before the drop. If dropDatabase fails, Check throws
    // before attachment_ is cleared, which leaves the connection attached.
    ReleaseDependents();
    Status status(client_);
    attachment_->dropDatabase(status.get());  // releases the interface when it succeeds
    status.Check();
    attachment_ = nullptr;
}

void FbConnection::CheckConnected() const {
    if (!attachment_) throw FbError("The database connection is not attached");
}

void FbConnection::ReleaseDependents() noexcept {
    for (FbStatement* statement : statements_) statement->ReleaseHandles();
    for (FbTransaction* transaction : transactions_) transaction->ForceRollback();
}

void FbConnection::CloseCursorsOf(FbTransaction* transaction) noexcept {
    for (FbStatement* statement : statements_)
        if (statement->Transaction() == transaction) statement->Close();
}

void FbConnection::TransactionGone(FbTransaction* transaction) noexcept {
    for (FbStatement* statement : statements_) statement->TransactionGone(transaction);
}

void FbConnection::Register(FbTransaction* transaction) { transactions_.push_back(transaction); }
void FbConnection::Unregister(FbTransaction* transaction) { std::erase(transactions_, transaction); }
void FbConnection::Register(FbStatement* statement) { statements_.push_back(statement); }
void FbConnection::Unregister(FbStatement* statement) { std::erase(statements_, statement); }

std::vector<unsigned char> FbConnection::Info(const std::vector<unsigned char>& items) {
    CheckConnected();
    Status status(client_);
    // Buffer sizes go 1 KiB, 4 KiB, 16 KiB and so on up to 64 MiB, nine attempts in all, before
    // giving up.
    for (size_t size = 1024; size <= (64u << 20); size *= 4) {
        std::vector<unsigned char> buffer(size);
        attachment_->getInfo(status.get(), static_cast<unsigned>(items.size()), items.data(),
                             static_cast<unsigned>(buffer.size()), buffer.data());
        status.Check();
        // A reply that did not fit ends with isc_info_truncated; ask again with more room.
        bool truncated = false;
        // Each item is a tag, a two-byte little-endian length and that many bytes. An item whose
        // header would run past the buffer end also counts as truncated.
        for (size_t p = 0; p < buffer.size();) {
            const unsigned char item = buffer[p];
            if (item == isc_info_end) break;
            if (item == isc_info_truncated) {
                truncated = true;
                break;
            }
            if (p + 3 > buffer.size()) {
                truncated = true;
                break;
            }
            p += 3 + (buffer[p + 1] | (buffer[p + 2] << 8));
        }
        if (!truncated) return buffer;
    }
    throw FbError("The database information reply is too large");
}

FbDatabaseCounters FbConnection::ReadCounters() {
    const std::vector<unsigned char> reply =
        Info({isc_info_page_size, isc_info_num_buffers, isc_info_reads, isc_info_writes, isc_info_fetches,
              isc_info_current_memory, isc_info_read_seq_count, isc_info_read_idx_count, isc_info_end});
    FbDatabaseCounters counters;
    // Parsing stops at isc_info_end or at the first item whose header or data would run past the
    // reply. Items not handled below are skipped.
    for (size_t p = 0; p + 3 <= reply.size();) {
        const unsigned char item = reply[p];
        if (item == isc_info_end) break;
        const size_t length = reply[p + 1] | (reply[p + 2] << 8);
        const unsigned char* data = reply.data() + p + 3;
        if (p + 3 + length > reply.size()) break;
        switch (item) {
        case isc_info_page_size: counters.pageSize = ReadLittleEndian(data, length); break;
        case isc_info_num_buffers: counters.pageBuffers = ReadLittleEndian(data, length); break;
        case isc_info_reads: counters.reads = ReadLittleEndian(data, length); break;
        case isc_info_writes: counters.writes = ReadLittleEndian(data, length); break;
        case isc_info_fetches: counters.fetches = ReadLittleEndian(data, length); break;
        case isc_info_current_memory: counters.currentMemory = ReadLittleEndian(data, length); break;
        case isc_info_read_seq_count: ReadTableCounts(data, length, counters.sequentialReads); break;
        case isc_info_read_idx_count: ReadTableCounts(data, length, counters.indexedReads); break;
        // An error item means the server could not answer a requested item, and that fails the
        // whole read.
        case isc_info_error: throw FbError("The server did not answer a database information item");
        default: break;
        }
        p += 3 + length;
    }
    return counters;
}

int64_t FbConnection::InfoNumber(unsigned char item, const char* what) {
    const std::vector<unsigned char> reply = Info({item, isc_info_end});
    // The reply must start with the very item asked for and hold all of its data; otherwise the
    // named quantity is reported missing.
    if (reply.size() >= 3 && reply[0] == item) {
        const size_t length = reply[1] | (reply[2] << 8);
        if (3 + length <= reply.size()) return ReadLittleEndian(reply.data() + 3, length);
    }
    throw FbError(std::string("The server did not report the ") + what);
}

int64_t FbConnection::PageSize() { return InfoNumber(isc_info_page_size, "page size"); }

int64_t FbConnection::AllocatedPages() { return InfoNumber(isc_info_allocation, "number of pages"); }

// With a UTF8 or UNICODE_FSS lc_ctype the bytes pass unchanged. Otherwise they are converted
// between UTF-8 and WIN1250.
std::string FbConnection::ToWire(std::string_view utf8) const {
    return utf8Wire_ ? std::string(utf8) : Windows1250::FromUtf8(utf8);
}

std::string FbConnection::FromWire(std::string_view wire) const {
    return utf8Wire_ ? std::string(wire) : Windows1250::ToUtf8(wire);
}

}  // namespace marlo
