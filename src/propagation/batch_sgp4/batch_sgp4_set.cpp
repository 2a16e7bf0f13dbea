/*
 * Sorts members by their record's method into a near-Earth and a deep-space list, each paired with
 * the input positions of its entries. Identifiers and epochs stay in input order, so a stored
 * position finds both for any record. Only pointers to the records are kept.
 */
#include "propagation/batch_sgp4/batch_sgp4_set.hpp"

#include <algorithm>
#include <cassert>

#include "core/log.hpp"

namespace velunor::propagation {

BatchSGP4 BatchSGP4::create(std::span<const BatchSGP4Member> members) {
    const std::size_t n = members.size();
    VELUNOR_LOG(log::Level::Info, kSGP4BatchLogTarget, "Building BatchSGP4 from {} GP satellites", n);
    BatchSGP4 batch;
    batch.ids.reserve(n);
    batch.epochs.reserve(n);
    // Ties a record to its input position, so the reordering of the deep-space list below cannot
    // separate them.
    struct Entry {
        const Satrec* record;
        std::uint64_t position;
    };
    std::vector<Entry> near, deep;
    // For example, members with methods n, d (irez 1) and d (irez 0) end with near-Earth positions
    // {0}, deep-space positions {2, 1} and a non-resonant count of 1.
    for (std::size_t i = 0; i < n; ++i) {
        const BatchSGP4Member& member = members[i];
        batch.ids.push_back(member.id);
        const time::ModifiedJulianDate* epoch = member.propagator->epoch_utc();
        const Satrec* record = member.propagator->satrec();
        assert(epoch != nullptr && record != nullptr);
        batch.epochs.push_back(*epoch);
        (record->method == 'd' ? deep : near).push_back({record, i});
    }
    // Deep-space members without resonance first, each group in input order.
    std::stable_partition(deep.begin(), deep.end(), [](const Entry& e) { return e.record->irez == 0; });
    // Doubles as the index of the first resonant entry, which holds only because the partition has
    // run.
    batch.nonresonant_count = static_cast<std::uint64_t>(
        std::count_if(deep.begin(), deep.end(), [](const Entry& e) { return e.record->irez == 0; }));
    VELUNOR_LOG(log::Level::Info, kSGP4BatchLogTarget,
                "BatchSGP4 partitioned: {} near-earth, {} deep-space ({} non-resonant)", near.size(), deep.size(),
                batch.nonresonant_count);

    const auto split = [](const std::vector<Entry>& entries, std::vector<const Satrec*>& records,
                          std::vector<std::uint64_t>& indices) {
        records.reserve(entries.size());
        indices.reserve(entries.size());
        // One pass fills both lists, so entry k of each belongs to the same member.
        for (const Entry& e : entries) {
            records.push_back(e.record);
            indices.push_back(e.position);
        }
    };
    split(near, batch.near_earth, batch.near_earth_indices);
    split(deep, batch.deep_space, batch.deep_space_indices);
    return batch;
}

}  // namespace velunor::propagation
