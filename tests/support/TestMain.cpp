// The main of every test program: the pinned test environment (support/TestEnvironment.h), then the
// tests.

#include "support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    std::string error;
    if (!ks::test::pinTestEnvironment(error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    ks::test::removeTestEnvironment();
    return result;
}
