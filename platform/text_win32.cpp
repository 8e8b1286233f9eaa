// Windows: wide is UTF-16; ANSI is the system code page.
#include <windows.h>

#include "platform/text.h"

std::wstring Utf8ToWide(const std::string& text) {
  // MultiByteToWideChar fails on a length of 0, so empty text returns before the call.
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

std::string WideToAnsi(const std::wstring& text) {
  // The + 1 takes in the NUL that c_str() guarantees, so the length is never 0 and the NUL is
  // converted and counted with the text: "abc" gives m = 4, "" gives m = 1.
  const int m = static_cast<int>(text.size()) + 1;
  const int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), m, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), m, &out[0], n, nullptr, nullptr);
  return out;
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  // A second call that writes anything but the n bytes measured gives an empty string, not a
  // half-filled one.
  if (WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr) != n)
    return std::string();
  return out;
}
