#include "desktop/main_thread.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

#include <glib.h>

namespace zolk::desktop {

namespace {

struct Job {
    std::function<void()> work;
    std::mutex lock;
    std::condition_variable finished_signal;
    bool finished = false;  // guarded by lock
};

gboolean run_job(gpointer data)
{
    auto& job = *static_cast<std::shared_ptr<Job>*>(data);
    job->work();
    {
        std::lock_guard lock(job->lock);
        job->finished = true;
    }
    job->finished_signal.notify_all();
    return G_SOURCE_REMOVE;
}

void release_job(gpointer data) { delete static_cast<std::shared_ptr<Job>*>(data); }

std::shared_ptr<Job> queue_job(std::function<void()> work)
{
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_job, new std::shared_ptr<Job>(job), release_job);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    return job;
}

}  // namespace

void post_to_main_thread(std::function<void()> work) { (void)queue_job(std::move(work)); }

bool run_on_main_thread(std::function<void()> work, std::chrono::milliseconds timeout)
{
    if (g_main_context_is_owner(g_main_context_default())) {
        work();
        return true;
    }
    auto job = queue_job(std::move(work));
    std::unique_lock lock(job->lock);
    return job->finished_signal.wait_for(lock, timeout, [&] { return job->finished; });
}

}  // namespace zolk::desktop
