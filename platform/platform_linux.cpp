#include "platform/platform.h"

namespace platform {

wchar_t PathSeparator() { return L'/'; }

}  // namespace platform
