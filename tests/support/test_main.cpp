// main() of every GoogleTest program here: the tests, then the Firebird client library shut down
// while the process is still whole. The library's threads otherwise end inside exit(), at the same
// time as LeakSanitizer's final scan of the sanitizer build, which can crash that scan.
#include <gtest/gtest.h>

#include "server/fb_client.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    marlo::FbClient::ShutdownLoadedLibrary();
    return result;
}
