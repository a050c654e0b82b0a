// The job's worker threads (WorkerPool.h).

#include "WorkerPool.h"

WorkerPool::WorkerPool(int workers)
{
    for (int i = 0; i < workers; ++i)
        threads_.emplace_back([this, i] { run(static_cast<size_t>(i) + 1); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, or a worker that has just tested the condition could miss the
        // wake-up and sleep on.
        quit_ = true;
    }
    ready_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

void WorkerPool::submit(Task task)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
}

void WorkerPool::run(size_t worker)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
        // An empty queue here means quit_ is set, so the tasks left are run before the worker
        // ends.
        if (tasks_.empty())
            return;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        // Unlocked while the task runs, so that other workers can take tasks and the task itself
        // may submit more.
        lock.unlock();
        task(worker);
        lock.lock();
    }
}
