// A 64-bit identity of a member-function pointer, shared by event delegates and callback
// objects so that subscriptions and bindings are matched by two machine words.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

// Folds the representation of a member-function pointer into 64 bits. On the Itanium ABI a
// member-function pointer is a code address (or a small vtable offset) plus a this-adjustment
// that is small in practice; rotating the adjustment into the high bits keeps distinct
// functions distinct while staying a plain value that compares in one instruction.
template <typename Method>
std::uint64_t ZMethodIdentity(Method method)
{
    static_assert(std::is_member_function_pointer<Method>::value,
                  "a method identity is taken from a member-function pointer");
    static_assert(sizeof(Method) <= 2 * sizeof(std::uint64_t),
                  "unexpected member-function pointer layout");
    std::uint64_t words[2] = {0, 0};
    std::memcpy(words, &method, sizeof(Method));
    return words[0] ^ ((words[1] << 48) | (words[1] >> 16));
}

// The class that declares a member function, from the member-function pointer's type.
template <typename Method>
struct ZMethodClass;

template <typename C, typename R, typename... P>
struct ZMethodClass<R (C::*)(P...)> {
    using Type = C;
};

template <typename C, typename R, typename... P>
struct ZMethodClass<R (C::*)(P...) const> {
    using Type = C;
};

template <typename C, typename R, typename... P>
struct ZMethodClass<R (C::*)(P...) noexcept> {
    using Type = C;
};

template <typename C, typename R, typename... P>
struct ZMethodClass<R (C::*)(P...) const noexcept> {
    using Type = C;
};
