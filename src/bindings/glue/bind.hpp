// Declarative class and function bindings.
//
// A class's binding is one table of its Python surface:
//
//   using B = Bind<ModifiedJulianDate>;
//   constexpr ClassItem kItems[] = {
//       B::constructor<&mjd::make, "(days, nanoseconds, time_system)">(),
//       B::getter<&ModifiedJulianDate::days>("days", "Whole days."),
//       B::method<&mjd::to_system, "to_system($self, time_system)">("Converts ..."),
//       B::repr<&mjd::repr>(),
//   };
//
// Every entry function is generated from the C++ signature of the function it calls: the
// arguments are bound to parameters by the signature line, the receiver is borrowed (shared for
// `const T&`, exclusive for `T&`), each parameter is extracted by its type with the argument-name
// rule applied to failures, and the result (a value, an optional, a vector, a tuple, a record, or a
// Result whose error converts through its family) becomes a new Python object.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bindings/glue/arguments.hpp"
#include "bindings/glue/callable.hpp"
#include "bindings/glue/class_type.hpp"
#include "bindings/glue/convert.hpp"
#include "bindings/glue/error_conversion.hpp"
#include "bindings/glue/errors.hpp"
#include "bindings/glue/signature.hpp"
#include "bindings/glue/type_text.hpp"
#include "bindings/glue/wrapper.hpp"
#include "core/record_fields.hpp"
#include "core/result.hpp"

namespace velunor::bindings {

// ---- parameters ------------------------------------------------------------------------------

// How one declared C++ parameter type is filled from its Python argument.
template <class P, class = void>
struct Param {
    using V = std::remove_cvref_t<P>;
    using Storage = V;
    static bool load(PyObject* object, std::optional<Storage>& storage) {
        storage.emplace();
        return FromPython<V>::extract(object, *storage);
    }
    static decltype(auto) pass(std::optional<Storage>& storage) {
        if constexpr (std::is_lvalue_reference_v<P>) {
            return static_cast<P>(*storage);
        } else {
            return std::move(*storage);
        }
    }
};

// `const U&` of a bound class: a shared borrow held for the call.
template <class U>
struct Param<const U&, std::enable_if_t<ClassInfo<U>::bound>> {
    using Storage = SharedBorrow<U>;
    static bool load(PyObject* object, std::optional<Storage>& storage) {
        storage.emplace();
        return storage->acquire(object);
    }
    static const U& pass(std::optional<Storage>& storage) { return storage->get(); }
};

// `U&` of a bound mutable class: an exclusive borrow held for the call.
template <class U>
struct Param<U&, std::enable_if_t<ClassInfo<U>::bound && !std::is_const_v<U>>> {
    using Storage = ExclusiveBorrow<U>;
    static bool load(PyObject* object, std::optional<Storage>& storage) {
        storage.emplace();
        return storage->acquire(object);
    }
    static U& pass(std::optional<Storage>& storage) { return storage->get(); }
};

// `const U*` of a bound class: an optional shared borrow (None or omitted gives nullptr).
template <class U>
struct Param<const U*, std::enable_if_t<ClassInfo<U>::bound>> {
    using Storage = SharedBorrow<U>;
    static bool load(PyObject* object, std::optional<Storage>& storage) {
        storage.emplace();
        if (object == nullptr || object == Py_None) return true;
        return storage->acquire(object);
    }
    static const U* pass(std::optional<Storage>& storage) {
        return storage->object() != nullptr ? &storage->get() : nullptr;
    }
};

// `std::optional<X>`: None or omitted gives an empty optional.
template <class X>
struct Param<std::optional<X>, void> {
    using Storage = std::optional<X>;
    static bool load(PyObject* object, std::optional<Storage>& storage) {
        storage.emplace();
        if (object == nullptr || object == Py_None) return true;
        X value{};
        if (!FromPython<X>::extract(object, value)) return false;
        storage->emplace(std::move(value));
        return true;
    }
    static std::optional<X> pass(std::optional<Storage>& storage) { return std::move(*storage); }
};
template <class X>
struct Param<const std::optional<X>&, void> : Param<std::optional<X>, void> {};

// A parameter with a non-None default: only an omitted argument leaves it empty; an explicit None
// is converted like any other value (and refused by a numeric or text type).
template <class T>
struct Omittable {
    std::optional<T> value;
};

template <class X>
struct Param<Omittable<X>, void> {
    using Storage = Omittable<X>;
    static bool load(PyObject* object, std::optional<Storage>& storage) {
        storage.emplace();
        if (object == nullptr) return true;
        X value{};
        if (!FromPython<X>::extract(object, value)) return false;
        storage->value.emplace(std::move(value));
        return true;
    }
    static Omittable<X> pass(std::optional<Storage>& storage) { return std::move(*storage); }
};

// `std::string_view`: the text's UTF-8 bytes, viewed in a bytes object that the call holds (the
// limited API has no borrowed UTF-8 view of a str).
struct Utf8View {
    PyRef bytes;
    std::string_view text;
};

template <>
struct Param<std::string_view, void> {
    using Storage = Utf8View;
    static bool load(PyObject* object, std::optional<Storage>& storage) {
        storage.emplace();
        if (!PyUnicode_Check(object)) {
            raise_cast_error(object, "str");
            return false;
        }
        storage->bytes = PyRef::steal(PyUnicode_AsUTF8String(object));
        if (!storage->bytes) return false;
        char* data = nullptr;
        Py_ssize_t size = 0;
        if (PyBytes_AsStringAndSize(storage->bytes.get(), &data, &size) != 0) return false;
        storage->text = std::string_view(data, static_cast<std::size_t>(size));
        return true;
    }
    static std::string_view pass(std::optional<Storage>& storage) { return storage->text; }
};

// `std::span<const T>`: any sequence, converted as a list parameter is, into a vector the call
// holds.
template <class T>
struct Param<std::span<const T>, void> {
    using Storage = std::vector<T>;
    static bool load(PyObject* object, std::optional<Storage>& storage) {
        storage.emplace();
        return FromPython<std::vector<T>>::extract(object, *storage);
    }
    static std::span<const T> pass(std::optional<Storage>& storage) { return *storage; }
};

// `PyObject*`: the argument object itself (borrowed for the call; nullptr when omitted).
template <>
struct Param<PyObject*, void> {
    using Storage = PyObject*;
    static bool load(PyObject* object, std::optional<Storage>& storage) {
        storage.emplace(object);
        return true;
    }
    static PyObject* pass(std::optional<Storage>& storage) { return *storage; }
};

// An instance of a bound class, type-checked in its turn but not yet borrowed: for an argument
// that may be the call's own receiver. The receiver is held exclusively before the arguments are
// read, so a shared borrow of the same object would fail with the borrow error before the body
// could say what is wrong; the body asks `is_receiver` first and borrows afterwards.
template <class U>
class InstanceArgument {
public:
    explicit InstanceArgument(PyObject* object) noexcept : object_(object) {}
    // Whether the argument is the object whose record the call holds as `receiver`.
    [[nodiscard]] bool is_receiver(const U& receiver) const noexcept { return &record_of<U>(object_) == &receiver; }
    // The shared borrow of the argument; false with the borrow error pending.
    [[nodiscard]] bool borrow(SharedBorrow<U>& into) const noexcept { return into.acquire_unchecked(object_); }

private:
    PyObject* object_;
};

template <class U>
struct Param<InstanceArgument<U>, std::enable_if_t<ClassInfo<U>::bound>> {
    using Storage = InstanceArgument<U>;
    static bool load(PyObject* object, std::optional<Storage>& storage) {
        if (!is_instance<U>(object)) {
            raise_cast_error(object, ClassInfo<U>::name);
            return false;
        }
        storage.emplace(object);
        return true;
    }
    static InstanceArgument<U> pass(std::optional<Storage>& storage) { return *storage; }
};

template <class Params, class Indices>
struct ParamStorage;
template <class... P, std::size_t... I>
struct ParamStorage<std::tuple<P...>, std::index_sequence<I...>> {
    using type = std::tuple<std::optional<typename Param<P>::Storage>...>;

    template <class Sig>
    static bool load(PyObject** slots, type& storage) {
        bool ok = true;
        ((ok = ok && load_one<Sig, P, I>(slots[I], std::get<I>(storage))), ...);
        return ok;
    }

    template <class Sig, class Q, std::size_t J>
    static bool load_one(PyObject* slot, std::optional<typename Param<Q>::Storage>& storage) {
        if constexpr (!can_be_absent_v<Q> && !std::is_same_v<Q, PyObject*>) {
            static_assert(J < Sig::parameter_count && Sig::parameter_required(J),
                          "an optional parameter must be a std::optional, a pointer or a PyObject*");
        }
        if (!Param<Q>::load(slot, storage)) {
            static constexpr std::string_view kName{Sig::parameter_name(J)};
            name_argument_error(kName);
            return false;
        }
        return true;
    }
};

template <class Params>
using ParamStorageOf = ParamStorage<Params, std::make_index_sequence<std::tuple_size_v<Params>>>;

// ---- results ---------------------------------------------------------------------------------

template <class R>
PyObject* result_into_python(R&& result) {
    using V = std::remove_cvref_t<R>;
    if constexpr (is_result_v<V>) {
        if (!result.ok()) {
            raise_error(result.error());
            return nullptr;
        }
        return result_into_python(std::move(result).value());
    } else if constexpr (std::is_same_v<V, PyObject*>) {
        return result;
    } else if constexpr (std::is_same_v<V, Unit>) {
        Py_IncRef(Py_None);
        return Py_None;
    } else {
        return IntoPython<V>::convert(std::forward<R>(result));
    }
}

template <class F>
PyObject* call_into_python(F&& call) {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        call();
        Py_IncRef(Py_None);
        return Py_None;
    } else {
        return result_into_python(call());
    }
}

// ---- receivers -------------------------------------------------------------------------------

enum class BorrowMode { Shared, Exclusive };

template <class T, BorrowMode Mode>
using BorrowOf = std::conditional_t<Mode == BorrowMode::Shared, SharedBorrow<T>, ExclusiveBorrow<T>>;

// What a callable takes as its receiver: the owner of a member function, or the first parameter
// of a free function.
template <class C, bool Member = C::is_member>
struct ReceiverParts {
    // A member function: the receiver is its object; constness decides the borrow.
    static constexpr BorrowMode mode = C::is_const ? BorrowMode::Shared : BorrowMode::Exclusive;
    using params = typename C::params;
};
template <class C>
struct ReceiverParts<C, false> {
    // A free function: the receiver is the first parameter; `T&` borrows exclusively.
    using first = std::tuple_element_t<0, typename C::params>;
    static constexpr BorrowMode mode = std::is_const_v<std::remove_reference_t<first>> || !std::is_reference_v<first>
                                           ? BorrowMode::Shared
                                           : BorrowMode::Exclusive;
    using params = typename tuple_drop<typename C::params, 1>::type;
};

template <auto Fn>
struct ReceiverOf : ReceiverParts<callable<decltype(Fn)>> {};

template <auto Fn, class Receiver, class Storage, std::size_t... I>
decltype(auto) invoke_with(Receiver&& receiver, Storage& storage, std::index_sequence<I...>, auto params_tag) {
    using Params = typename decltype(params_tag)::type;
    return std::invoke(Fn, std::forward<Receiver>(receiver),
                       Param<std::tuple_element_t<I, Params>>::pass(std::get<I>(storage))...);
}

template <auto Fn, class Storage, std::size_t... I>
decltype(auto) invoke_free(Storage& storage, std::index_sequence<I...>, auto params_tag) {
    using Params = typename decltype(params_tag)::type;
    return std::invoke(Fn, Param<std::tuple_element_t<I, Params>>::pass(std::get<I>(storage))...);
}

// ---- entry functions -------------------------------------------------------------------------

template <class Sig>
bool bind_slots(const char* class_name, PyObject* args, PyObject* kwargs, PyObject** slots) {
    // The common call gives its arguments by position and fits the parameter list: fill the slots
    // directly and leave every misfit (and every keyword) to the full binder and its messages.
    if (kwargs == nullptr && Sig::keyword_only_count == 0) {
        const Py_ssize_t n = args != nullptr ? PyTuple_Size(args) : 0;
        if (n >= static_cast<Py_ssize_t>(Sig::required_count) &&
            n <= static_cast<Py_ssize_t>(Sig::positional_count)) {
            for (Py_ssize_t i = 0; i < n; ++i) slots[i] = PyTuple_GetItem(args, i);
            return true;
        }
    }
    return bind_arguments(Sig::view, class_name, args, kwargs, slots);
}

// A method of T: bind, borrow the receiver, extract, call, convert.
template <class T, auto Fn, FixedString Line>
PyObject* method_entry(PyObject* self, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        using Sig = Signature<Line>;
        using Recv = ReceiverOf<Fn>;
        using Params = typename Recv::params;
        static_assert(std::tuple_size_v<Params> == Sig::parameter_count,
                      "the signature line and the C++ function disagree on the parameter count");
        PyObject* slots[Sig::parameter_count + 1] = {};
        if (!bind_slots<Sig>(ClassInfo<T>::name, args, kwargs, slots)) return nullptr;
        BorrowOf<T, Recv::mode> receiver;
        if (!receiver.acquire(self)) return nullptr;
        typename ParamStorageOf<Params>::type storage;
        if (!ParamStorageOf<Params>::template load<Sig>(slots, storage)) return nullptr;
        return call_into_python([&]() -> decltype(auto) {
            return invoke_with<Fn>(receiver.get(), storage, std::make_index_sequence<Sig::parameter_count>{},
                                   std::type_identity<Params>{});
        });
    });
}

template <class T, auto Fn, FixedString Line>
PyObject* method_noargs_entry(PyObject* self, PyObject*) {
    return method_entry<T, Fn, Line>(self, nullptr, nullptr);
}

// A static method, class method or module function: no receiver.
template <class T, auto Fn, FixedString Line>
PyObject* free_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        using Sig = Signature<Line>;
        using Params = typename callable<decltype(Fn)>::params;
        static_assert(std::tuple_size_v<Params> == Sig::parameter_count,
                      "the signature line and the C++ function disagree on the parameter count");
        PyObject* slots[Sig::parameter_count + 1] = {};
        const char* class_name = nullptr;
        if constexpr (!std::is_void_v<T>) class_name = ClassInfo<T>::name;
        if (!bind_slots<Sig>(class_name, args, kwargs, slots)) return nullptr;
        typename ParamStorageOf<Params>::type storage;
        if (!ParamStorageOf<Params>::template load<Sig>(slots, storage)) return nullptr;
        return call_into_python([&]() -> decltype(auto) {
            return invoke_free<Fn>(storage, std::make_index_sequence<Sig::parameter_count>{}, std::type_identity<Params>{});
        });
    });
}

template <class T, auto Fn, FixedString Line>
PyObject* free_noargs_entry(PyObject* self, PyObject*) {
    return free_entry<T, Fn, Line>(self, nullptr, nullptr);
}

// __new__: the constructor function builds the record, which moves into an object of `type`.
template <class T, auto Fn, FixedString Line>
PyObject* constructor_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        using Sig = Signature<Line>;
        using Params = typename callable<decltype(Fn)>::params;
        static_assert(std::tuple_size_v<Params> == Sig::parameter_count,
                      "the signature line and the C++ function disagree on the parameter count");
        PyObject* slots[Sig::parameter_count + 1] = {};
        if (!bind_slots<Sig>(ClassInfo<T>::name, args, kwargs, slots)) return nullptr;
        typename ParamStorageOf<Params>::type storage;
        if (!ParamStorageOf<Params>::template load<Sig>(slots, storage)) return nullptr;
        auto made = invoke_free<Fn>(storage, std::make_index_sequence<Sig::parameter_count>{}, std::type_identity<Params>{});
        if constexpr (is_result_v<decltype(made)>) {
            if (!made.ok()) {
                raise_error(made.error());
                return nullptr;
            }
            return into_python_with_type<T>(std::move(made).value(), type);
        } else {
            return into_python_with_type<T>(std::move(made), type);
        }
    });
}

// ---- properties ------------------------------------------------------------------------------

template <class M>
struct member_traits;
template <class C, class F>
struct member_traits<F C::*> {
    using owner = C;
    using field = F;
};

// Whether a getter function takes its record as `T&`: it then holds the record exclusively.
template <class T, auto Get>
inline constexpr bool kExclusiveGetter = !std::is_member_object_pointer_v<decltype(Get)> &&
                                         std::is_invocable_v<decltype(Get), T&> &&
                                         !std::is_invocable_v<decltype(Get), const T&>;

// A getter reads a copy of a field (or the value of a function of the record) under a shared
// borrow, or an exclusive one for a function taking `T&` (a value computed with the record's
// caches). The descriptor only ever sees instances of its class, so no instance check is made.
template <class T, auto Get>
PyObject* getter_entry(PyObject* self, void*) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        std::conditional_t<kExclusiveGetter<T, Get>, ExclusiveBorrow<T>, SharedBorrow<T>> borrow;
        if (!borrow.acquire_unchecked(self)) return nullptr;
        if constexpr (std::is_member_object_pointer_v<decltype(Get)>) {
            using F = typename member_traits<decltype(Get)>::field;
            return result_into_python(F(borrow.get().*Get));
        } else {
            return call_into_python([&]() -> decltype(auto) { return std::invoke(Get, borrow.get()); });
        }
    });
}

// A setter refuses deletion, extracts its value by the field's type with the parameter name
// "value" (or the name a setter function declares), and only then takes the exclusive borrow:
// Python code that the conversion runs (__float__, __index__, a sequence's items) may read the
// receiver. An integer out of the field's range is refused naming the property itself, whose name
// the class type hands over as the closure.
template <class T, auto Set, FixedString ParamName>
int setter_entry(PyObject* self, PyObject* value, void* closure) {
    return guarded<int>(-1, [&]() -> int {
        if (value == nullptr) {
            PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
            return -1;
        }
        if constexpr (std::is_member_object_pointer_v<decltype(Set)>) {
            using F = typename member_traits<decltype(Set)>::field;
            std::optional<typename Param<F>::Storage> storage;
            if (!Param<F>::load(value, storage)) {
                name_argument_error(ParamName.view(), static_cast<const char*>(closure));
                return -1;
            }
            ExclusiveBorrow<T> borrow;
            if (!borrow.acquire_unchecked(self)) return -1;
            borrow.get().*Set = Param<F>::pass(storage);
            return 0;
        } else {
            using Params = typename callable<decltype(Set)>::params;
            using V = std::tuple_element_t<1, Params>;
            std::optional<typename Param<V>::Storage> storage;
            if (!Param<V>::load(value, storage)) {
                name_argument_error(ParamName.view(), static_cast<const char*>(closure));
                return -1;
            }
            ExclusiveBorrow<T> borrow;
            if (!borrow.acquire_unchecked(self)) return -1;
            using R = std::invoke_result_t<decltype(Set), T&, V>;
            if constexpr (std::is_void_v<R>) {
                std::invoke(Set, borrow.get(), Param<V>::pass(storage));
            } else {
                auto outcome = std::invoke(Set, borrow.get(), Param<V>::pass(storage));
                if (!outcome.ok()) {
                    raise_error(outcome.error());
                    return -1;
                }
            }
            return 0;
        }
    });
}

template <class R>
struct result_value {
    using type = typename R::value_type;
};

// The value a getter produces: the field's type, or the function's result (unwrapped from a
// Result).
template <auto Get, class = void>
struct getter_value {
    using R = std::remove_cvref_t<typename callable<decltype(Get)>::result>;
    using type = typename std::conditional_t<is_result_v<R>, result_value<R>, std::type_identity<R>>::type;
};
template <auto Get>
struct getter_value<Get, std::enable_if_t<std::is_member_object_pointer_v<decltype(Get)>>> {
    using type = typename member_traits<decltype(Get)>::field;
};
template <auto Get>
using getter_value_t = typename getter_value<Get>::type;

// ---- slots -----------------------------------------------------------------------------------

template <class T, auto Fn>
PyObject* text_slot_entry(PyObject* self) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        SharedBorrow<T> borrow;
        if (!borrow.acquire(self)) return nullptr;
        return result_into_python(std::invoke(Fn, borrow.get()));
    });
}

template <class T, auto Fn>
Py_hash_t hash_slot_entry(PyObject* self) {
    return guarded<Py_hash_t>(-1, [&]() -> Py_hash_t {
        SharedBorrow<T> borrow;
        if (!borrow.acquire(self)) return -1;
        auto h = static_cast<Py_hash_t>(std::invoke(Fn, borrow.get()));
        return h == -1 ? -2 : h;
    });
}

template <class T, auto Fn>
Py_ssize_t len_slot_entry(PyObject* self) {
    return guarded<Py_ssize_t>(-1, [&]() -> Py_ssize_t {
        SharedBorrow<T> borrow;
        if (!borrow.acquire(self)) return -1;
        return static_cast<Py_ssize_t>(std::invoke(Fn, borrow.get()));
    });
}

inline PyObject* not_implemented() {
    Py_IncRef(Py_NotImplemented);
    return Py_NotImplemented;
}

inline PyObject* bool_object(bool value) {
    PyObject* result = value ? Py_True : Py_False;
    Py_IncRef(result);
    return result;
}

// Rich comparison. A function returning bool answers == and != only; one returning an ordering
// answers all six; one taking the operator code answers as it decides (PyObject* or bool). When
// either operand cannot be borrowed as T the comparison answers NotImplemented.
template <class T, auto Fn>
PyObject* richcompare_entry(PyObject* a, PyObject* b, int op) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        SharedBorrow<T> left, right;
        if (!left.acquire(a) || !right.acquire(b)) {
            PyErr_Clear();
            return not_implemented();
        }
        using C = callable<decltype(Fn)>;
        if constexpr (std::tuple_size_v<typename C::params> == 3) {
            return result_into_python(std::invoke(Fn, left.get(), right.get(), op));
        } else {
            using R = typename C::result;
            if constexpr (std::is_same_v<R, bool>) {
                if (op != Py_EQ && op != Py_NE) return not_implemented();
                bool equal = std::invoke(Fn, left.get(), right.get());
                return bool_object(op == Py_EQ ? equal : !equal);
            } else {
                auto order = std::invoke(Fn, left.get(), right.get());
                switch (op) {
                    case Py_LT: return bool_object(order < 0);
                    case Py_LE: return bool_object(order <= 0);
                    case Py_EQ: return bool_object(order == 0);
                    case Py_NE: return bool_object(order != 0);
                    case Py_GT: return bool_object(order > 0);
                    case Py_GE: return bool_object(order >= 0);
                }
                return not_implemented();
            }
        }
    });
}

// A binary operator: the first overload whose operand types both match is called; otherwise
// NotImplemented, so Python tries the reflected operation.
template <auto Fn>
bool try_binary(PyObject* a, PyObject* b, PyObject*& result) {
    using Params = typename callable<decltype(Fn)>::params;
    using A = std::remove_cvref_t<std::tuple_element_t<0, Params>>;
    using B = std::remove_cvref_t<std::tuple_element_t<1, Params>>;
    if (!is_instance<A>(a) || !is_instance<B>(b)) return false;
    SharedBorrow<A> left;
    SharedBorrow<B> right;
    if (!left.acquire_unchecked(a) || !right.acquire_unchecked(b)) {
        result = nullptr;
        return true;
    }
    result = call_into_python([&]() -> decltype(auto) { return std::invoke(Fn, left.get(), right.get()); });
    return true;
}

template <auto... Fns>
PyObject* binary_entry(PyObject* a, PyObject* b) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        PyObject* result = nullptr;
        if ((try_binary<Fns>(a, b, result) || ...)) return result;
        return not_implemented();
    });
}

template <class T, auto Fn>
PyObject* unary_entry(PyObject* self) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        SharedBorrow<T> borrow;
        if (!borrow.acquire(self)) return nullptr;
        return call_into_python([&]() -> decltype(auto) { return std::invoke(Fn, borrow.get()); });
    });
}

// The key of a mapping slot, converted by the type of the slot function's key parameter (a
// `PyObject*` parameter takes the object as it is); a failure names the key's argument.
template <auto Fn, std::size_t Index, FixedString KeyName>
struct SlotArgument {
    using P = std::tuple_element_t<Index, typename callable<decltype(Fn)>::params>;
    std::optional<typename Param<P>::Storage> storage;

    bool load(PyObject* object) {
        if (Param<P>::load(object, storage)) return true;
        name_argument_error(KeyName.view());
        return false;
    }
    decltype(auto) pass() { return Param<P>::pass(storage); }
};

template <class T, auto Fn, FixedString KeyName>
PyObject* getitem_entry(PyObject* self, PyObject* key) {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        SharedBorrow<T> borrow;
        if (!borrow.acquire(self)) return nullptr;
        SlotArgument<Fn, 1, KeyName> argument;
        if (!argument.load(key)) return nullptr;
        return call_into_python([&]() -> decltype(auto) { return std::invoke(Fn, borrow.get(), argument.pass()); });
    });
}

template <class T, auto Fn, FixedString KeyName>
int contains_entry(PyObject* self, PyObject* key) {
    return guarded<int>(-1, [&]() -> int {
        SharedBorrow<T> borrow;
        if (!borrow.acquire(self)) return -1;
        SlotArgument<Fn, 1, KeyName> argument;
        if (!argument.load(key)) return -1;
        auto answer = std::invoke(Fn, borrow.get(), argument.pass());
        if constexpr (is_result_v<decltype(answer)>) {
            if (!answer.ok()) {
                raise_error(answer.error());
                return -1;
            }
            return *answer ? 1 : 0;
        } else {
            return answer ? 1 : 0;
        }
    });
}

// The outcome of a function behind an integer-valued slot: nothing, or a Status whose error
// converts through its family. 0 on success, -1 with the exception set.
template <class F>
int int_slot_outcome(F&& call) {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        call();
    } else {
        static_assert(is_result_v<R>, "an item assignment or deletion returns nothing or a Status");
        auto outcome = call();
        if (!outcome.ok()) {
            raise_error(outcome.error());
            return -1;
        }
    }
    return 0;
}

// Item assignment and deletion (one slot; a deletion comes without a value). The receiver is held
// exclusively for the call, then the key and (for an assignment) the value are converted, in that
// order, each failure naming its argument.
template <class T, auto Set, auto Del, FixedString KeyName, FixedString ValueName>
int ass_subscript_entry(PyObject* self, PyObject* key, PyObject* value) {
    return guarded<int>(-1, [&]() -> int {
        ExclusiveBorrow<T> borrow;
        if (!borrow.acquire(self)) return -1;
        if (value == nullptr) {
            SlotArgument<Del, 1, KeyName> k;
            if (!k.load(key)) return -1;
            return int_slot_outcome([&]() -> decltype(auto) { return std::invoke(Del, borrow.get(), k.pass()); });
        }
        SlotArgument<Set, 1, KeyName> k;
        if (!k.load(key)) return -1;
        SlotArgument<Set, 2, ValueName> v;
        if (!v.load(value)) return -1;
        return int_slot_outcome([&]() -> decltype(auto) { return std::invoke(Set, borrow.get(), k.pass(), v.pass()); });
    });
}

template <class T, auto Fn>
PyObject* producer_entry() {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        return call_into_python([&]() -> decltype(auto) { return std::invoke(Fn); });
    });
}

// ---- the table entries ------------------------------------------------------------------------

template <class Entry>
void* fn_ptr(Entry entry) {
    return reinterpret_cast<void*>(entry);
}

// Whether a described record's fields become its Python getters. A class whose Python face shows
// its values otherwise (CartesianVector shows x, y, z where its record has `inner`) sets it false.
template <class T>
inline constexpr bool kFieldGetters = true;

template <class T>
struct Bind {
    // Class constructor: `Line` is the parameter list, "(days, nanoseconds, time_system)".
    template <auto Fn, FixedString Line>
    static ClassItem constructor() {
        return ClassItem{ItemKind::Slot, Py_tp_new, nullptr, Line.data, nullptr,
                         fn_ptr(&constructor_entry<T, Fn, Line>)};
    }

    template <auto Fn, FixedString Line>
    static ClassItem method(const char* doc) {
        if constexpr (Signature<Line>::parameter_count == 0) {
            return ClassItem{ItemKind::InstanceMethod, METH_NOARGS, Signature<Line>::view.function_name, Line.data,
                             doc, fn_ptr(&method_noargs_entry<T, Fn, Line>)};
        } else {
            return ClassItem{ItemKind::InstanceMethod, METH_VARARGS | METH_KEYWORDS,
                             Signature<Line>::view.function_name, Line.data, doc, fn_ptr(&method_entry<T, Fn, Line>)};
        }
    }

    template <auto Fn, FixedString Line>
    static ClassItem static_method(const char* doc) {
        constexpr int flags = Signature<Line>::parameter_count == 0 ? METH_NOARGS : METH_VARARGS | METH_KEYWORDS;
        void* entry = Signature<Line>::parameter_count == 0 ? fn_ptr(&free_noargs_entry<T, Fn, Line>)
                                                            : fn_ptr(&free_entry<T, Fn, Line>);
        return ClassItem{ItemKind::StaticMethod, flags | METH_STATIC, Signature<Line>::view.function_name, Line.data,
                         doc, entry};
    }

    template <auto Fn, FixedString Line>
    static ClassItem class_method(const char* doc) {
        constexpr int flags = Signature<Line>::parameter_count == 0 ? METH_NOARGS : METH_VARARGS | METH_KEYWORDS;
        void* entry = Signature<Line>::parameter_count == 0 ? fn_ptr(&free_noargs_entry<T, Fn, Line>)
                                                            : fn_ptr(&free_entry<T, Fn, Line>);
        return ClassItem{ItemKind::ClassMethod, flags | METH_CLASS, Signature<Line>::view.function_name, Line.data,
                         doc, entry};
    }

    template <auto Get>
    static ClassItem getter(const char* name, const char* doc = nullptr) {
        return ClassItem{ItemKind::Getter, 0, name, nullptr, doc, fn_ptr(&getter_entry<T, Get>)};
    }

    // A getter listed with its type among the class doc's attributes: a value computed from the
    // record (its described fields are listed already).
    template <auto Get>
    static ClassItem attribute(const char* name, const char* doc) {
        ClassItem item = getter<Get>(name, doc);
        item.type_text = &append_type_text<getter_value_t<Get>>;
        return item;
    }

    template <auto Set, FixedString ParamName = "value">
    static ClassItem setter(const char* name, const char* doc = nullptr) {
        static_assert(ClassInfo<T>::is_mutable, "frozen classes have no setters");
        return ClassItem{ItemKind::Setter, 0, name, nullptr, doc, fn_ptr(&setter_entry<T, Set, ParamName>)};
    }

    // A class attribute: the value of Fn(), converted once when the type is created.
    template <auto Fn>
    static ClassItem class_attribute(const char* name) {
        return ClassItem{ItemKind::ClassAttribute, 0, name, nullptr, nullptr, fn_ptr(&producer_entry<T, Fn>)};
    }

    // A class attribute whose every read calls Fn() anew (a fresh object each time).
    template <auto Fn>
    static ClassItem fresh_class_attribute(const char* name) {
        return ClassItem{ItemKind::FreshClassAttribute, 0, name, nullptr, nullptr, fn_ptr(&producer_entry<T, Fn>)};
    }

    template <auto Fn>
    static ClassItem repr() {
        return slot(Py_tp_repr, fn_ptr(&text_slot_entry<T, Fn>));
    }
    template <auto Fn>
    static ClassItem str() {
        return slot(Py_tp_str, fn_ptr(&text_slot_entry<T, Fn>));
    }
    template <auto Fn>
    static ClassItem richcompare() {
        return slot(Py_tp_richcompare, fn_ptr(&richcompare_entry<T, Fn>));
    }
    template <auto Fn>
    static ClassItem hash() {
        return slot(Py_tp_hash, fn_ptr(&hash_slot_entry<T, Fn>));
    }
    template <auto Fn>
    static ClassItem len() {
        return slot(Py_mp_length, fn_ptr(&len_slot_entry<T, Fn>));
    }
    // Item reading and membership: the key converts by the function's second parameter type
    // (`PyObject*` takes it unconverted), a failure naming `KeyName`.
    template <auto Fn, FixedString KeyName = "key">
    static ClassItem getitem() {
        return slot(Py_mp_subscript, fn_ptr(&getitem_entry<T, Fn, KeyName>));
    }
    template <auto Fn, FixedString KeyName = "key">
    static ClassItem contains() {
        return slot(Py_sq_contains, fn_ptr(&contains_entry<T, Fn, KeyName>));
    }
    // Item assignment `Set(T&, key, value)` and deletion `Del(T&, key)`, returning nothing or a
    // Status (KeyNotFound becomes KeyError).
    template <auto Set, auto Del, FixedString KeyName = "key", FixedString ValueName = "value">
    static ClassItem setitem() {
        static_assert(ClassInfo<T>::is_mutable, "frozen classes have no item assignment");
        return slot(Py_mp_ass_subscript, fn_ptr(&ass_subscript_entry<T, Set, Del, KeyName, ValueName>));
    }
    template <auto... Fns>
    static ClassItem add() {
        return slot(Py_nb_add, fn_ptr(&binary_entry<Fns...>));
    }
    template <auto... Fns>
    static ClassItem subtract() {
        return slot(Py_nb_subtract, fn_ptr(&binary_entry<Fns...>));
    }
    template <auto Fn>
    static ClassItem negative() {
        return slot(Py_nb_negative, fn_ptr(&unary_entry<T, Fn>));
    }
    template <auto Fn>
    static ClassItem to_float() {
        return slot(Py_nb_float, fn_ptr(&unary_entry<T, Fn>));
    }
    template <auto Fn>
    static ClassItem iter() {
        return slot(Py_tp_iter, fn_ptr(&unary_entry<T, Fn>));
    }

    static ClassItem slot(int id, void* function) {
        return ClassItem{ItemKind::Slot, id, nullptr, nullptr, nullptr, function};
    }

    // The class's description with its size and release, for ClassInfo<T>::spec(). A record
    // whose fields are described (core/record_fields.hpp) gets a getter per field, listed with
    // its type and doc in the class doc's "Attributes:" section, ahead of the declared items.
    static ClassTypeSpec spec(const char* doc, std::span<const ClassItem> items,
                              std::span<const ClassItem> record_items = {}) {
        if constexpr (core::DescribedRecord<T> && kFieldGetters<T>) {
            static const std::vector<ClassItem> all = [&] {
                std::vector<ClassItem> joined = field_getters(std::make_index_sequence<core::field_count_v<T>>{});
                joined.insert(joined.end(), items.begin(), items.end());
                return joined;
            }();
            items = all;
        }
        return ClassTypeSpec{ClassInfo<T>::name, ClassInfo<T>::module_text, doc,
                             static_cast<int>(sizeof(ObjectOf<T>)), &dealloc<T>, record_items, items};
    }

private:
    template <std::size_t I>
    static constexpr auto kField = std::get<I>(core::RecordFields<T>::fields);

    template <std::size_t... I>
    static std::vector<ClassItem> field_getters(std::index_sequence<I...>) {
        return {ClassItem{ItemKind::Getter, 0, kField<I>.name.data(), nullptr, kField<I>.doc.data(),
                          fn_ptr(&getter_entry<T, kField<I>.member>),
                          &append_type_text<typename decltype(kField<I>)::field_type>}...};
    }
};

// A module-level function: its static method definition, made once.
template <auto Fn, FixedString Line>
PyMethodDef* function_def(const char* doc) {
    static const std::string full_doc = std::string(Line.data) + "\n--\n\n" + (doc ? doc : "");
    static PyMethodDef def = [] {
        if constexpr (Signature<Line>::parameter_count == 0) {
            return PyMethodDef{Signature<Line>::view.function_name,
                               reinterpret_cast<PyCFunction>(&free_noargs_entry<void, Fn, Line>), METH_NOARGS,
                               full_doc.c_str()};
        } else {
            return PyMethodDef{Signature<Line>::view.function_name,
                               reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(&free_entry<void, Fn, Line>)),
                               METH_VARARGS | METH_KEYWORDS, full_doc.c_str()};
        }
    }();
    return &def;
}

}  // namespace velunor::bindings
