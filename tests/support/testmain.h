#pragma once

#include <gtest/gtest.h>

namespace velmora::testing {

// True when the program was asked only for the names of its cases (--gtest_list_tests): CTest asks each test
// program so before a run, possibly where no display is, and nothing of the tests' world is needed for it.
inline bool onlyListing()
{
    return GTEST_FLAG_GET(list_tests);
}

} // namespace velmora::testing
