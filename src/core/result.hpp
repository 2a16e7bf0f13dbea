// Result<T, E>: the value of a core function or the typed error it failed with.
// Core code never throws across its functions; it returns one of these.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace velunor {

// Marks a value as a failure, so that returning Err{e} picks the error side of a Result even when
// T and E are the same type.
template <class E>
struct Err {
    E error;
};

// Deduces from a by-value parameter, which drops references and const from the stored type.
template <class E>
Err(E) -> Err<E>;

// Holds exactly one alternative, index 0 for the value and 1 for the error. Access goes by index,
// not type, so T and E may coincide.
template <class T, class E>
class [[nodiscard]] Result {
public:
    using value_type = T;
    using error_type = E;

    // Implicit, so a function can return a plain value; the constraint removes this overload when
    // T cannot be built from the argument.
    template <class U = T, std::enable_if_t<std::is_constructible_v<T, U&&>, int> = 0>
    Result(U&& value) : storage_(std::in_place_index<0>, std::forward<U>(value)) {}
    template <class F>
    Result(Err<F> err) : storage_(std::in_place_index<1>, std::move(err.error)) {}

    [[nodiscard]] bool ok() const noexcept { return storage_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // std::get throws std::bad_variant_access if the Result holds an error, so test ok() first;
    // error() has the mirrored precondition.
    T& value() & { return std::get<0>(storage_); }
    const T& value() const& { return std::get<0>(storage_); }
    T&& value() && { return std::get<0>(std::move(storage_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(storage_); }
    const E& error() const& { return std::get<1>(storage_); }
    E&& error() && { return std::get<1>(std::move(storage_)); }

private:
    std::variant<T, E> storage_;
};

// A success without a value.
struct Unit {
    friend bool operator==(Unit, Unit) { return true; }
};

template <class E>
using Status = Result<Unit, E>;

template <class T>
struct is_result : std::false_type {};
template <class T, class E>
struct is_result<Result<T, E>> : std::true_type {};
// Strips const and references first, so const Result<T, E>& also counts.
template <class T>
inline constexpr bool is_result_v = is_result<std::remove_cvref_t<T>>::value;

}  // namespace velunor
