/*
 * Measures how much a script run moves the database's counters. Start takes a snapshot through
 * Read, Stop adds the change since that snapshot to running totals, and Clear zeroes those totals.
 * Stop counts only after a successful Start, and each Start at most once; SetDatabase drops a
 * pending Start.
 */
#include "convert/script_stats.h"

#include "server/fb_connection.h"

namespace marlo {

void TQ7IBScriptStats::SetDatabase(FbConnection* database) {
    database_ = database;
    started_ = false;
}

void TQ7IBScriptStats::Clear() { totals_ = Counters{}; }

TQ7IBScriptStats::Counters TQ7IBScriptStats::Read() const {
    const FbDatabaseCounters now = database_->ReadCounters();
    Counters c;
    c.buffers = now.pageBuffers;
    c.indexedReads = now.IndexedReadsTotal();
    c.writes = now.writes;
    c.fetches = now.fetches;
    c.seqReads = now.SequentialReadsTotal();
    c.reads = now.reads;
    c.currentMemory = now.currentMemory;
    return c;
}

void TQ7IBScriptStats::Start() {
    // Cleared first, so a detached database or a throwing Read leaves no stale start values for
    // Stop to use.
    started_ = false;
    if (database_ == nullptr || !database_->Connected()) return;
    start_ = Read();
    started_ = true;
}

void TQ7IBScriptStats::Stop() {
    if (!started_ || database_ == nullptr || !database_->Connected()) return;
    const Counters now = Read();
    totals_.buffers += now.buffers - start_.buffers;
    totals_.indexedReads += now.indexedReads - start_.indexedReads;
    totals_.writes += now.writes - start_.writes;
    totals_.fetches += now.fetches - start_.fetches;
    totals_.seqReads += now.seqReads - start_.seqReads;
    totals_.reads += now.reads - start_.reads;
    // This difference can be negative: memory at 1000 on Start and 800 on Stop adds -200.
    totals_.currentMemory += now.currentMemory - start_.currentMemory;
    // A second Stop without a new Start adds nothing.
    started_ = false;
}

}  // namespace marlo
