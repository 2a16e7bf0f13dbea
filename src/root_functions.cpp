// The root module's own functions: the worker pool's size and the native log level.
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "bindings/glue/bind.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "bindings/glue/module_items.hpp"
#include "bindings/submodules.hpp"

namespace velunor {

namespace {

// A refused set_thread_count: the pool's error and the count that was asked for.
struct ThreadCountRefused {
    // Decides the Python exception type and, for failures other than the limit, the whole message.
    core::PoolError error;
    // Kept because the pool's error does not name the count, which the message for the limit
    // quotes.
    std::uint64_t count;
};

}  // namespace

namespace bindings {
// A count above the limit is a bad value; the other pool failures are runtime errors of the process.
template <>
struct ErrorConversion<ThreadCountRefused> {
    static void raise_error(const ThreadCountRefused& refused) {
        // The message spells out how the limit comes about. By the documented rule of 64 threads
        // per logical processor, 16 hardware threads give 1024, so a count of 2000 is refused
        // here.
        if (refused.error == core::PoolError::CountAboveLimit) {
            raise(PyExc_ValueError,
                  fmt::format("thread count {} exceeds the limit {} ({} x {} hardware threads, at most {})",
                              refused.count, core::thread_count_limit(), core::kThreadsPerProcessorLimit,
                              core::hardware_threads(), core::kThreadCountCeiling));
        } else {
            raise(PyExc_RuntimeError, core::display(refused.error));
        }
    }
};
}  // namespace bindings

namespace {

struct UnknownLogLevel {
    // The name after lowering, so a call with "Verbose" is answered with 'verbose'.
    std::string lowered;
};

std::string display(const UnknownLogLevel& error) {
    return "unknown log level '" + error.lowered + "'; expected one of off/error/warn/info/debug/trace";
}

Status<ThreadCountRefused> set_thread_count(std::uint64_t count) {
    // The count goes to the pool unchanged, 0 included; range check and default size are the
    // pool's part. A refusal is paired with the count and becomes a Python exception in the
    // conversion above.
    Status<core::PoolError> created = core::init_thread_pool(count);
    if (!created) return Err{ThreadCountRefused{created.error(), count}};
    return Unit{};
}

std::uint64_t get_thread_count() { return core::thread_count(); }

// Takes the name by value because it is lowered in place and, on failure, moved into the error.
Status<UnknownLogLevel> set_native_log_level(std::string level) {
    // Only ASCII capitals are lowered; every other byte, and any blank, stays as given.
    for (char& c : level) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    // Parsing comes before the level is touched, so a refused name leaves the current level in
    // force.
    const std::optional<log::MaxLevel> parsed = log::parse_max_level(level);
    if (!parsed) return Err{UnknownLogLevel{std::move(level)}};
    log::set_max_level(*parsed);
    return Unit{};
}

std::string get_native_log_level() {
    std::string name = log::max_level_name(log::max_level());
    // Shifts every character without a test, which is right only while the level names consist of
    // ASCII capitals: 'I' (73) becomes 'i' (105). A digit or a blank in a name would be garbled.
    for (char& c : name) c = static_cast<char>(c - 'A' + 'a');
    return name;
}

constexpr const char* kSetThreadCountDoc =
    R"doc(Sets the number of worker threads of the global pool on which the library's parallel loops run. Call it before any parallel work and before get_thread_count(): the pool can be set up only once per process.

Args:
    count (int): the desired number of worker threads, at least 1 and at most 64 per logical
        processor (at most 4096); 0 gives the default size.

Raises:
    ValueError: if the count is above that limit.
    RuntimeError: if the pool already exists, or the operating system cannot start the threads.)doc";

constexpr const char* kGetThreadCountDoc =
    R"doc(Returns the number of worker threads of the global pool. Builds the pool with its default size (one thread per logical processor) if it does not exist yet, after which set_thread_count() always fails.

Returns:
    int: the pool size, at least 1.)doc";

constexpr const char* kSetNativeLogLevelDoc =
    R"doc(Sets the maximum level of native log records forwarded to Python's logging. INFO is the default at import; raise it to DEBUG or TRACE for diagnostics, lower it to WARN, ERROR or OFF to quiet the bridge. The level is process-wide and lasts until changed.

Args:
    level (str): one of off, error, warn, info, debug, trace (any case).

Raises:
    ValueError: for any other name.)doc";

constexpr const char* kGetNativeLogLevelDoc =
    R"doc(Returns the current maximum native log level as one of the six lower-case names; passing it to set_native_log_level() leaves the level as it was.)doc";

using bindings::module_function;
// An entry ties the C++ function to the signature text, which carries the name and parameter seen
// from Python, and to its help text. A renamed parameter has to be changed in both texts.
constexpr bindings::ModuleItem kRootItems[] = {
    module_function<&set_thread_count, "set_thread_count(count)">(kSetThreadCountDoc),
    module_function<&get_thread_count, "get_thread_count()">(kGetThreadCountDoc),
    module_function<&set_native_log_level, "set_native_log_level(level)">(kSetNativeLogLevelDoc),
    module_function<&get_native_log_level, "get_native_log_level()">(kGetNativeLogLevelDoc),
};

}  // namespace

// The span refers to a constant array of static lifetime, so callers may keep it.
std::span<const bindings::ModuleItem> bindings::root_module_items() { return kRootItems; }

}  // namespace velunor
