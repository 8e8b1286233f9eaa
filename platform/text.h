// Text conversions between JavaScript's UTF-8, the OS's wide strings and the
// engine's ANSI text. On Windows wide is UTF-16 and ANSI the system code page;
// on Linux wide is UTF-32 and ANSI is UTF-8. Pure functions, any thread.
#pragma once

#include <string>

// UTF-8 to wide. Empty input or a failed conversion gives an empty string.
std::wstring Utf8ToWide(const std::string& text);

// Wide to ANSI, keeping the terminating NUL in the result: "abc" gives a string
// of length 4 whose last character is NUL, "" a string of length 1. A failed size
// query gives an empty string.
std::string WideToAnsi(const std::wstring& text);

// Wide to UTF-8, no terminating NUL in the result.
std::string WideToUtf8(const std::wstring& text);

// Writes wide text to standard output as UTF-8, in one write (a log line).
void WideOut(const std::wstring& text);
