// The entry point of every test executable: run from any folder, a test finds the resources of the
// source tree it was built from, unless the environment names others.
#include <gmock/gmock.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("ZYL_RESOURCE_PATH", ZYL_SOURCE_DIR, 0);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
