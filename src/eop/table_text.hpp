// Feeding a whole text to a table builder line by line: the in-memory parse that the download
// validation runs, by the same rules as the file loaders.
#pragma once

#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "core/text_parse.hpp"
#include "eop/eop_error.hpp"

namespace velunor::eop {

// `builder.add_line(line)` returns Status<EopError>; the first refused line ends the parse with its
// error, else `std::move(builder).finish()` gives the table.
template <class Builder>
auto parse_text_with(std::string_view text, Builder builder)
    -> Result<decltype(std::move(builder).finish()), EopError> {
    Status<EopError> status = Unit{};
    core::for_each_line(text, [&](std::string_view line) {
        status = builder.add_line(line);
        return status.ok();
    });
    if (!status) return Err{std::move(status).error()};
    return std::move(builder).finish();
}

}  // namespace velunor::eop
