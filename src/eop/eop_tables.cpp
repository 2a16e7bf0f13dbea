#include "eop/eop_tables.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "core/float_text.hpp"
#include "core/log.hpp"
#include "data/data_directory.hpp"

namespace velunor::eop {
namespace {

constexpr std::size_t kFinalsBufferBytes = std::size_t{1} << 20;
constexpr std::size_t kLeapSecondBufferBytes = 8 * 1024;

using tables_detail::read_table_lines;

constexpr std::string_view kLogTarget = "velunor::eop";

std::atomic<std::uint64_t> g_forget_count{0};

std::size_t finals_reserve(std::optional<std::size_t> file_bytes) {
    return file_bytes ? std::max<std::size_t>(1024, *file_bytes / 185) : 4096;
}

// Feeds the lines of a finals file to its builder. A break in the day sequence is reported with the
// file and the line; the parse errors of a line quote the line already.
template <class Builder>
Status<EopError> read_finals_lines(const std::filesystem::path& path, std::string_view file_name,
                                   std::optional<Builder>& builder) {
    std::size_t line_number = 0;
    const auto reserve = [&](std::optional<std::size_t> bytes) {
        builder.emplace(finals_reserve(bytes), file_name, path.string());
    };
    const auto add = [&](std::string_view line) -> Status<EopError> {
        ++line_number;
        auto status = builder->add_line(line);
        if (status) return status;
        if (const auto* gap = status.error().template get_if<FinalsIndexOutOfBounds>()) {
            return Err{tables_detail::content_error(
                file_name, path, line_number,
                fmt::format("day {} does not follow day {}: the rows must run day by day, without a day missing "
                            "or repeated",
                            core::float_display(gap->mjd), gap->last_mjd))};
        }
        return status;
    };
    return read_table_lines(path, file_name, kFinalsBufferBytes, reserve, add);
}

template <class Table, class Read>
Result<const Table*, EopError> load_from_data_file_path(std::string_view file_name, Read&& read) {
    return tables_detail::load_once<Table>(file_name, [&] { return data_file_path(file_name); }, read);
}

}  // namespace

namespace tables_detail {

void record_load_instant(std::string_view file_name) {
    data::record_table_loaded(file_name, std::chrono::system_clock::now());
}

void record_reload_instant(std::string_view file_name) {
    data::record_table_reloaded(file_name, std::chrono::system_clock::now());
}

std::uint64_t forget_count() noexcept { return g_forget_count.load(std::memory_order_acquire); }

void log_failed_load(std::string_view file_name, const EopError& error) {
    VELUNOR_LOG(log::Level::Warn, kLogTarget,
                "{} could not be loaded: {} (not read again until the file changes or data files are loaded again)",
                file_name, error.display());
}

EopError content_error(std::string_view file_name, const std::filesystem::path& path, std::size_t line_number,
                       std::string_view what) {
    return DataFileUnavailable{std::string(file_name), path.string(), fmt::format("line {}: {}", line_number, what),
                               true};
}

}  // namespace tables_detail

void forget_failed_loads() noexcept { g_forget_count.fetch_add(1, std::memory_order_acq_rel); }

std::filesystem::path data_file_path(std::string_view file_name) {
    std::filesystem::path directory;
    if (const char* value = std::getenv("VELUNOR_ASSET_DIRECTORY")) {
        directory = value;
    } else if (const char* value = std::getenv("VELUNOR_DATA_DIR")) {
        directory = value;
    } else {
        directory = data::resolve_data_dir();
    }
    return directory / std::filesystem::path(file_name);
}

Result<Finals1980, EopError> read_finals_1980_file(const std::filesystem::path& path, std::string_view file_name) {
    std::optional<finals_1980::TableBuilder> builder;
    if (auto status = read_finals_lines(path, file_name, builder); !status) return Err{std::move(status).error()};
    return std::move(*builder).finish();
}

Result<Finals2000, EopError> read_finals_2000_file(const std::filesystem::path& path, std::string_view file_name) {
    std::optional<finals_2000::TableBuilder> builder;
    if (auto status = read_finals_lines(path, file_name, builder); !status) return Err{std::move(status).error()};
    return std::move(*builder).finish();
}

Result<LeapSecondTable, EopError> read_leap_second_file(const std::filesystem::path& path,
                                                        std::string_view file_name) {
    leap_seconds::TableBuilder builder(file_name, path.string());
    const auto reserve = [](std::optional<std::size_t>) {};  // the table grows as rows arrive
    const auto add = [&](std::string_view line) { return builder.add_line(line); };
    if (auto status = read_table_lines(path, file_name, kLeapSecondBufferBytes, reserve, add); !status) {
        return Err{std::move(status).error()};
    }
    return std::move(builder).finish();
}

Result<const Finals1980*, EopError> finals_1980_table() {
    return load_from_data_file_path<Finals1980>(kFinals1980FileName, read_finals_1980_file);
}

Result<const Finals2000*, EopError> finals_2000_table() {
    return load_from_data_file_path<Finals2000>(kFinals2000FileName, read_finals_2000_file);
}

Result<const LeapSecondTable*, EopError> leap_second_table() {
    return load_from_data_file_path<LeapSecondTable>(kLeapSecondsFileName, read_leap_second_file);
}

const LeapSecondTable* loaded_leap_second_table() noexcept {
    return tables_detail::process_cell<LeapSecondTable>().peek();
}

}  // namespace velunor::eop
