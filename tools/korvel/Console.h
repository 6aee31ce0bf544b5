// What the tool says, and where. Inside the tool every text is UTF-8.
//
// On a console a text goes through WriteConsoleW, so that every character
// shows whatever the console's code page. To a pipe or a file it goes as
// UTF-8 bytes, lines ending in LF: the C runtime's text mode would end them
// in CR LF (under Wine too, where that breaks grep, cut and every script),
// and would write them in the ANSI code page.
#pragma once

#include <windows.h>
#include <cstdint>
#include <string>

enum class Stream { out, err };

void write(Stream stream, const std::string& utf8);
void print(Stream stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when the standard handle is a console (not a file or a pipe).
bool isConsole(Stream stream);
// The console's width in columns; 80 when it cannot be told.
int consoleWidth(Stream stream);

// A one-line progress bar on stderr, as wide as the console and redrawn at
// most every 100 ms; not drawn at all when stderr is not a console, so logs
// and pipes stay clean. With a total of 0 (a stream of unknown length) it
// counts seconds instead of drawing a bar.
class ProgressBar {
public:
    ProgressBar(std::string label, bool enabled);
    ~ProgressBar() { finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // True when a redraw is due: the caller makes the suffix only then.
    bool due() const { return shown && (!drawn || GetTickCount() - lastDraw >= 100); }
    void update(uint64_t done, uint64_t total, const std::string& suffix = "");
    // Clears the line so that what follows starts on a clean line.
    void finish();

private:
    std::string label;
    bool shown;
    bool drawn = false;
    DWORD lastDraw = 0;
    int width = 80;
};
