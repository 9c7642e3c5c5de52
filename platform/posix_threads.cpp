// The POSIX platform's threads and memory: the cores there are, the
// allocator settled for many threads, and threads on stacks of the tool's
// own.
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <new>
#include <thread>

#include "platform/platform.h"

unsigned availableCores() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return unsigned(count);
    }
#endif
    unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

// ThreadSanitizer models one descriptor table per process: with a table of
// each thread's own, the same descriptor numbers in two threads would look
// like races. Its builds keep the shared table.
#if defined(__SANITIZE_THREAD__)
#define MIPSTAMP_SHARED_DESCRIPTORS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MIPSTAMP_SHARED_DESCRIPTORS 1
#endif
#endif

void settleAllocator() {
#if defined(__GLIBC__)
    // Fixed, for the threshold moves up as mapped blocks are freed, after
    // which blocks that once came and went whole stay in the heap.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_ARENA_MAX, 1);
#endif
}

void prepareWorkerThread() {
#if defined(__linux__) && !defined(MIPSTAMP_SHARED_DESCRIPTORS)
    unshare(CLONE_FILES);  // a hint only: without it the shared table serves
#endif
}

namespace {

// What a new thread runs.
struct ThreadStart {
    void (*run)(void*);
    void* argument;
};

void* startHere(void* start) {
    ThreadStart what = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    what.run(what.argument);
    return nullptr;
}

}  // namespace

// A thread that startThread started, with the stack it runs on. The stack
// is the tool's own, unmapped when the thread is joined: the C library
// would keep a stack of its own after the thread, so that threads let go
// to make room under a memory limit would not give their room back.
struct PosixThread {
    pthread_t id;
    void* stack;  // the mapping, a guard page at its low end
    size_t size;
};

bool startThread(void (*run)(void*), void* argument, size_t stackSize, ThreadHandle* thread) {
    static_assert(sizeof(PosixThread*) <= sizeof(ThreadHandle), "a pointer fits a handle");
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t least = size_t(PTHREAD_STACK_MIN);
    const size_t usable = ((stackSize < least ? least : stackSize) + page - 1) / page * page;
    std::unique_ptr<PosixThread> started(new (std::nothrow) PosixThread{{}, MAP_FAILED, usable + page});
    std::unique_ptr<ThreadStart> start(new (std::nothrow) ThreadStart{run, argument});
    if (!started || !start) return false;
    started->stack = mmap(nullptr, started->size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (started->stack == MAP_FAILED) return false;
    pthread_attr_t attributes;
    bool made = mprotect(started->stack, page, PROT_NONE) == 0 && pthread_attr_init(&attributes) == 0;
    if (made) {
        made = pthread_attr_setstack(&attributes, static_cast<char*>(started->stack) + page, usable) == 0 &&
               pthread_create(&started->id, &attributes, startHere, start.get()) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!made) {
        munmap(started->stack, started->size);
        return false;
    }
    start.release();  // the thread's now
    *thread = reinterpret_cast<ThreadHandle>(started.release());
    return true;
}

void joinThread(ThreadHandle thread) {
    PosixThread* started = reinterpret_cast<PosixThread*>(thread);
    pthread_join(started->id, nullptr);
    munmap(started->stack, started->size);
    delete started;
}
