// ObservationAssociation, CollectionAssociationReport and AssociationConfig: one association with
// its residual and confidence, the one-to-one result for a collection, and a set of the twelve
// association cut-offs (which scripts may build and change; the association itself always uses
// the process-wide thresholds). A cut-off bounds a residual magnitude: it must be >= 0, +inf
// accepting every residual; any other value is refused where it enters.
#include <array>
#include <initializer_list>
#include <string>

#include "bindings/enums/association_confidence.hpp"
#include "bindings/estimation/observation_association_class.hpp"
#include "bindings/estimation/observation_class.hpp"
#include "bindings/estimation/observation_residual_class.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_observation_association_local {

using estimation::AssociationConfig;
using estimation::CollectionAssociationReport;
using estimation::ObservationAssociation;

ObservationAssociation make_association(std::string observation_id, std::string satellite_id,
                                        estimation::ObservationResidual residual,
                                        estimation::AssociationConfidence confidence) {
    return ObservationAssociation{std::move(observation_id), std::move(satellite_id), std::move(residual), confidence};
}

using A = Bind<ObservationAssociation>;
const ClassItem kAssociationItems[] = {
    A::constructor<&make_association, "(observation_id, satellite_id, residual, confidence)">(),
};

using R = Bind<CollectionAssociationReport>;
// Plain getters: the class doc is the one sentence, without an attribute list.
const ClassItem kReportItems[] = {
    R::getter<&CollectionAssociationReport::associations>("associations",
                                                             "The accepted associations, in order of acceptance."),
    R::getter<&CollectionAssociationReport::orphan_observations>(
        "orphan_observations", "The observations that received no association, in collection order."),
    R::getter<&CollectionAssociationReport::moving_satellite_ids>(
        "moving_satellite_ids", "Satellites accepted only at Medium or Low confidence, in association order."),
};

using Triple = std::array<double, 3>;

constexpr ValueRule kCutoff = ValueRule::NonNegativeOrInfinite;

Result<AssociationConfig, std::string> make_config(Triple range, Triple range_rate, Triple angle_rate, Triple fdoa) {
    for (auto ok : {check_value<kCutoff>("range", range), check_value<kCutoff>("range_rate", range_rate),
                    check_value<kCutoff>("angle_rate", angle_rate), check_value<kCutoff>("fdoa", fdoa)}) {
        if (!ok) return Err{std::move(ok).error()};
    }
    return AssociationConfig{range[0],      range[1],      range[2],      range_rate[0], range_rate[1], range_rate[2],
                             angle_rate[0], angle_rate[1], angle_rate[2], fdoa[0],       fdoa[1],       fdoa[2]};
}

AssociationConfig builtin() { return AssociationConfig{}; }

using C = Bind<AssociationConfig>;
const ClassItem kConfigItems[] = {
    C::constructor<&make_config, "(range, range_rate, angle_rate, fdoa)">(),
    C::static_method<&builtin, "default()">(R"doc(Returns the built-in thresholds.

Range 5 / 50 / 500 km, range rate 1e-4 / 1e-3 / 1e-2 km/s, angle rate 1e-8 / 1e-7 / 1e-6 rad/s and FDOA 0.5 / 5 / 50 Hz (high / medium / low). The configuration file is not read.)doc"),
    C::attribute<&AssociationConfig::high_range>("high_range", "Largest position residual graded High [km]."),
    C::setter<&checked_set<&AssociationConfig::high_range, "high_range", kCutoff>>("high_range"),
    C::attribute<&AssociationConfig::medium_range>("medium_range", "Largest position residual graded Medium [km]."),
    C::setter<&checked_set<&AssociationConfig::medium_range, "medium_range", kCutoff>>("medium_range"),
    C::attribute<&AssociationConfig::low_range>("low_range", "Largest position residual accepted [km]."),
    C::setter<&checked_set<&AssociationConfig::low_range, "low_range", kCutoff>>("low_range"),
    C::attribute<&AssociationConfig::high_range_rate>("high_range_rate",
                                                      "Largest range-rate residual graded High [km/s]."),
    C::setter<&checked_set<&AssociationConfig::high_range_rate, "high_range_rate", kCutoff>>("high_range_rate"),
    C::attribute<&AssociationConfig::medium_range_rate>("medium_range_rate",
                                                        "Largest range-rate residual graded Medium [km/s]."),
    C::setter<&checked_set<&AssociationConfig::medium_range_rate, "medium_range_rate", kCutoff>>("medium_range_rate"),
    C::attribute<&AssociationConfig::low_range_rate>("low_range_rate", "Largest range-rate residual accepted [km/s]."),
    C::setter<&checked_set<&AssociationConfig::low_range_rate, "low_range_rate", kCutoff>>("low_range_rate"),
    C::attribute<&AssociationConfig::high_angle_rate>("high_angle_rate",
                                                      "Largest angle-rate residual graded High [rad/s]."),
    C::setter<&checked_set<&AssociationConfig::high_angle_rate, "high_angle_rate", kCutoff>>("high_angle_rate"),
    C::attribute<&AssociationConfig::medium_angle_rate>("medium_angle_rate",
                                                        "Largest angle-rate residual graded Medium [rad/s]."),
    C::setter<&checked_set<&AssociationConfig::medium_angle_rate, "medium_angle_rate", kCutoff>>("medium_angle_rate"),
    C::attribute<&AssociationConfig::low_angle_rate>("low_angle_rate",
                                                     "Largest angle-rate residual accepted [rad/s]."),
    C::setter<&checked_set<&AssociationConfig::low_angle_rate, "low_angle_rate", kCutoff>>("low_angle_rate"),
    C::attribute<&AssociationConfig::high_fdoa>("high_fdoa", "Largest FDOA residual graded High [Hz]."),
    C::setter<&checked_set<&AssociationConfig::high_fdoa, "high_fdoa", kCutoff>>("high_fdoa"),
    C::attribute<&AssociationConfig::medium_fdoa>("medium_fdoa", "Largest FDOA residual graded Medium [Hz]."),
    C::setter<&checked_set<&AssociationConfig::medium_fdoa, "medium_fdoa", kCutoff>>("medium_fdoa"),
    C::attribute<&AssociationConfig::low_fdoa>("low_fdoa", "Largest FDOA residual accepted [Hz]."),
    C::setter<&checked_set<&AssociationConfig::low_fdoa, "low_fdoa", kCutoff>>("low_fdoa"),
};

}  // namespace estimation_observation_association_local
}  // namespace

const ClassTypeSpec& ClassInfo<estimation_observation_association_local::AssociationConfig>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_observation_association_local::AssociationConfig>::spec(
        R"doc(The twelve cut-offs that grade an observation residual as an association.

Each of position, range rate, angle rate and FDOA has three nested, inclusive cut-offs on the residual's magnitude: up to high a High-confidence match, up to medium a Medium one, up to low a Low one; above low the pair is rejected. Every cut-off must be >= 0, float('inf') accepting any residual: the constructor and the setters refuse NaN, -inf and negative values with a ValueError naming the argument or property. The nesting is not checked. The association uses the process-wide thresholds (the configuration's association table, else the built-in set); an object of this class does not change them.

Args:
    range (tuple[float, float, float]): high, medium, low position cut-offs [km].
    range_rate (tuple[float, float, float]): high, medium, low range-rate cut-offs [km/s].
    angle_rate (tuple[float, float, float]): high, medium, low angle-rate cut-offs [rad/s].
    fdoa (tuple[float, float, float]): high, medium, low FDOA cut-offs [Hz].)doc",
        estimation_observation_association_local::kConfigItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<estimation_observation_association_local::ObservationAssociation>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_observation_association_local::ObservationAssociation>::spec(
        R"doc(One observation associated with one satellite, with its residual and confidence.

Args:
    observation_id (str): the observation's identifier.
    satellite_id (str): the satellite's identifier.
    residual (ObservationResidual): the residual against the satellite's predicted state (copied).
    confidence (AssociationConfidence): the grade of the residual.)doc",
        estimation_observation_association_local::kAssociationItems);
    return spec;
}

const ClassTypeSpec& ClassInfo<estimation_observation_association_local::CollectionAssociationReport>::spec() {
    static const ClassTypeSpec spec = Bind<estimation_observation_association_local::CollectionAssociationReport>::spec(
        "Result of associating a single `ObservationCollection` against a\nconstellation.",
        estimation_observation_association_local::kReportItems);
    return spec;
}

}  // namespace velunor::bindings
