// Holding back a thread's log records while it holds one of the library's locks. Apart from
// log.hpp, so that headers of lock-holding code need not pull in the formatting library.
#pragma once

namespace velunor::log {

// Keeps the calling thread's records while a scope is open and forwards them, in order, when the
// outermost scope closes. Code that may log while it holds one of the library's locks opens a
// scope before it takes the lock, so its records leave once the lock is released: forwarding a
// record may wait for the host's lock (the Python bridge takes the interpreter lock), whose holder
// may be about to wait for the library lock.
class DeferredRecords {
public:
    DeferredRecords() noexcept;
    ~DeferredRecords();
    DeferredRecords(const DeferredRecords&) = delete;
    DeferredRecords& operator=(const DeferredRecords&) = delete;
};

}  // namespace velunor::log
