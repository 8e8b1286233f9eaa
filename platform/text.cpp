#include "platform/text.h"

#include "platform/log_line.h"

// As UTF-8 bytes on the log's one byte stream on both platforms: a wide stream
// in the "C" locale fails for good at its first character outside ASCII, and
// every later line of the process would be lost with it.
void WideOut(const std::wstring& text) { LogLine() << WideToUtf8(text); }
