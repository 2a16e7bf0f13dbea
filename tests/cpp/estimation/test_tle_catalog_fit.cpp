// The force terms of the catalog fit's a-priori set: each caller choice against a set with and
// without its own radiation-pressure term (the ISS set of tests/data/tle/stations_2026-05-30.tle,
// which carries no agom).
#include <gtest/gtest.h>

#include <optional>

#include "elements/tle/tle.hpp"
#include "estimation/tle_catalog_fit.hpp"

namespace velunor::estimation {
namespace {
namespace test_tle_catalog_fit {

using elements::TLE;

TLE iss() {
    return TLE::from_lines("1 25544U 98067A   26150.51748228  .00011776  00000+0  21767-3 0  9998",
                           "2 25544  51.6337  27.5746 0007245 114.7080 245.4664 15.49496548569014")
        .value();
}

struct OverrideCase {
    const char* name;
    std::optional<double> own_agom;
    std::optional<double> srp;
    std::optional<double> drag;
    std::optional<double> agom;  // expected
    std::optional<double> b_term;  // expected; none: the set's own, unchanged
};

TEST(TleCatalogFit, ForceTermOverrides) {
    constexpr std::nullopt_t kOwnB = std::nullopt;
    const OverrideCase cases[] = {
        {"neither, no agom", std::nullopt, std::nullopt, std::nullopt, std::nullopt, kOwnB},
        {"neither, own agom", 0.01, std::nullopt, std::nullopt, 0.01, kOwnB},
        {"srp alone, no agom", std::nullopt, 0.5, std::nullopt, 0.5, kOwnB},
        {"srp alone, own agom", 0.01, 0.5, std::nullopt, 0.5, kOwnB},
        {"drag alone, no agom", std::nullopt, std::nullopt, 2e-4, 0.0, 2e-4},
        {"drag alone, own agom", 0.01, std::nullopt, 2e-4, 0.01, 2e-4},
        {"both", 0.01, 0.5, 2e-4, 0.5, 2e-4},
        {"values stored as given", std::nullopt, -3.0, 1e6, -3.0, 1e6},
    };
    for (const OverrideCase& c : cases) {
        TLE set = iss();
        set.force_terms.agom = c.own_agom;
        const TLE before = set;
        override_force_terms(set, c.srp, c.drag);
        EXPECT_EQ(set.force_terms.agom, c.agom) << c.name;
        EXPECT_EQ(set.force_terms.b_term, c.b_term.value_or(before.force_terms.b_term)) << c.name;
        // Nothing but the two force terms moves.
        TLE rest = set;
        rest.force_terms.agom = before.force_terms.agom;
        rest.force_terms.b_term = before.force_terms.b_term;
        EXPECT_EQ(rest, before) << c.name;
    }
}

}  // namespace test_tle_catalog_fit
}  // namespace
}  // namespace velunor::estimation
