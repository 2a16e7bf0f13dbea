// SigmaPointParameters: the scaling of the Van der Merwe scaled unscented transform that the
// unscented Kalman filter draws its sigma points with. No range is enforced: zero, negative and
// NaN values are stored as given, and the sigma-point weights then come out infinite or NaN, which
// the filter's finiteness checks and factorisations refuse.
#pragma once

namespace velunor::estimation {

struct SigmaPointParameters {
    double alpha = 1e-3;  // spread of the points about the mean
    double beta = 2.0;    // distribution shape; 2 suits a Gaussian
    double kappa = 0.0;   // secondary scaling

    bool operator==(const SigmaPointParameters&) const = default;
};

}  // namespace velunor::estimation
