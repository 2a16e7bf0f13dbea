// Compile-time facts about the C++ functions a binding names.
#pragma once

#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>

namespace velunor::bindings {

// Declared without a definition, so naming a type that none of the specializations below match
// fails to compile instead of yielding wrong facts.
template <class F>
struct callable;

template <class R, class... A>
struct callable<R (*)(A...)> {
    using result = R;
    using params = std::tuple<A...>;
    static constexpr bool is_member = false;
};
// Since C++17 noexcept is part of the function type, so R (*)(A...) does not match such a pointer;
// this form inherits its facts from the plain one.
template <class R, class... A>
struct callable<R (*)(A...) noexcept> : callable<R (*)(A...)> {};

template <class R, class C, class... A>
struct callable<R (C::*)(A...)> {
    using result = R;
    using params = std::tuple<A...>;
    using owner = C;
    static constexpr bool is_member = true;
    static constexpr bool is_const = false;
};
// The result, params and owner come from the base; the is_const declared here hides the base's
// false.
template <class R, class C, class... A>
struct callable<R (C::*)(A...) const> : callable<R (C::*)(A...)> {
    static constexpr bool is_const = true;
};
template <class R, class C, class... A>
struct callable<R (C::*)(A...) noexcept> : callable<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct callable<R (C::*)(A...) const noexcept> : callable<R (C::*)(A...) const> {};

// A captureless lambda named in a binding table: called like a free function.
template <class F>
    requires std::is_class_v<F> && requires { &F::operator(); }
// The signature is read from the call operator's member pointer, yet is_member is false and there
// is no owner. A generic lambda does not match, because the address of its templated operator() is
// ambiguous.
struct callable<F> {
    using result = typename callable<decltype(&F::operator())>::result;
    using params = typename callable<decltype(&F::operator())>::params;
    static constexpr bool is_member = false;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct Omittable;
template <class T>
struct is_omittable : std::false_type {};
template <class T>
struct is_omittable<Omittable<T>> : std::true_type {};

// Parameter types that can stand for an omitted argument.
template <class P>
inline constexpr bool can_be_absent_v = is_optional<std::remove_cvref_t<P>>::value ||
                                        is_omittable<std::remove_cvref_t<P>>::value || std::is_pointer_v<P>;

// For std::tuple<A, B, C>, a From of 1 gives std::tuple<B, C> and 0 gives the tuple unchanged;
// other values have no definition.
template <class Tuple, std::size_t From>
struct tuple_drop;
template <class Head, class... Tail>
struct tuple_drop<std::tuple<Head, Tail...>, 1> {
    using type = std::tuple<Tail...>;
};
template <class... Ts>
struct tuple_drop<std::tuple<Ts...>, 0> {
    using type = std::tuple<Ts...>;
};

}  // namespace velunor::bindings
