// `make install DESTDIR=...` puts every file in its place, and the service
// unit is one systemd accepts.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The right to set the clock goes with the program only for root and one
// group: a capability on a program every local user may start would let
// any of them set the clock with a settings file and a sound source of
// their own. `make install SET_CLOCK=1` hands the installed program to
// scripts/grant-clock; here it works on a copy, with a group that exists.
TEST(Install, TheClockRightIsForRootAndOneGroupOnly) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root gives capabilities";
    if (std::system("command -v setcap > /dev/null && command -v getcap > /dev/null") != 0)
        GTEST_SKIP() << "no setcap here (Debian: libcap2-bin)";
    e2e::Workspace work;
    fs::copy_file(HORAVEX_BIN, work / "horavex");
    const group* nogroup = getgrnam("nogroup");
    ASSERT_NE(nogroup, nullptr);
    const std::string script = std::string(HORAVEX_SOURCE_DIR) + "/scripts/grant-clock";
    const e2e::Result granted = work.Run(script, {(work / "horavex").string(), "nogroup"});
    if (granted.Err.find("Operation not supported") != std::string::npos)
        GTEST_SKIP() << "this file system holds no capabilities: " << granted.Err;
    ASSERT_EQ(granted.ExitStatus, 0) << granted.Err;
    struct stat info {};
    ASSERT_EQ(stat((work / "horavex").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u) << "others may not start it";
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, nogroup->gr_gid);
    const e2e::Result caps = work.Run("getcap", {(work / "horavex").string()});
    ASSERT_EQ(caps.Out.size(), 1u) << caps.Err;
    EXPECT_NE(caps.Out[0].find("cap_sys_time=ep"), std::string::npos) << caps.Out[0];

    // The Makefile's route to it, and no other.
    const e2e::Result plan =
        work.Run("make", {"-n", "-C", HORAVEX_SOURCE_DIR, "install", "SET_CLOCK=1",
                          "DESTDIR=" + (work / "root").string(), "PREFIX=/usr"});
    ASSERT_EQ(plan.ExitStatus, 0) << plan.Err;
    std::string commands;
    for (const std::string& line : plan.Out)
        commands += line + "\n";
    EXPECT_NE(
        commands.find("scripts/grant-clock \"" + (work / "root").string() + "/usr/bin/horavex\""),
        std::string::npos)
        << commands;
    EXPECT_EQ(commands.find("setcap"), std::string::npos) << commands;
}

#endif  // HORAVEX_BIN
