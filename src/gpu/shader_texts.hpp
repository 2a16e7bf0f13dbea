// The WGSL texts of the GPU kernels, embedded at build time from the .wgsl files of this folder.
#pragma once

#include <string_view>

namespace velunor::gpu::shaders {

extern const std::string_view kDsMath;  // ds_math.wgsl: the double-single library
extern const std::string_view kDsDiag;  // ds_diag.wgsl: its diagnostic shader

}  // namespace velunor::gpu::shaders
