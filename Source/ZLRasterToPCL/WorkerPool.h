// The pipeline's worker threads, made once for a job and used by each of
// its pages: tasks run in the order given, each on one of the workers,
// which is told its number (1 to size(); the calling thread counts as 0).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
public:
    using Task = std::function<void(size_t worker)>;

    explicit WorkerPool(int workers);
    ~WorkerPool();  // the tasks left run first
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    size_t size() const { return threads_.size(); }
    // Any thread.
    void submit(Task task);

private:
    void run(size_t worker);

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Task> tasks_;           // mutex_
    bool quit_ = false;                // mutex_
    std::vector<std::thread> threads_;  // made and joined by the owner
};
