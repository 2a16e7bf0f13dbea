// The JSON forms of Cartesian vectors and states, embedded in every document that carries a state
// (ephemerides, scenario artefacts and their events, maneuver and separation events, launch
// reports):
//
//   {"inner":[6778.137,0.0,0.0]}
//   {"epoch":{"days":60000,"nanoseconds":0,"time_system":"UTC"},"position":{"inner":[..]},
//    "velocity":{"inner":[..]},"acceleration":null,"reference_frame":"TEME"}
//
// Writers emit compact JSON with every key present (null for an absent velocity or acceleration)
// and components in the shortest form that reads back bit for bit; a NaN or infinite component is
// written null and so cannot be read back. Readers take the object form (keys in any order, other
// keys skipped, each known key at most once) or the array form (the values in key order).
#pragma once

#include <string>
#include <string_view>

#include "core/json_content.hpp"
#include "core/json_reader.hpp"
#include "elements/cartesian.hpp"

namespace velunor::elements {

// {"inner":[x,y,z]}
void write_json(std::string& out, const CartesianVector& vector);
// {"epoch":..,"position":..,"velocity":..|null,"acceleration":..|null,"reference_frame":".."}
void write_json(std::string& out, const CartesianState& state);
[[nodiscard]] std::string to_json(const CartesianVector& vector);
[[nodiscard]] std::string to_json(const CartesianState& state);

// One vector at the reader's position: {"inner":[x,y,z]} or [[x,y,z]]; the components are exactly
// three numbers (integers read as floats).
[[nodiscard]] core::JsonResult<CartesianVector> read_json_vector(core::JsonReader& reader);

// One state at the reader's position. Object form: "epoch", "position" and "reference_frame"
// required (tested in that order once the object is closed), "velocity" and "acceleration" absent
// or null for none. Array form: exactly [epoch, position, velocity, acceleration, frame].
[[nodiscard]] core::JsonResult<CartesianState> read_json_state(core::JsonReader& reader);

// The same from buffered content (a value the caller had to read ahead, see core/json_content.hpp):
// the same forms and key rules, and in addition fields given by index (a vector's "inner" 0; a
// state's epoch 0, position 1, velocity 2, acceleration 3, reference_frame 4; other indices
// skipped) and the frame given by its variant index or as {"NAME":null}.
[[nodiscard]] core::JsonResult<CartesianVector> read_buffered_vector(const core::JsonContent& content);
[[nodiscard]] core::JsonResult<CartesianState> read_buffered_state(const core::JsonContent& content);

// Whole documents holding one vector or one state.
[[nodiscard]] core::JsonResult<CartesianVector> vector_from_json_text(std::string_view text);
[[nodiscard]] core::JsonResult<CartesianState> state_from_json_text(std::string_view text);

}  // namespace velunor::elements
