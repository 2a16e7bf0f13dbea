// The best-fit element set of a TLE catalog: every entry taken as a measurement of one object, its
// state at its own epoch made into a noiseless geocentric observation, and one orbit fitted to all
// of them by batch least squares from an a-priori set drawn from the catalog.
#pragma once

#include <optional>
#include <string>

#include "catalogs/tle_catalog.hpp"
#include "core/result.hpp"
#include "elements/tle/tle.hpp"

namespace velunor::estimation {

// The sensor the catalog's synthetic observations are attributed to.
inline constexpr const char* kTleCatalogFitSensorId = "tle-catalog-fit-sensor";

// The a-priori set's force terms as the caller asks for them: with neither coefficient the set is
// unchanged; otherwise `agom` becomes present (the SRP coefficient, else its own value, else 0.0)
// and `b_term` takes the drag coefficient when one is given. Values are stored as given.
void override_force_terms(elements::TLE& tle, std::optional<double> srp_coefficient,
                          std::optional<double> drag_coefficient);

// One element set fitted to the whole catalog (read only). The a-priori set is the entry under the
// byte-wise smallest key, with its force terms overridden as above; the fit keeps the estimator's
// defaults. Texts: "catalog is empty", the display text of an entry whose state cannot be
// computed, the synthetic observation's text, the solve's text, "BLS did not produce a fitted
// TLE", and "best TLE fit did not converge (termination reason: {reason}, weighted RMS {wrms})"
// for a solve that ended without a converged fit (an exact fit, reproduced to roundoff, counts as
// converged), whose estimate is not returned.
[[nodiscard]] Result<elements::TLE, std::string> fit_best_tle(const catalogs::TLECatalog& catalog,
                                                              std::optional<double> srp_coefficient,
                                                              std::optional<double> drag_coefficient);

}  // namespace velunor::estimation
