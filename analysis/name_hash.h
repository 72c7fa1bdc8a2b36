// The hash the grouping finds equal names (or match keys) by.
#pragma once

#include <cstdint>
#include <string_view>

namespace vorlex {

// Hash of a name's exact bytes, for finding equal names.
using NameHash = std::uint64_t (*)(std::string_view name);
std::uint64_t HashName(std::string_view name);

}  // namespace vorlex
