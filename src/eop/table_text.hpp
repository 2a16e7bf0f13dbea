// Feeding a whole text to a table builder line by line: the in-memory parse that the download
// validation runs, by the same rules as the file loaders.
#pragma once

#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "core/text_parse.hpp"
#include "time/eop_error.hpp"

namespace velunor::eop {
namespace table_text_detail {

// The table a builder's finish() gives: its own result type, or the table when it cannot fail.
template <class Finished>
struct TableOf {
    using type = Finished;
};
template <class T>
struct TableOf<Result<T, EopError>> {
    using type = T;
};

}  // namespace table_text_detail

// `builder.add_line(line)` returns Status<EopError>; the first refused line ends the parse with its
// error, else `std::move(builder).finish()` gives the table (or, for a builder whose finish() checks
// the whole table, the table or its error).
template <class Builder>
auto parse_text_with(std::string_view text, Builder builder)
    -> Result<typename table_text_detail::TableOf<decltype(std::move(builder).finish())>::type, EopError> {
    Status<EopError> status = Unit{};
    core::for_each_line(text, [&](std::string_view line) {
        status = builder.add_line(line);
        return status.ok();
    });
    if (!status) return Err{std::move(status).error()};
    return std::move(builder).finish();
}

}  // namespace velunor::eop
