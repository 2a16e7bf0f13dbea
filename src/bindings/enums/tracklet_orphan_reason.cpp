// The Python class `TrackletOrphanReason` of velunor.enums.
#include "bindings/enums/enum_class.hpp"
#include "bindings/enums/tracklet_orphan_reason.hpp"

namespace velunor::bindings {

// Describes the orphan reasons to Python and adds one query to what the traits provide. EnumInfo
// supplies the texts, the attribute table and the policies, while spec passes enum_spec a method
// list that binds is_retryable. Scripts can therefore branch on the reason without repeating the
// terminal or retryable split themselves.
template <>
struct EnumInfo<estimation::TrackletOrphanReason> {
    using E = estimation::TrackletOrphanReason;
    static constexpr const char* name = "TrackletOrphanReason";
    static constexpr const char* doc =
        R"doc(Why tracklet formation could not place an observation in an arc. Values can be dictionary keys;
is_retryable() tells whether the observation may join an arc later.

Variants (get_value gives the code):
    UnsupportedMeasurement (0): no axis formation can segment along; terminal.
    ConflictingDelivery (1): two deliveries of one observation id disagreed; terminal until
        resolved.
    ArcBelowMinimum (2): its group never reached min_obs_in_track; retryable.
    Unsegmented (3): admitted to no group in its window; retryable.)doc";
    static constexpr std::array<EnumAttribute<E>, 4> attributes{{
        {"UnsupportedMeasurement", E::UnsupportedMeasurement}, {"ConflictingDelivery", E::ConflictingDelivery},
        {"ArcBelowMinimum", E::ArcBelowMinimum}, {"Unsegmented", E::Unsegmented},
    }};
    static constexpr EnumCode code = EnumCode::Index;
    // Differs from the Standard choice of TrackletModality: these values are meant for equality
    // tests, and their order carries no meaning for callers.
    static constexpr EnumComparison comparison = EnumComparison::EqualityOrderingRefused;
    // The docstring promises that values can be dictionary keys, which needs a hash that agrees
    // with equality: equal reasons must hash alike.
    static constexpr EnumHash hash = EnumHash::Index;
};

const ClassTypeSpec& ClassInfo<estimation::TrackletOrphanReason>::spec() {
    using B = Bind<estimation::TrackletOrphanReason>;
    // is_retryable is a function of the estimation namespace, and its argument becomes $self. The
    // rule itself stays there, so a change to it also has to reach the two docstrings that name
    // the retryable reasons.
    return enum_spec<estimation::TrackletOrphanReason>({
        B::method<&estimation::is_retryable, "is_retryable($self)">(
            R"doc(Returns True when the observation may join an arc once more observations arrive
(ArcBelowMinimum, Unsegmented), False for the terminal reasons.)doc"),
    });
}

}  // namespace velunor::bindings
