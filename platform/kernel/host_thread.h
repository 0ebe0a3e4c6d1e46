#pragma once
// Host threads with a stack of a chosen size. The machine's threads that run system code (system
// threads, the DPC thread, the network thread, the I/O and Plug and Play managers' workers) get a
// small stack, as a kernel thread has: a driver path that recurses once per request or per byte
// then fails in the tests, as it would in a kernel, instead of passing on a host thread's 8 MB.

#include <cstddef>
#include <functional>
#include <pthread.h>

namespace vsp {

// The stack of a thread that runs system code. A kernel stack is 12 to 24 KB; the model's frames
// are larger, so it is 64 KB. AddressSanitizer puts red zones around the locals of every frame,
// and the tests build it without optimisation: there the deepest path of the whole test suite
// measured 32 KB (the network thread delivering a TCP indication through a framework socket),
// so such a build gets 128 KB, and so does a ThreadSanitizer build, whose frames grow too. A
// recursion once per queued request (1.3 KB a level and more with AddressSanitizer) runs out of
// either after about a hundred requests.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VSP_HOST_THREAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VSP_HOST_THREAD_SANITIZED 1
#endif
#endif
#if defined(VSP_HOST_THREAD_SANITIZED)
inline constexpr std::size_t kSystemStackBytes = 128 * 1024;
#else
inline constexpr std::size_t kSystemStackBytes = 64 * 1024;
#endif

class HostThread {
public:
    HostThread() = default;
    // Runs `body` on a new thread with a stack of `stackBytes`. Throws std::system_error when
    // the thread cannot be made.
    HostThread(std::size_t stackBytes, std::function<void()> body);
    // A thread still joinable here ends the process, as with std::thread.
    ~HostThread();
    HostThread(HostThread&& other) noexcept;
    HostThread& operator=(HostThread&& other) noexcept;
    HostThread(const HostThread&) = delete;
    HostThread& operator=(const HostThread&) = delete;

    bool Joinable() const { return m_joinable; }
    void Join();
    void Detach();
    // Whether the calling thread is this one. Reads only the thread's identity, which is set
    // once when the thread starts, so any thread may ask while another joins.
    bool IsCurrent() const;

private:
    pthread_t m_handle{}; // kept after Join and Detach
    bool m_joinable = false;
};

} // namespace vsp
