// Allocation for large arrays written first by many threads.
#pragma once

#include <memory>
#include <new>
#include <utility>

// An allocator that leaves elements made without a value uninitialised, so a
// large array can be sized and then first written (and first touched) by
// many threads.
template <class T>
struct NoInitAllocator : std::allocator<T>
{
    template <class U>
    struct rebind
    {
        using other = NoInitAllocator<U>;
    };
    NoInitAllocator() = default;
    template <class U>
    NoInitAllocator(const NoInitAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
