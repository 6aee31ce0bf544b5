// The body of the one destructor slot of a host-facing class: what
// Microsoft's compiler calls the scalar deleting destructor. Destroys the
// object, frees its memory when bit 0 of flags is set, answers its address.
#pragma once

#include <new>

template <class T>
inline void* scalarDelete(T* self, unsigned flags) noexcept
{
    self->~T();
    if (flags & 1) ::operator delete(static_cast<void*>(self));
    return self;
}
