/*
 * Converts epochs to day counts and moves batch inputs between flat number lists and 3-vectors,
 * reporting failures as values. The epoch functions pass a conversion error on before anything
 * depends on its result. Flat inputs are checked for whole triples first and for matching counts
 * second, so later code can index positions and velocities together.
 */
#include "bindings/frames/frames_support.hpp"

#include <fmt/format.h>

#include "eop/time_conversions.hpp"

namespace velunor::bindings::frames_support {

Result<double, eop::EopError> day_count_in(const time::ModifiedJulianDate& epoch, time::TimeSystem system) {
    auto converted = time::to_system(epoch, system);
    if (!converted) return Err{std::move(converted).error()};
    return time::day_count(*converted);
}

Result<frames::teme::ItrfEop, eop::EopError> teme_itrf_batch_eop(const time::ModifiedJulianDate& epoch) {
    auto mjd_utc = day_count_in(epoch, time::TimeSystem::UTC);
    // The table lookup is keyed by UTC, so nothing is looked up when that conversion fails.
    if (!mjd_utc) return Err{std::move(mjd_utc).error()};
    return frames::teme::itrf_eop_at(*mjd_utc);
}

Status<TextError> check_batch_lengths(std::size_t positions, std::size_t velocities) {
    if (velocities != positions) {
        return Err{TextError{
            fmt::format("velocities length ({}) must match positions length ({})", velocities, positions)}};
    }
    return Unit{};
}

Result<VectorList, TextError> parse_flat_vectors(std::span<const double> values, std::string_view name) {
    // Seven values leave a remainder of 1 and fail; an empty input passes and gives an empty list.
    if (values.size() % 3 != 0) {
        return Err{TextError{fmt::format("{} length ({}) must be a multiple of 3 (flattened [x, y, z] triples)", name,
                                         values.size())}};
    }
    VectorList vectors(values.size() / 3);
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        // Vector i starts at 3i, so vector 1 takes values 3, 4 and 5.
        vectors[i] = {values[3 * i], values[3 * i + 1], values[3 * i + 2]};
    }
    return vectors;
}

Result<FlatStates, TextError> extract_flat_states(std::span<const double> positions,
                                                  std::optional<std::span<const double>> velocities) {
    auto parsed_positions = parse_flat_vectors(positions, "positions");
    if (!parsed_positions) return Err{std::move(parsed_positions).error()};
    FlatStates states{std::move(*parsed_positions), std::nullopt};
    if (!velocities) return states;
    auto parsed_velocities = parse_flat_vectors(*velocities, "velocities");
    if (!parsed_velocities) return Err{std::move(parsed_velocities).error()};
    // Triples are compared, not raw lengths: 6 position and 9 velocity values are reported as 3
    // against 2.
    if (parsed_velocities->size() != states.positions.size()) {
        return Err{TextError{fmt::format("velocities triple count ({}) must match positions triple count ({})",
                                         parsed_velocities->size(), states.positions.size())}};
    }
    states.velocities = std::move(*parsed_velocities);
    return states;
}

Result<FlatPairs, TextError> extract_flat_pairs(std::span<const double> positions,
                                                std::span<const double> velocities) {
    auto states = extract_flat_states(positions, velocities);
    if (!states) return Err{std::move(states).error()};
    // Velocities were passed in, so a successful result holds them and the optional has a value to
    // dereference.
    return FlatPairs{std::move(states->positions), std::move(*states->velocities)};
}

FlatList flatten_vectors(std::span<const Vector3> vectors) {
    FlatList values(3 * vectors.size());
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        values[3 * i] = vectors[i][0];
        values[3 * i + 1] = vectors[i][1];
        values[3 * i + 2] = vectors[i][2];
    }
    return values;
}

}  // namespace velunor::bindings::frames_support
