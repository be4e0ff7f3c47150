// Whole-table commands (pack, zap, copy, sort, password) and the table check.
#pragma once

#include "command.h"

namespace voltari::cli {

// check TABLE without --index: one JSON line per problem; exit 0 sound, 4 otherwise.
int runTableCheck(const ParsedArgs& parsed);

}  // namespace voltari::cli
