// A 64-bit identity of a member-function pointer, shared by event delegates and callback
// objects so that subscriptions and bindings are matched by two machine words.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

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

// A small number of its own for every class that declares a subscribed or bound member
// function, handed out on first use.
std::uint32_t ZNextMethodClassNumber();

template <typename C>
std::uint32_t ZMethodClassNumber()
{
    static const std::uint32_t number = ZNextMethodClassNumber();
    return number;
}

// On the Itanium ABI as x86-64 lays it out, a member-function pointer is a code address, or
// for a virtual function 1 plus its vtable offset, followed by a this-adjustment that is small
// in practice. A code address names one function by itself; it is kept with the adjustment
// rotated into the high bits. A vtable offset does not: unrelated classes put different
// functions at the same slot, so a virtual function's identity also carries the number of its
// declaring class. The two forms never meet, as code addresses are even and vtable entries odd.
template <typename Method>
std::uint64_t ZMethodIdentity(Method method)
{
    static_assert(std::is_member_function_pointer<Method>::value,
                  "a method identity is taken from a member-function pointer");
    static_assert(sizeof(Method) <= 2 * sizeof(std::uint64_t),
                  "unexpected member-function pointer layout");
    std::uint64_t words[2] = {0, 0};
    std::memcpy(words, &method, sizeof(Method));
    if ((words[0] & 1u) == 0)
        return words[0] ^ ((words[1] << 48) | (words[1] >> 16));
    const std::uint64_t slot = words[0] & 0xFFFFu;
    const std::uint64_t adjustment = words[1] & 0xFFFFu;
    const std::uint64_t owner = ZMethodClassNumber<typename ZMethodClass<Method>::Type>();
    return (owner << 32) | (adjustment << 16) | slot;
}
