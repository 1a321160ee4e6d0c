#pragma once

#include <QByteArray>

#include <functional>
#include <vector>

namespace velarc {

// Makes files that have just been put in place durable, on a thread of its
// own. An fsync takes from a few to over a hundred milliseconds on a busy
// disk, far too long for the GUI thread, which also runs the 7 ms transmit
// tick; everything a save can fail at before that stays with the caller.
//
// Syncs run one batch at a time, in the order they were queued: every file
// of the batch, then each of their folders once (for the renames). A file
// queued again before its sync began is synced once, as it is now.
namespace filesync {

// Called on the sync thread when the file or its folder could not be synced.
using Failure = std::function<void()>;

struct Job
{
    QByteArray path;        // the file's name, as put in place
    int fd = -1;            // open on the file; closed once synced
    std::vector<int> close; // closed after the sync: the replaced file, so
                            // that freeing its blocks costs the caller nothing
    Failure onFailure;
};

// Takes over the job's descriptors.
void enqueue(Job job);

// Blocks until every job queued before the call has finished, failures
// reported. Saves made at exit are on disk once it returns.
void waitUntilIdle();

// Test seam: the sync of one descriptor (fsync); nullptr restores it.
using SyncFunction = bool (*)(int fd);
void setSyncForTesting(SyncFunction sync);

} // namespace filesync

} // namespace velarc
