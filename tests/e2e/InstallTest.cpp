// `make install DESTDIR=...` puts every file in its place, and the service
// unit is one systemd accepts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Programs.h"

#ifdef HORAVEX_BIN

namespace fs = std::filesystem;

TEST(Install, PutsTheProgramsTheUnitTheManPagesAndTheGuideInPlace) {
    e2e::Workspace work;
    const std::string command = "DESTDIR=" + e2e::Quote((work / "root").string()) +
                                " cmake --install " + e2e::Quote(HORAVEX_BINARY_DIR) +
                                " --prefix /usr > " + e2e::Quote((work / "install.log").string()) +
                                " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << work.Read("install.log");
    for (const char* file :
         {"usr/bin/horavex", "usr/bin/horavex-gen", "usr/lib/systemd/system/horavex.service",
          "usr/lib/sysusers.d/horavex.conf", "usr/lib/tmpfiles.d/horavex.conf",
          "usr/share/man/man1/horavex.1", "usr/share/man/man1/horavex-gen.1",
          "usr/share/doc/horavex/README.md"})
        EXPECT_TRUE(fs::exists(work / "root" / file)) << file;
}

TEST(Install, TheServiceUnitPassesSystemdsCheck) {
    if (std::system("command -v systemd-analyze > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no systemd-analyze here";
    e2e::Workspace work;
    std::ifstream in(std::string(HORAVEX_SOURCE_DIR) + "/packaging/horavex.service");
    std::ostringstream unit;
    unit << in.rdbuf();
    // Checked against the program as built, since it is not installed here.
    std::string text = unit.str();
    const std::string installed = "/usr/bin/horavex";
    const std::string built = HORAVEX_BIN;
    for (size_t at = text.find(installed); at != std::string::npos;
         at = text.find(installed, at + built.size()))
        text.replace(at, installed.size(), built);
    work.WriteFile("horavex.service", text);
    const std::string command = "systemd-analyze verify --man=no " +
                                e2e::Quote((work / "horavex.service").string()) + " > " +
                                e2e::Quote((work / "verify.log").string()) + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << work.Read("verify.log");
}

#endif  // HORAVEX_BIN
