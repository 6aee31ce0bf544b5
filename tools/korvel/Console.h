// Terminal helpers: a progress bar that shows only on a console.
#pragma once

#include <windows.h>
#include <cstdio>
#include <string>

// True when the standard handle is a terminal (not a file or a pipe).
inline bool isTerminal(DWORD which)
{
    HANDLE h = GetStdHandle(which);
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_CHAR;
}

// A one-line progress bar on stderr, redrawn at most every 100 ms; silent
// when stderr is not a terminal, so logs and pipes stay clean.
class ProgressBar {
public:
    explicit ProgressBar(std::string label) : label(std::move(label)), shown(isTerminal(STD_ERROR_HANDLE)) {}
    ~ProgressBar() { finish(); }

    void update(double fraction, const char* suffix = "")
    {
        if (!shown) return;
        const DWORD now = GetTickCount();
        if (drawn && now - lastDraw < 100 && fraction < 1.0) return;
        lastDraw = now;
        drawn = true;
        if (fraction < 0) fraction = 0;
        if (fraction > 1) fraction = 1;
        const int width = 30;
        const int filled = int(fraction * width + 0.5);
        std::fprintf(stderr, "\r%s [%.*s%*s] %3d%% %s", label.c_str(), filled, "##############################",
                     width - filled, "", int(fraction * 100 + 0.5), suffix);
        std::fflush(stderr);
    }
    // Ends the line (clears it) so that the summary starts on a clean line.
    void finish()
    {
        if (shown && drawn) {
            std::fprintf(stderr, "\r%*s\r", 79, "");
            std::fflush(stderr);
        }
        drawn = false;
    }

private:
    std::string label;
    bool shown;
    bool drawn = false;
    DWORD lastDraw = 0;
};
