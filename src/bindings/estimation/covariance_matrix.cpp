// CovarianceMatrix and Covariance: the Python faces of the state covariance and of its diagonal
// description.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bindings/elements/elements_classes.hpp"
#include "bindings/enums/covariance_type.hpp"
#include "bindings/estimation/covariance_classes.hpp"
#include "bindings/glue/bind.hpp"
#include "bindings/glue/checked_values.hpp"

namespace velunor::bindings {
namespace {
namespace estimation_covariance_matrix_local {

using elements::CartesianState;
using estimation::Covariance;
using estimation::CovarianceMatrix;
using estimation::CovarianceType;
using estimation::DenseMatrix;

// Builds the matrix from one-sigma values: each is squared onto the diagonal and everything else
// is zero, so sigmas [2, 3] give the rows [4, 0] and [0, 9]. The checks on the values belong to
// from_sigmas, whose error is passed on as it is.
Result<CovarianceMatrix, CoreError> make(std::vector<double> sigmas, CovarianceType covariance_type) {
    return CovarianceMatrix::from_sigmas(sigmas, covariance_type);
}

// Copies a list of rows into a dense n by n matrix, where n is the number of rows. Only the shape
// is judged here; the rules on the entries themselves (finite, symmetric, no negative variance)
// are left to CovarianceMatrix::create, so both steps are needed before a matrix from Python can
// be used.
Result<CovarianceMatrix, CoreError> from_matrix(std::vector<std::vector<double>> rows, CovarianceType covariance_type) {
    // An empty list has to be caught on its own: with n = 0 the loop below would not run, its
    // squareness test would never be reached, and a 0 by 0 matrix would go on to create.
    if (rows.empty()) return Err{CoreError::generic("covariance matrix must have at least one row")};
    const std::size_t n = rows.size();
    DenseMatrix matrix = DenseMatrix::zero(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        // The length is tested before the row is read, because the inner loop indexes up to n - 1
        // without a bounds check. For the rows [1, 0] and [0], n is 2 and the second row stops the
        // call at i = 1; the half-filled matrix is simply dropped. A row that is too long is
        // refused too, rather than cut.
        if (rows[i].size() != n) return Err{CoreError::generic("covariance matrix must be square")};
        for (std::size_t j = 0; j < n; ++j) matrix(i, j) = rows[i][j];
    }
    // The label "rows" is the Python argument's name, so the text of an error can point at what
    // the caller passed.
    return CovarianceMatrix::create(std::move(matrix), covariance_type, "rows");
}

// Cuts the flat, row-major storage into one vector per row. The result is a copy, so changing the
// lists in Python does not change the covariance.
std::vector<std::vector<double>> matrix_rows(const CovarianceMatrix& c) {
    std::vector<std::vector<double>> rows(c.dimension());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Row i covers the half-open range from i * n to (i + 1) * n. In a 6 by 6 matrix, row 2
        // takes the values 12 to 17. The casts are there because iterator offsets are signed while
        // the dimension is not.
        rows[i].assign(c.matrix.values.begin() + static_cast<std::ptrdiff_t>(i * c.dimension()),
                       c.matrix.values.begin() + static_cast<std::ptrdiff_t>((i + 1) * c.dimension()));
    }
    return rows;
}

// The conversion runs without the interpreter lock on copies of both records.
Result<CovarianceMatrix, CoreError> to_type(const CovarianceMatrix& c, CovarianceType target,
                                            const CartesianState& reference_state) {
    // Both copies must be made before the lock is released, since the arguments belong to Python
    // objects that another thread may change as soon as it can run. Keep them declared above the
    // guard: locals are destroyed in reverse order, so the guard goes first and the copies are
    // freed afterwards.
    const CovarianceMatrix copy = c;
    const CartesianState reference = reference_state;
    AllowThreads released;
    // This is the member function of CovarianceMatrix, not a recursive call of the binding
    // function around it.
    return copy.to_type(target, reference);
}

// Converts to equinoctial elements and reads the variance of the first one, the semi-major axis.
// It calls the to_type above, so the copies and the release of the lock are taken care of there.
Result<double, CoreError> semi_major_axis_sigma(const CovarianceMatrix& c, const CartesianState& reference_state) {
    auto elements = to_type(c, CovarianceType::equinoctial(), reference_state);
    // The conversion's error is returned with its own text, and the result may be read only after
    // this test.
    if (!elements) return Err{std::move(elements).error()};
    // Element (0, 0) is a variance in km², so the root gives km: 0.04 km² becomes 0.2 km.
    return std::sqrt(elements->matrix(0, 0));
}

using B = Bind<CovarianceMatrix>;
// Each entry ties a C++ function, given as a template argument, to the name, signature and help
// text that Python sees. There are getters but no setters, so a covariance cannot be altered from
// Python once built; to_type hands back a new one.
const ClassItem kItems[] = {
    B::constructor<&make, "(sigmas, covariance_type)">(),
    B::static_method<&from_matrix, "from_matrix(rows, covariance_type)">(
        R"doc(Creates a CovarianceMatrix from its rows.

Args:
    rows (list[list[float]]): the matrix, row by row; element (i, j) is item j of row i.
    covariance_type (CovarianceType): the coordinates of the matrix.

Raises:
    ValueError: if there is no row, a row's length differs from the number of rows, an entry is not finite, a variance (diagonal entry) is negative, or the matrix is not symmetric: rows[i][j] and rows[j][i] may differ by at most 1e-9 times the largest of their magnitudes and sqrt(rows[i][i] * rows[j][j]), the size of rounding. Correlations beyond +-1 are accepted here; the probability-of-collision methods refuse them in the blocks they use.)doc"),
    B::getter<&matrix_rows>("matrix", "The matrix as a list of rows (list[list[float]])."),
    B::getter<[](const CovarianceMatrix& c) { return c.sigmas(); }>(
        "sigmas", "The square root of every diagonal entry."),
    B::getter<[](const CovarianceMatrix& c) { return static_cast<std::uint64_t>(c.dimension()); }>(
        "dimension", "The number of rows (int)."),
    B::getter<[](const CovarianceMatrix& c) { return c.position_sigma(); }>(
        "position_sigma",
        "Root sum square of the three position sigmas [km]; ValueError below 6x6 or for an Equinoctial matrix."),
    B::getter<[](const CovarianceMatrix& c) { return c.velocity_sigma(); }>(
        "velocity_sigma",
        "Root sum square of the three velocity sigmas [km/s]; ValueError below 6x6 or for an Equinoctial matrix."),
    B::getter<[](const CovarianceMatrix& c) { return c.covariance_type; }>(
        "covariance_type", "The CovarianceType the matrix is expressed in."),
    B::method<&to_type, "to_type($self, target, reference_state)">(
        R"doc(Returns the covariance expressed in another covariance type about a reference state.

The conversion goes through Cartesian coordinates in the reference state's frame, whose epoch dates every epoch-dependent frame rotation and must be the covariance's epoch. An Inertial(ITRF) covariance is carried to and from that frame by the full Jacobian of the state transform at that epoch, so the Earth's rotation couples position into velocity; it needs the Earth-orientation tables at the epoch. Rows and columns past the sixth (estimated parameters) are carried unchanged; only their cross-covariances with the orbit follow it. An Equinoctial covariance is first certified positive semi-definite. A target equal to the current type returns a copy.

Args:
    target (CovarianceType): the covariance type wanted.
    reference_state (CartesianState): the reference state, in TEME, J2000 or GCRS, with velocity for Relative and Equinoctial conversions.

Returns:
    CovarianceMatrix: a new matrix of the target type.

Raises:
    ValueError: if the matrix is smaller than 6x6, the reference state is not inertial or cannot define the RIC axes or the equinoctial Jacobian, the Jacobian is singular, the element covariance is not positive semi-definite, or an ITRF conversion lacks Earth-orientation data at the epoch.)doc"),
    B::method<&semi_major_axis_sigma, "get_semi_major_axis_sigma($self, reference_state)">(
        R"doc(Returns the one-sigma semi-major axis [km] of the covariance about a reference state.

Args:
    reference_state (CartesianState): the reference state of the conversion to Equinoctial.

Raises:
    ValueError: as to_type.)doc"),
};

// Each one-sigma value is finite and >= 0, named by its index.
Result<Covariance, std::string> make_covariance(std::optional<std::vector<double>> sigmas,
                                                std::optional<CovarianceType> covariance_type) {
    // None skips the checks and later becomes an empty list, so Python cannot tell the two apart
    // afterwards. Otherwise the first bad value ends the call: [1.0, -2.0] fails with the name
    // sigmas[1].
    if (sigmas) {
        for (std::size_t i = 0; i < sigmas->size(); ++i) {
            const std::string name = "sigmas[" + std::to_string(i) + "]";
            if (auto ok = check_value<ValueRule::NonNegative>(name, (*sigmas)[i]); !ok) {
                return Err{std::move(ok).error()};
            }
        }
    }
    // The sigmas are stored as given and are not squared, unlike those that go into a
    // CovarianceMatrix. Their number is not compared with the type here.
    return Covariance{sigmas.value_or(std::vector<double>{}), covariance_type.value_or(CovarianceType::relative())};
}

using BC = Bind<Covariance>;
// Both getters return copies, so editing the returned list leaves the object unchanged.
const ClassItem kCovarianceItems[] = {
    BC::constructor<&make_covariance, "(sigmas=None, covariance_type=None)">(),
    BC::getter<[](const Covariance& c) { return c.sigmas; }>("sigmas", "The one-sigma values (list[float])."),
    BC::getter<[](const Covariance& c) { return c.covariance_type; }>("covariance_type",
                                                                      "The CovarianceType of the sigmas."),
};

}  // namespace estimation_covariance_matrix_local
}  // namespace

// The spec is a function-local static: it is built on the first call, once even if threads race
// for it, and the returned reference stays valid for the rest of the program.
const ClassTypeSpec& ClassInfo<estimation::CovarianceMatrix>::spec() {
    static const ClassTypeSpec spec = Bind<estimation::CovarianceMatrix>::spec(
        R"doc(A square state covariance tagged with the coordinates it is expressed in.

Rows and columns 0 to 5 are the orbit: x, y, z, vx, vy, vz [km, km/s] for Inertial and Relative (RIC) types, the equinoctial elements a, h, k, p, q, L for Equinoctial. Further rows and columns are estimated parameters appended after the orbit.

An OEM covariance record (OEMCovarianceRecord.covariance) is the 6×6 of x, y, z, x_dot, y_dot, z_dot (radial, transverse, normal and their rates for RTN) in the message's units km², km²/s and km²/s², unconverted. The message carries its lower triangle, 21 values row by row (CX_X; CY_X CY_Y; ...; CZ_DOT_X ... CZ_DOT_Z_DOT), as keyword lines or as six rows of 1 to 6 numbers; the matrix is filled symmetrically from it and written back the same way. Its type comes from the record's COV_REF_FRAME, else from the segment's REF_FRAME: RTN, RSW and RIC give Relative; TEME, GCRF or ICRF, EME2000 or J2000, and any ITRF realisation give Inertial in that frame.

Every covariance, built here, by from_matrix or read from a message, has finite entries, no negative variance and is symmetric up to rounding (see from_matrix); anything else raises ValueError naming the entry.

Args:
    sigmas (list[float]): one-sigma values, each finite and non-negative; the matrix is diagonal with their squares.
    covariance_type (CovarianceType): the coordinates of the matrix.

Raises:
    ValueError: if a sigma is negative or not finite, or its square overflows, naming it as sigmas[i].)doc",
        estimation_covariance_matrix_local::kItems);
    return spec;
}

// Follows the same pattern for the plain description class, with its own item table. The two
// classes are separate Python types, and nothing in this table turns one into the other.
const ClassTypeSpec& ClassInfo<estimation::Covariance>::spec() {
    static const ClassTypeSpec spec = Bind<estimation::Covariance>::spec(
        R"doc(A diagonal covariance description: one-sigma values and their covariance type.

Args:
    sigmas (list[float] | None): one-sigma values in the units of the type, each finite and >= 0; None gives an empty list.
    covariance_type (CovarianceType | None): the coordinates of the sigmas; None gives Relative.

Raises:
    ValueError: when a sigma is not finite or negative, naming it by its index.)doc",
        estimation_covariance_matrix_local::kCovarianceItems);
    return spec;
}

}  // namespace velunor::bindings
