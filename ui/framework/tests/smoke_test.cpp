#include <gtest/gtest.h>
#include "sim/explorer/explorer_host.h"
TEST(Smoke, Builds) { explorersim::Explorer e; }
