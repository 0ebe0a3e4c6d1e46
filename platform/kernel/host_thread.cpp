// Host threads with a stack of a chosen size, over POSIX threads (std::thread cannot set one).

#include "platform/kernel/host_thread.h"

#include <exception>
#include <memory>
#include <system_error>
#include <utility>

namespace vsp {

namespace {

// An exception that leaves the body ends the process, as it would on a std::thread.
void* RunBody(void* argument) noexcept {
    // Takes back ownership of the heap copy the constructor handed to pthread_create, and frees it
    // when the body returns.
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return nullptr;
}

} // namespace

// Until pthread_create succeeds, `owned` frees the body on every failure path. The attributes are
// destroyed whether or not the thread started. Joinable is set only when no step failed.
HostThread::HostThread(std::size_t stackBytes, std::function<void()> body) {
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        // POSIX rejects sizes below PTHREAD_STACK_MIN, and this throws below.
        error = pthread_attr_setstacksize(&attributes, stackBytes);
        auto owned = std::make_unique<std::function<void()>>(std::move(body));
        if (error == 0)
            error = pthread_create(&m_handle, &attributes, &RunBody, owned.get());
        if (error == 0)
            owned.release(); // the thread's now
        pthread_attr_destroy(&attributes);
    }
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "a host thread cannot start");
    m_joinable = true;
}

// Join or Detach must be called before destruction.
HostThread::~HostThread() {
    if (m_joinable)
        std::terminate();
}

// The source is left not joinable, so its destructor does not end the process. Its handle stays as
// it was.
HostThread::HostThread(HostThread&& other) noexcept
    : m_handle(other.m_handle), m_joinable(std::exchange(other.m_joinable, false)) {}

// Assigning over a thread that is still joinable ends the process, as with std::thread.
HostThread& HostThread::operator=(HostThread&& other) noexcept {
    if (m_joinable)
        std::terminate();
    m_handle = other.m_handle;
    m_joinable = std::exchange(other.m_joinable, false);
    return *this;
}

void HostThread::Join() {
    if (!m_joinable)
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "a host thread that is not joinable");
    // If pthread_join fails, the thread stays joinable.
    int error = pthread_join(m_handle, nullptr);
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "a host thread cannot be joined");
    m_joinable = false;
}

// Detaching a thread that is not joinable does nothing. The result of pthread_detach is not
// checked.
void HostThread::Detach() {
    if (!m_joinable)
        return;
    pthread_detach(m_handle);
    m_joinable = false;
}

bool HostThread::IsCurrent() const {
    return pthread_equal(m_handle, pthread_self()) != 0;
}

} // namespace vsp
