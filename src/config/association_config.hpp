// The cut-offs with which observation residuals are graded when observations are associated with
// objects. For each observable three nested bounds: a residual up to `high` is a high-confidence
// match, up to `medium` a medium-confidence one, and up to `low` still an association; above `low`
// the pair is rejected. The defaults are the built-in values; configs.toml may replace them as a
// whole (config::association_config).
#pragma once

namespace velunor::estimation {

struct AssociationConfig {
    double high_range = 5.0;    // km (range or cross-line-of-sight distance)
    double medium_range = 50.0;
    double low_range = 500.0;
    double high_range_rate = 1e-4;  // km/s
    double medium_range_rate = 1e-3;
    double low_range_rate = 1e-2;
    double high_angle_rate = 1e-8;  // rad/s
    double medium_angle_rate = 1e-7;
    double low_angle_rate = 1e-6;
    double high_fdoa = 0.5;  // Hz
    double medium_fdoa = 5.0;
    double low_fdoa = 50.0;

    bool operator==(const AssociationConfig&) const = default;
};

}  // namespace velunor::estimation
