// The built-in game script.
#include <gtest/gtest.h>

#include "core/pagescript/script_source.h"

namespace quorin {
namespace {
}  // namespace
}  // namespace quorin
