// A non-owning reference to a callable: lets a non-template function take a caller's lambda
// without a heap allocation or a template, so its body can live in a .cpp file.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace velunor::core {

template <class Signature>
class FunctionRef;

// Valid only while the referenced callable lives: take it as a parameter, never store it.
template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
    template <class F, std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
                                            std::is_invocable_r_v<R, F&, Args...>,
                                        int> = 0>
    FunctionRef(F&& f) noexcept  // NOLINT(google-explicit-constructor): stands in for the callable
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, Args... args) -> R {
              auto& callable = *static_cast<std::remove_reference_t<F>*>(object);
              if constexpr (std::is_void_v<R>) {
                  callable(std::forward<Args>(args)...);
              } else {
                  return callable(std::forward<Args>(args)...);
              }
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

}  // namespace velunor::core
