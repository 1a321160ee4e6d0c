/*
 * Syncs files to disk on one background thread. Callers put jobs in the Worker's queue; its thread
 * moves the whole queue out under m_mutex and runs that batch unlocked, so a slow disk does not
 * hold up enqueue. The queue, m_busy and m_stop are shared between threads and guarded by the
 * mutex.
 */
#include "profiles/filesync.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace velarc::filesync {

namespace {

std::atomic<SyncFunction> s_sync{nullptr};

#ifdef Q_OS_UNIX

bool syncFd(int fd)
{
    if (const SyncFunction sync = s_sync.load())
        return sync(fd);
    // EINTR only says that a signal interrupted the call, so it is tried again.
    int r;
    do
        r = ::fsync(fd);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    // "a.json" gives ".", "/a.json" gives "/" and "/p/a.json" gives "/p".
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

void runBatch(std::vector<Job> &batch)
{
    // A job fails through its own sync or its folder's; collecting both here means onFailure is
    // called once at most.
    std::vector<bool> failed(batch.size(), false);
    for (size_t i = 0; i < batch.size(); ++i) {
        failed[i] = !syncFd(batch[i].fd);
        ::close(batch[i].fd);
    }
    // The renames are entries of the folders: one sync per folder.
    std::vector<QByteArray> folders;
    for (const Job &job : batch) {
        const QByteArray folder = folderOf(job.path);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    for (const QByteArray &folder : folders) {
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that cannot be opened cannot be synced either, so it fails its files too.
        const bool ok = fd >= 0 && syncFd(fd);
        if (fd >= 0)
            ::close(fd);
        if (ok)
            continue;
        for (size_t i = 0; i < batch.size(); ++i) {
            if (folderOf(batch[i].path) == folder)
                failed[i] = true;
        }
    }
    for (Job &job : batch) {
        for (int fd : job.close)
            ::close(fd);
    }
    for (size_t i = 0; i < batch.size(); ++i) {
        if (failed[i] && batch[i].onFailure)
            batch[i].onFailure();
    }
}

#else

void runBatch(std::vector<Job> &) {}

#endif

class Worker
{
public:
    ~Worker()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join(); // after the last batch: exit does not cut a sync short
    }

    void enqueue(Job job)
    {
        {
            std::lock_guard lock(m_mutex);
            // Started by the first job, under the lock, so that two callers cannot both start a
            // thread.
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
            for (Job &queued : m_queue) {
                if (queued.path != job.path)
                    continue;
                // The earlier version is no longer the file's: drop it once
                // the new one is synced, and report only the new one.
                queued.close.push_back(queued.fd);
                queued.fd = job.fd;
                queued.close.insert(queued.close.end(), job.close.begin(), job.close.end());
                queued.onFailure = std::move(job.onFailure);
                return;
            }
            m_queue.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    void waitUntilIdle()
    {
        std::unique_lock lock(m_mutex);
        // Must not be called from an onFailure: that runs inside the batch, while m_busy is set,
        // and would wait for itself.
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    }

private:
    void run()
    {
        for (;;) {
            std::vector<Job> batch;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                // A stop with jobs still queued runs them first; the thread ends only on an empty
                // queue.
                if (m_queue.empty())
                    return; // stopping, nothing left
                batch.assign(std::make_move_iterator(m_queue.begin()), std::make_move_iterator(m_queue.end()));
                m_queue.clear();
                // Set under the same lock that empties the queue; otherwise waitUntilIdle could
                // see an empty queue while its jobs still run.
                m_busy = true;
            }
            runBatch(batch);
            {
                std::lock_guard lock(m_mutex);
                m_busy = false;
            }
            m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_queue;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

Worker &worker()
{
    // Created on first use and destroyed at program exit, where the destructor finishes the queue.
    static Worker w;
    return w;
}

} // namespace

void enqueue(Job job)
{
#ifdef Q_OS_UNIX
    worker().enqueue(std::move(job));
#else
    Q_UNUSED(job); // writeJsonFile syncs before the rename here
#endif
}

void waitUntilIdle()
{
    worker().waitUntilIdle();
}

void setSyncForTesting(SyncFunction sync)
{
    s_sync.store(sync);
}

} // namespace velarc::filesync
