// The Python class `DragModel` of velunor.enums.
#include "bindings/enums/drag_model.hpp"
#include "bindings/enums/enum_class.hpp"

namespace velunor::bindings {

// Publishes the atmospheric density models as a Python class with integer codes. EnumInfo supplies
// the names, the values and the long user text, and enum_spec builds the class from them on the
// first spec() call. No density is computed here, so the data-file rules in the text describe
// behaviour that this code neither enforces nor checks.
template <>
struct EnumInfo<bodies::DragModel> {
    using E = bodies::DragModel;
    static constexpr const char* name = "DragModel";
    // Some entries lean on others: Exponential refers to Ballistic for its refusal rule, and
    // JacchiaRoberts71 to NRLMSISE00 for the monthly predictions. A change to either referenced
    // entry also changes what the other one says. The fallback values differ by model, such as Ap
    // 4 for NRLMSISE00 and Kp 1 for JacchiaRoberts71, so they cannot be merged into one sentence.
    static constexpr const char* doc =
        R"doc(Atmospheric density model used to compute aerodynamic drag acceleration.

Variants (get_value gives the code):
    Ballistic (0): constant ballistic coefficient (B*); the density is absorbed into it. At PerformancePriority.Precision the density above 120 km is corrected by the exospheric temperature of the day's F10.7 and Kp from space-weather.csv (without the file, or before its first row, the reference temperature); past the file's last row, or in a gap of its daily rows, drag is refused with the model, the file, the date and the reason.
    Exponential (1): exponential density with tabulated scale heights and base densities. At PerformancePriority.Precision it is corrected by the exospheric temperature of the day's F10.7 and Kp from space-weather.csv, refused past the file's last row as Ballistic.
    HarrisPriester (2): Harris-Priester tabulated model with diurnal bulge. At PerformancePriority.Precision its effective flux comes from the day's F10.7 and Kp in space-weather.csv (without the file, or before its first row, 150 sfu); past the file's last row, or in a gap of its daily rows, drag is refused with the model, the file, the date and the reason.
    NRLMSISE00 (3): NRLMSISE-00 empirical model driven by F10.7 and Ap from space-weather.csv (without the file, or before its first row, the reference F10.7 150 and Ap 4). Between the monthly predictions at the file's end, which give F10.7 alone, it runs on their interpolated F10.7 and holds the daily Ap of the file's last daily row, its last geomagnetic forecast (one INFO record names the file and that day). Past the file's last row, or in a gap of its daily rows, drag is refused with the file, the date and the reason.
    JacchiaRoberts71 (4): Jacchia-Roberts 1971, exospheric temperature from F10.7 and Ap of space-weather.csv (without the file, or before its first row, F10.7 150 and Kp 1); between the monthly predictions as NRLMSISE00; past the file's last row, or in a gap of its daily rows, drag is refused with the model, the file, the date and the reason.
    JacchiaBowman2008 (5): Jacchia-Bowman 2008, with the S10, M10 and Y10 indices of SOLFSMY.TXT and DTCFILE.TXT; past their last rows drag is refused naming the file.)doc";
    // The order of this list does not affect the codes, because each entry carries its own
    // enumerator: HarrisPriester would still report 2 if it were moved to the front.
    static constexpr std::array<EnumAttribute<E>, 6> attributes{{
        {"Ballistic", E::Ballistic}, {"Exponential", E::Exponential}, {"HarrisPriester", E::HarrisPriester},
        {"NRLMSISE00", E::NRLMSISE00}, {"JacchiaRoberts71", E::JacchiaRoberts71},
        {"JacchiaBowman2008", E::JacchiaBowman2008},
    }};
    // get_value casts the enumerator to an integer, so reordering the native enumeration changes
    // the codes Python sees, while the numbers in the doc text stay as typed.
    static constexpr EnumCode code = EnumCode::Index;
    static constexpr EnumComparison comparison = EnumComparison::Standard;
    static constexpr EnumHash hash = EnumHash::None;
};

const ClassTypeSpec& ClassInfo<bodies::DragModel>::spec() { return enum_spec<bodies::DragModel>(); }

}  // namespace velunor::bindings
