// The root module's own functions: the worker pool's size and the native log level.
#include <optional>
#include <string>

#include "bindings/glue/bind.hpp"
#include "bindings/glue/module_ops.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "module_builder.hpp"

namespace velunor {

namespace bindings {
// Pool failures are runtime errors of the process, not bad values.
template <>
struct ErrorConversion<core::PoolError> {
    static void raise_error(core::PoolError error) { raise(PyExc_RuntimeError, core::display(error)); }
};
}  // namespace bindings

namespace {

struct UnknownLogLevel {
    std::string lowered;
};

std::string display(const UnknownLogLevel& error) {
    return "unknown log level '" + error.lowered + "'; expected one of off/error/warn/info/debug/trace";
}

Status<core::PoolError> set_thread_count(std::uint64_t count) { return core::init_thread_pool(count); }

std::uint64_t get_thread_count() { return core::thread_count(); }

Status<UnknownLogLevel> set_native_log_level(std::string level) {
    // Only ASCII capitals are lowered; every other byte, and any blank, stays as given.
    for (char& c : level) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const std::optional<log::MaxLevel> parsed = log::parse_max_level(level);
    if (!parsed) return Err{UnknownLogLevel{std::move(level)}};
    log::set_max_level(*parsed);
    return Unit{};
}

std::string get_native_log_level() {
    std::string name = log::max_level_name(log::max_level());
    for (char& c : name) c = static_cast<char>(c - 'A' + 'a');
    return name;
}

}  // namespace

bool add_root_functions(PyObject* root) {
    using bindings::function_def;
    return bindings::add_method_def(
               root, function_def<&set_thread_count, "set_thread_count(count)">(
                         "Sets the number of worker threads of the global pool on which the library's parallel "
                         "loops run. Call it before any parallel work and before get_thread_count(): the pool "
                         "can be set up only once per process.\n\n"
                         "Args:\n    count (int): the desired number of worker threads, at least 1.\n\n"
                         "Raises:\n    RuntimeError: if the pool already exists.")) &&
           bindings::add_method_def(
               root, function_def<&get_thread_count, "get_thread_count()">(
                         "Returns the number of worker threads of the global pool. Builds the pool with its "
                         "default size (one thread per logical processor) if it does not exist yet, after which "
                         "set_thread_count() always fails.\n\nReturns:\n    int: the pool size, at least 1.")) &&
           bindings::add_method_def(
               root, function_def<&set_native_log_level, "set_native_log_level(level)">(
                         "Sets the maximum level of native log records forwarded to Python's logging. INFO is "
                         "the default at import; raise it to DEBUG or TRACE for diagnostics, lower it to WARN, "
                         "ERROR or OFF to quiet the bridge. The level is process-wide and lasts until changed.\n\n"
                         "Args:\n    level (str): one of off, error, warn, info, debug, trace (any case).\n\n"
                         "Raises:\n    ValueError: for any other name.")) &&
           bindings::add_method_def(
               root, function_def<&get_native_log_level, "get_native_log_level()">(
                         "Returns the current maximum native log level as one of the six lower-case names; "
                         "passing it to set_native_log_level() leaves the level as it was."));
}

}  // namespace velunor
