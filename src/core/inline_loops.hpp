// Work that is already spread over the pool one item per task runs the loops of each item on the
// task's own thread.
#pragma once

namespace velunor::core {

// While alive, every parallel loop the calling thread starts runs all its indices on that thread,
// in index order, instead of being split over the pool. An outer loop whose items each call code
// with fine-grained loops of its own (an estimator over a few dozen observations) keeps the pool
// busy already; splitting those inner loops as well only adds hand-offs between threads per
// iteration. Results are those of the split loop, since loop bodies write to their own slots.
class InlineLoopsScope {
public:
    InlineLoopsScope() noexcept;
    ~InlineLoopsScope();
    InlineLoopsScope(const InlineLoopsScope&) = delete;
    InlineLoopsScope& operator=(const InlineLoopsScope&) = delete;

private:
    bool previous_;
};

// Whether loops started on the calling thread run inline (an InlineLoopsScope is alive on it).
bool loops_inline() noexcept;

}  // namespace velunor::core
