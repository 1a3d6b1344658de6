#pragma once

#include <cstdint>

namespace marlo {

class FbConnection;

// Database counters taken before and after a script run: page buffers, indexed record reads, page
// writes, page fetches, sequential record reads, page reads and current server memory. The record
// reads are summed over all tables.
class TQ7IBScriptStats {
public:
    FbConnection* Database() const { return database_; }
    // A new database forgets start values taken on the old one.
    void SetDatabase(FbConnection* database);

    // Sets the totals to 0.
    void Clear();
    // Stores the current counters as start values (nothing without an attached database). Throws
    // FbError when they cannot be read.
    void Start();
    // Adds, for each counter, the current value minus its start value to its total. Does nothing
    // without start values or when the database is no longer attached (a script may drop or leave it).
    void Stop();

    int64_t Buffers() const { return totals_.buffers; }
    int64_t IndexedReads() const { return totals_.indexedReads; }
    int64_t Writes() const { return totals_.writes; }
    int64_t Fetches() const { return totals_.fetches; }
    int64_t SeqReads() const { return totals_.seqReads; }
    int64_t Reads() const { return totals_.reads; }
    int64_t CurrentMemory() const { return totals_.currentMemory; }

private:
    struct Counters {
        int64_t buffers = 0;
        int64_t indexedReads = 0;
        int64_t writes = 0;
        int64_t fetches = 0;
        int64_t seqReads = 0;
        int64_t reads = 0;
        int64_t currentMemory = 0;
    };
    Counters Read() const;

    Counters totals_;
    Counters start_;
    FbConnection* database_ = nullptr;
    bool started_ = false;
};

}  // namespace marlo
