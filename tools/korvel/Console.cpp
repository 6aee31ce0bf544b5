/*
 * Sends UTF-8 text to a standard stream and draws a progress line on stderr. Formatted text is
 * built whole in memory and then goes through write(), which asks the handle whether it is a
 * console and picks wide characters or raw bytes. The progress bar takes the same route: update()
 * redraws in place from a carriage return, and finish() blanks the line before other output
 * follows.
 */
#include "tools/korvel/Console.h"

#include "support/Text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

HANDLE handleOf(Stream stream)
{
    return GetStdHandle(stream == Stream::out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

std::string formatList(const char* format, va_list list)
{
    va_list copy;
    // The first vsnprintf uses up its va_list, so it gets a copy and the original stays fresh for
    // a second pass.
    va_copy(copy, list);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    // n leaves out the terminator: 511 bytes still fit in small, 512 need the heap.
    if (size_t(n) < sizeof small) return std::string(small, size_t(n));
    std::vector<char> big(size_t(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, list);
    return std::string(big.data(), size_t(n));
}

}  // namespace

bool isConsole(Stream stream)
{
    DWORD mode = 0;
    return GetConsoleMode(handleOf(stream), &mode) != 0;
}

int consoleWidth(Stream stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    if (!GetConsoleScreenBufferInfo(handleOf(stream), &info)) return 80;
    // Both edges are inclusive: columns 0 to 119 make 120.
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    return width >= 20 ? width : 80;
}

void write(Stream stream, const std::string& utf8)
{
    if (utf8.empty()) return;
    HANDLE handle = handleOf(stream);
    if (!handle || handle == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0, done = 0;
    if (GetConsoleMode(handle, &mode)) {
        // Wine: its console shows characters beyond the first 65536 (emoji)
        // as two replacement characters; Windows' console shows them.
        const std::wstring wide = wideFromUtf8(utf8);
        WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &done, nullptr);
        return;
    }
    // A closed pipe (korvel list | head -1) is no failure of the command:
    // what the reader did not want is dropped.
    const char* p = utf8.data();
    size_t left = utf8.size();
    // A pipe may take only part, so the rest is offered again; done > 0 ends the loop if nothing
    // moves.
    while (left > 0 && WriteFile(handle, p, DWORD(left), &done, nullptr) && done > 0) {
        p += done;
        left -= done;
    }
}

void print(Stream stream, const char* format, ...)
{
    va_list list;
    va_start(list, format);
    const std::string text = formatList(format, list);
    va_end(list);
    write(stream, text);
}

std::string formatText(const char* format, ...)
{
    va_list list;
    va_start(list, format);
    std::string text = formatList(format, list);
    va_end(list);
    return text;
}

ProgressBar::ProgressBar(std::string label, bool enabled)
    : label(std::move(label)), shown(enabled && isConsole(Stream::err))
{
    if (shown) width = consoleWidth(Stream::err);
}

void ProgressBar::update(uint64_t done, uint64_t total, const std::string& suffix)
{
    if (!shown) return;
    const DWORD now = GetTickCount();
    const bool last = total > 0 && done >= total;
    // Unsigned subtraction stays right when the tick count wraps. The last step is drawn however
    // soon it comes, so the bar can end at 100%.
    if (drawn && now - lastDraw < 100 && !last) return;
    lastDraw = now;
    drawn = true;
    // One column short of the width: a console wraps a line that fills it.
    std::string line = "\r" + label + " ";
    if (total > 0) {
        const double fraction = std::min(1.0, double(done) / double(total));
        // Width 80, a 4-character label and no suffix leave 66 for the bar: 4 + 1 + 1 + 66 + 2 + 5
        // fill 79 columns.
        const int room = width - 1 - int(label.size()) - 1 - 2 - 5 - 1 - int(suffix.size());
        const int bar = std::max(0, room);
        const int filled = int(fraction * bar + 0.5);
        if (bar >= 4) line += "[" + std::string(size_t(filled), '#') + std::string(size_t(bar - filled), '.') + "] ";
        line += formatText("%3d%% ", int(fraction * 100 + 0.5));
    }
    line += suffix;
    // The carriage return takes no column. The padding wipes what a longer earlier line left
    // behind.
    const size_t visible = line.size() - 1;
    if (visible < size_t(width - 1)) line += std::string(size_t(width - 1) - visible, ' ');
    write(Stream::err, line);
}

void ProgressBar::finish()
{
    if (shown && drawn) write(Stream::err, "\r" + std::string(size_t(width - 1), ' ') + "\r");
    // Makes a second call, such as the destructor's, do nothing.
    drawn = false;
}
