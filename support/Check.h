// HRESULT chains: check() throws the failing HRESULT itself so that a list of
// platform calls reads flat and is caught once at the edge of the operation.
#pragma once

#include <windows.h>
#include <cstdio>
#include <new>
#include <string>

inline void check(HRESULT hr)
{
    if (FAILED(hr)) throw hr;
}

inline void checkWin32(BOOL ok)
{
    if (!ok) {
        DWORD error = GetLastError();
        throw HRESULT(HRESULT_FROM_WIN32(error ? error : ERROR_GEN_FAILURE));
    }
}

inline void checkStatus(LSTATUS status)
{
    if (status != ERROR_SUCCESS) throw HRESULT(HRESULT_FROM_WIN32(status));
}

// A failing condition without an HRESULT of its own.
inline void checkThat(bool condition, HRESULT failure = E_FAIL)
{
    if (!condition) throw failure;
}

// What the exception being handled stands for as an HRESULT: the HRESULT
// itself, E_OUTOFMEMORY for bad_alloc, E_UNEXPECTED for anything else.
// Only inside a catch; a COM method's edge reaches it through answerOr.
inline HRESULT hresultFromCurrentException() noexcept
{
    try {
        throw;
    } catch (HRESULT hr) {
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// The edge helpers below are always inlined: on a streaming call (a pin's
// Receive, once per block) an out-of-line call costs more than the catch
// itself. The compiler keeps a large body out of line all the same unless
// the body says otherwise:
//   return answerOr(hresultFromCurrentException, [&]() KORVEL_STREAMING_BODY { ... });
#if defined(__GNUC__)
#define KORVEL_EDGE_INLINE inline __attribute__((always_inline))
#define KORVEL_STREAMING_BODY __attribute__((always_inline))
#else
#define KORVEL_EDGE_INLINE inline
#define KORVEL_STREAMING_BODY
#endif

// The catch at a host-facing edge, where nothing may be thrown across:
//   return answerOr(0, [&] { ...; return 1; });
// answers what body answers, or fallback when body throws anything.
template <class T, class Body>
KORVEL_EDGE_INLINE T answerOr(T fallback, Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// The same catch where the answer to a failure depends on what was thrown,
// as at a COM method:
//   return answerOr(hresultFromCurrentException, [&] { ...; return S_OK; });
// fallback runs inside the catch, so it still sees the exception.
template <class T, class Body>
KORVEL_EDGE_INLINE T answerOr(T (*fallback)() noexcept, Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return fallback();
    }
}

// "0x80040217": an HRESULT as messages give it, for a reader to look up.
inline std::string hresultText(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}
