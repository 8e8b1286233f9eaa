// UTF-8 <-> wide text for the Linux side, where wchar_t holds UTF-32 code points.
// The platform layer turns its wide paths into the bytes that the kernel takes
// with these, and platform/text.h on Linux are these same
// functions, so a name converts the same way wherever it crosses. Pure
// functions, any thread. Windows has its own code-page conversions instead.
#pragma once

#include <string>

namespace platform {

// Decodes UTF-8. An invalid or cut-short sequence becomes U+FFFD for its first
// byte and decoding goes on at the next byte, as Windows does with flags 0.
std::wstring Utf8ToUtf32(const std::string& text);

// Encodes UTF-32 as UTF-8; a surrogate or a value past U+10FFFF becomes U+FFFD.
std::string Utf32ToUtf8(const std::wstring& text);

}  // namespace platform
