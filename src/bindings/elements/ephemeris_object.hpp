// The native side of the Python class Ephemeris: one reference-counted ephemeris record shared
// between Python objects and native holders (a satellite's cached ephemeris, a constellation
// cache), copied only when an object that shares it is about to change it.
//
// Bindings that hand an ephemeris to Python return `elements::Ephemeris` (moved in) or a
// `std::shared_ptr<const elements::Ephemeris>` (shared, not copied) from the function they bind,
// or call `ephemeris_into_python` directly; both become a new Python Ephemeris. Bindings that take
// one declare a `const elements::Ephemeris&` parameter (a shared borrow of the argument's record)
// or a `const EphemerisObject&` to keep a share of the record itself.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "bindings/class_info.hpp"
#include "bindings/glue/bind.hpp"
#include "elements/ephemeris/ephemeris.hpp"

namespace velunor::bindings {

class EphemerisObject {
public:
    // An object holding the ephemeris with no states. The binding layer extracts by-value
    // arguments and list items into default-constructed storage and then assigns the argument's
    // value, so the class must be default-constructible.
    EphemerisObject();
    // Takes the record over; this object is its only holder.
    explicit EphemerisObject(elements::Ephemeris record);
    // Shares a record made elsewhere; a null pointer stands for an empty record.
    explicit EphemerisObject(std::shared_ptr<const elements::Ephemeris> record);

    [[nodiscard]] const elements::Ephemeris& get() const noexcept { return *record_; }
    // The shared record, for native holders that keep it beyond the call.
    [[nodiscard]] const std::shared_ptr<const elements::Ephemeris>& shared() const noexcept { return record_; }

    // The record for writing: when anyone else holds it, or it was shared in from a native
    // holder, this object first takes a private copy and drops its share (copy-on-write).
    [[nodiscard]] elements::Ephemeris& make_own();

    // A second object holding the same record (no copy).
    [[nodiscard]] EphemerisObject share() const { return *this; }
    // A second object holding its own copy of the record.
    [[nodiscard]] EphemerisObject deep_copy() const { return EphemerisObject(elements::Ephemeris(*record_)); }

private:
    std::shared_ptr<const elements::Ephemeris> record_;
    // Whether the record was allocated by this layer as a writable object, so that it may be
    // changed in place once no one else holds it. A record shared in from a native holder is
    // copied on its first change even when this object has become its only holder.
    bool writable_ = false;
};

// A new Python Ephemeris holding the record; nullptr with the Python error pending on failure.
[[nodiscard]] PyObject* ephemeris_into_python(elements::Ephemeris record);
[[nodiscard]] PyObject* ephemeris_into_python(std::shared_ptr<const elements::Ephemeris> record);

}  // namespace velunor::bindings

VELUNOR_CLASS_INFO(velunor::bindings::EphemerisObject, "Ephemeris");

namespace velunor::bindings {

// Results: an ephemeris returned by a bound function becomes a Python Ephemeris.
template <>
struct IntoPython<elements::Ephemeris> {
    static PyObject* convert(elements::Ephemeris value) { return ephemeris_into_python(std::move(value)); }
};
template <>
struct IntoPython<std::shared_ptr<const elements::Ephemeris>> {
    static PyObject* convert(std::shared_ptr<const elements::Ephemeris> value) {
        return ephemeris_into_python(std::move(value));
    }
};
template <>
struct TypeText<elements::Ephemeris> {
    static void append(std::string& out) { out += "Ephemeris"; }
};

// Arguments: `const elements::Ephemeris&` borrows the argument's record for the call.
template <>
struct Param<const elements::Ephemeris&, void> {
    using Storage = SharedBorrow<EphemerisObject>;
    static bool load(PyObject* object, std::optional<Storage>& storage) {
        storage.emplace();
        return storage->acquire(object);
    }
    static const elements::Ephemeris& pass(std::optional<Storage>& storage) { return storage->get().get(); }
};
// A by-value ephemeris (inside a list, say) is a copy of the argument's record.
template <>
struct FromPython<elements::Ephemeris> {
    static bool extract(PyObject* object, elements::Ephemeris& out) {
        SharedBorrow<EphemerisObject> borrow;
        if (!borrow.acquire(object)) return false;
        out = borrow.get().get();
        return true;
    }
};

}  // namespace velunor::bindings
