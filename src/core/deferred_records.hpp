// Holding back a thread's log records while it holds one of the library's locks. Apart from
// log.hpp, so that headers of lock-holding code need not pull in the formatting library.
#pragma once

#include <memory>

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

// Records held back from one thread, to be emitted later, possibly on another thread. Records
// still held when it is destroyed are emitted then: none is lost.
class HeldRecords {
public:
    HeldRecords() noexcept;
    HeldRecords(HeldRecords&& other) noexcept;
    HeldRecords& operator=(HeldRecords&& other) noexcept;
    ~HeldRecords();

    // Emits the records in the order they were held, as records of the calling thread (an open
    // DeferredRecords scope there keeps them), and holds none afterwards.
    void emit() noexcept;

private:
    friend class RecordCapture;
    struct Kept;
    std::unique_ptr<Kept> kept_;
};

// Holds back the records the calling thread emits while it is alive; take() hands over those held
// so far. Parallel work whose items log captures each item's records on its worker and emits them
// from the thread that started the work, in item order: a logger that serialises its callers (the
// Python bridge takes the interpreter lock for every record) would otherwise have the workers queue
// for it in the middle of their items. Records not taken leave when the capture closes, as those of
// a DeferredRecords scope do. A thread's records held before the capture opened are not taken.
class RecordCapture {
public:
    RecordCapture() noexcept;
    ~RecordCapture();
    RecordCapture(const RecordCapture&) = delete;
    RecordCapture& operator=(const RecordCapture&) = delete;

    [[nodiscard]] HeldRecords take() noexcept;

private:
    int saved_depth_;
    HeldRecords saved_;  // the thread's records held before the capture opened
};

}  // namespace velunor::log
