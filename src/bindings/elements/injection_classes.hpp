// The launch records of `velunor.elements`: the kick trigger and the injection envelope with its
// configuration and samples.
#pragma once

#include "bindings/class_info.hpp"
#include "bindings/glue/bind.hpp"
#include "objects/ascent_profile/kick_trigger.hpp"
#include "objects/injection_envelope.hpp"

VELUNOR_CLASS_INFO(velunor::elements::KickTrigger, "KickTrigger");
VELUNOR_CLASS_INFO(velunor::elements::InjectionEnvelopeConfig, "InjectionEnvelopeConfig");
VELUNOR_CLASS_INFO(velunor::elements::InjectionSample, "InjectionSample");
VELUNOR_CLASS_INFO(velunor::elements::InjectionEnvelope, "InjectionEnvelope");
