// CRefTime: a reference time (100 ns units) with the conversions that
// filter code uses. A plain value; no lock, any thread.
#pragma once

#include <windows.h>
#include <strmif.h>

class CRefTime {
public:
    REFERENCE_TIME m_time = 0;

    CRefTime() noexcept = default;
    CRefTime(REFERENCE_TIME time) noexcept : m_time(time) {}
    // Milliseconds, as the platform's helper builds them.
    static CRefTime FromMillisecs(LONG ms) noexcept { return CRefTime(REFERENCE_TIME(ms) * 10000); }

    operator REFERENCE_TIME() const noexcept { return m_time; }
    CRefTime& operator=(REFERENCE_TIME time) noexcept { m_time = time; return *this; }
    CRefTime& operator+=(const CRefTime& other) noexcept { m_time += other.m_time; return *this; }
    CRefTime& operator-=(const CRefTime& other) noexcept { m_time -= other.m_time; return *this; }

    LONG Millisecs() const noexcept { return LONG(m_time / 10000); }
    REFERENCE_TIME GetUnits() const noexcept { return m_time; }
};
