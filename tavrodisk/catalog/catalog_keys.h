// Small texts of the catalog queries: the key of a name in the extension
// histograms and the random tail of a file's unique id. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Extension histogram: the text after the last "." of each name ("" for a name
// without a dot or ending in one), counted byte for byte.
std::string ExtensionKey(const std::string& name);
// The same text inside the name.
std::string_view ExtensionKeyIn(const std::string& name);

// Five characters drawn from 0-9, A-Z, a-z, from a generator seeded afresh.
std::string RandomIdSuffix();
