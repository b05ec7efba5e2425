// The systemd unit in dist/ passes the service manager's own check, with its server folder
// pointed at a temporary one (the check wants the program to exist).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ServerProcess.h"
#include "TestFiles.h"

TEST(ServiceUnit, PassesTheServiceManagersCheck)
{
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    std::ifstream file(std::string(TEST_SOURCE_DIR) + "/../dist/tarvic-server.service");
    ASSERT_TRUE(file) << "dist/tarvic-server.service is missing";
    std::stringstream text;
    text << file.rdbuf();
    std::string unit = text.str();

    CTestServerFolder folder;
    const std::string installed = "/opt/tarvic-server";
    ASSERT_NE(unit.find("ReadWritePaths=" + installed), std::string::npos);
    for (size_t at = unit.find(installed); at != std::string::npos; at = unit.find(installed, at))
    {
        unit.replace(at, installed.size(), folder.GetPath().string());
        at += folder.GetPath().string().size();
    }
    folder.WriteFile("tarvic-server.service", unit);
    std::string command = "systemd-analyze verify '" + (folder.GetPath() / "tarvic-server.service").string() +
        "' > '" + (folder.GetPath() / "verify.txt").string() + "' 2>&1";
    int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << folder.ReadFile("verify.txt");
}
