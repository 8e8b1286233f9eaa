// Linux: wide is UTF-32 and the ANSI code page is UTF-8. The codec itself lives
// in the platform layer, which converts its paths the same way.
#include "platform/wide_text.h"
#include "platform/text.h"

std::wstring Utf8ToWide(const std::string& text) { return platform::Utf8ToUtf32(text); }

std::string WideToUtf8(const std::wstring& text) { return platform::Utf32ToUtf8(text); }

std::string WideToAnsi(const std::wstring& text) {
  std::string out = platform::Utf32ToUtf8(text);
  out.push_back('\0');
  return out;
}
