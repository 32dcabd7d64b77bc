#pragma once
// Environment blocks for child processes, in the form CreateProcessW takes with
// CREATE_UNICODE_ENVIRONMENT: "NAME=value" entries, each ended by a NUL, the block ended by
// one more NUL. Kept in UTF-16 so that whatever the parent holds passes through unchanged.
#include <string>
#include <string_view>
#include <vector>

namespace qmk {

// The entries of a block (up to its empty entry).
std::vector<std::u16string> environment_entries(std::u16string_view block);

// The parent's block with `name` set to `value` (an entry of that name, in any letter case,
// replaced), sorted by name without regard to letter case as Windows expects. Entries whose
// name starts with "=" (the per-drive current directories) keep their place in that order.
std::u16string environment_block_with(std::u16string_view parent_block, std::u16string_view name,
                                      std::u16string_view value);

} // namespace qmk
