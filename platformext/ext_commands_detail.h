#pragma once
// Internal view of the command history for the white-box tests.

#include <string>
#include <vector>

namespace platformext::detail
{

std::vector<std::string> historyEntries();
size_t historyCursor();
void historyClear();

}  // namespace platformext::detail
