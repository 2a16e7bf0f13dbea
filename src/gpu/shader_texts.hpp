// The WGSL texts of the GPU kernels, embedded at build time from the .wgsl files of this folder.
#pragma once

#include <string_view>

namespace velunor::gpu::shaders {

extern const std::string_view kDsMath;  // ds_math.wgsl: the double-single library
extern const std::string_view kDsDiag;  // ds_diag.wgsl: its diagnostic shader
extern const std::string_view kFrameTransform;    // frame_transform.wgsl: TEME states into another frame
extern const std::string_view kSgp4DeepSpaceDs;   // sgp4_deepspace_ds.wgsl: non-resonant deep-space SGP4
extern const std::string_view kSgp4NearEarthDs;   // sgp4_nearearth_ds.wgsl: near-Earth SGP4
extern const std::string_view kXpMode1;  // xp_mode1.wgsl: the shared SGP4-XP body in 64-bit floats
extern const std::string_view kXpFused;  // xp_fused.wgsl: the fused SGP4-XP kernel
extern const std::string_view kScreenSegment;  // screen_segment.wgsl: closest approach inside one knot interval
extern const std::string_view kScreenPairs;    // screen_pairs.wgsl: the all-pairs conjunction screen
extern const std::string_view kScreenVsOne;    // screen_vs_one.wgsl: members against one satellite
extern const std::string_view kAssociation;  // association.wgsl: association scoring
extern const std::string_view kForceModel;  // force_model.wgsl: the Gauss-Jackson kernel's force model
extern const std::string_view kGj8;         // gj8.wgsl: the Gauss-Jackson 8 batch kernel
extern const std::string_view kGj8DragNone;  // gj8_drag_none.wgsl: its drag-free drag term
extern const std::string_view kGj8SampleOutput;  // gj8_sample_output.wgsl: the grid-point gather
extern const std::string_view kNrlmsise;  // nrlmsise.wgsl: NRLMSISE-00 in 64-bit floats (and its 32-bit model text)
extern const std::string_view kSgp4CommonDs;  // sgp4_common_ds.wgsl: the part both SGP4 kernels share
extern const std::string_view kGj8DragTable;  // gj8_drag_table.wgsl: the Gauss-Jackson drag term read from a density table
extern const std::string_view kGj8DragFused;  // gj8_drag_fused.wgsl: the Gauss-Jackson drag term with NRLMSISE-00 inline
extern const std::string_view kNrlmsiseFastMath;  // nrlmsise_fast_math.wgsl: the transcendentals of the 32-bit NRLMSISE-00 build

}  // namespace velunor::gpu::shaders
