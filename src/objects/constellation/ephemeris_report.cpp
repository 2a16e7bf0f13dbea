// The catalog-wide ephemeris and plot-data reports: every member's arc over a window (served from
// a covering TEME cache or generated), failed members skipped and logged.
#include <algorithm>
#include <cmath>

#include "core/interrupt.hpp"
#include "core/log.hpp"
#include "core/thread_pool.hpp"
#include "eop/calendar.hpp"
#include "eop/epoch_numbers.hpp"
#include "objects/constellation/constellation.hpp"
#include "objects/satellite/plot_data.hpp"

namespace velunor::bodies::constellation {
namespace {

using elements::Ephemeris;
using log::Level;
using time::ModifiedJulianDate;
using time::TimeSpan;
constexpr const char* kReportTarget = kConstellationLogTarget;

// days × 86400 (saturating) + nanoseconds / 1e9.
double step_seconds(const TimeSpan& step) {
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 86400;
    const std::int64_t days = std::clamp<std::int64_t>(step.days, -kLimit, kLimit);
    return static_cast<double>(days * 86400) + static_cast<double>(step.nanoseconds) / 1e9;
}

// The arc of a report record, shared or owned; null for a failure.
const Ephemeris* report_arc_of(const ReportEphemeris& record) {
    if (const auto* shared = std::get_if<std::shared_ptr<const Ephemeris>>(&record.outcome)) return shared->get();
    return std::get_if<Ephemeris>(&record.outcome);
}

}  // namespace

std::vector<std::pair<std::string, Ephemeris>> ephemeris_report(const Constellation& constellation,
                                                                const ModifiedJulianDate& start,
                                                                const ModifiedJulianDate& end, const TimeSpan& step) {
    const std::size_t total = constellation.satellites.size();
    VELUNOR_LOG(Level::Info, kReportTarget, "Computing ephemeris for {} satellites from {} to {} at {:.1f}s step",
                total, time::to_iso(start), time::to_iso(end), step_seconds(step));
    auto records = constellation.report_ephemerides(start, end, step);
    std::vector<std::pair<std::string, Ephemeris>> out;
    out.reserve(records.size());
    std::size_t skipped = 0;
    for (ReportEphemeris& record : records) {
        if (auto* text = std::get_if<std::string>(&record.outcome)) {
            ++skipped;
            VELUNOR_LOG(Level::Debug, kReportTarget, "Skipped satellite {} in ephemeris generation: {}",
                        record.satellite_id, *text);
        } else if (auto* owned = std::get_if<Ephemeris>(&record.outcome)) {
            out.emplace_back(std::move(record.satellite_id), std::move(*owned));
        } else {
            out.emplace_back(std::move(record.satellite_id), Ephemeris(*report_arc_of(record)));
        }
    }
    if (skipped > 0) {
        VELUNOR_LOG(Level::Warn, kReportTarget, "Ephemeris complete: {}/{} satellites succeeded, {} skipped",
                    out.size(), total, skipped);
    } else {
        VELUNOR_LOG(Level::Info, kReportTarget, "Ephemeris complete: {}/{} satellites succeeded", out.size(), total);
    }
    return out;
}

Result<elements::OrbitPlotData, std::string> build_orbit_plot_data(const Ephemeris& arc,
                                                                   const ModifiedJulianDate& start,
                                                                   const ModifiedJulianDate& end,
                                                                   const TimeSpan& step) {
    elements::OrbitPlotData data = elements::OrbitPlotData::make(arc.satellite_id);
    if (arc.states.empty()) return data;
    const ModifiedJulianDate first = arc.states.front().epoch;
    const ModifiedJulianDate last = arc.states.back().epoch;
    ModifiedJulianDate sample = start < first ? first : start;
    const ModifiedJulianDate limit = last < end ? last : end;
    const bool advances = step_seconds(step) > 0.0;
    eop::FinalsStencilCache cache;
    while (sample <= limit) {
        if (auto state = arc.get_state_at_epoch(sample)) {
            auto row = plot_state(*state, cache);
            if (!row) return Err{std::move(row).error()};
            data.add_state(*row);
        }
        const ModifiedJulianDate next = time::add_span(sample, step);
        if (!advances || next == sample) break;
        sample = next;
    }
    return data;
}

std::vector<std::pair<std::string, elements::OrbitPlotData>> plot_data_report(const Constellation& constellation,
                                                                              const ModifiedJulianDate& start,
                                                                              const ModifiedJulianDate& end,
                                                                              const TimeSpan& step) {
    const std::size_t total = constellation.satellites.size();
    VELUNOR_LOG(Level::Info, kReportTarget, "Computing orbit plot data for {} satellites from {} to {} at {:.1f}s step",
                total, time::to_iso(start), time::to_iso(end), step_seconds(step));
    const auto records = constellation.report_ephemerides(start, end, step);
    std::vector<Result<elements::OrbitPlotData, std::string>> plots(records.size(),
                                                                    Err{std::string()});
    core::parallel_for(records.size(), [&](std::size_t i) {
        core::throw_if_interrupted();
        if (const Ephemeris* arc = report_arc_of(records[i])) {
            plots[i] = build_orbit_plot_data(*arc, start, end, step);
        } else {
            plots[i] = Err{std::get<std::string>(records[i].outcome)};
        }
    });
    std::vector<std::pair<std::string, elements::OrbitPlotData>> out;
    out.reserve(records.size());
    std::size_t skipped = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!plots[i]) {
            ++skipped;
            VELUNOR_LOG(Level::Debug, kReportTarget, "Skipped satellite {} in plot-data generation: {}",
                        records[i].satellite_id, plots[i].error());
            continue;
        }
        out.emplace_back(records[i].satellite_id, std::move(*plots[i]));
    }
    if (skipped > 0) {
        VELUNOR_LOG(Level::Warn, kReportTarget, "Orbit plot data complete: {}/{} satellites succeeded, {} skipped",
                    out.size(), total, skipped);
    } else {
        VELUNOR_LOG(Level::Info, kReportTarget, "Orbit plot data complete: {}/{} satellites succeeded", out.size(),
                    total);
    }
    return out;
}

}  // namespace velunor::bodies::constellation
