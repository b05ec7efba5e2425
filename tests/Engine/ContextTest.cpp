/*
 * Tests the log file a Context writes, its error and assertion helpers, and its user agent. The
 * fixture makes a fresh Context current and mounts a temporary folder as its file system; each log
 * test opens the log in "logs", writes through the context, and CloseAndRead destroys the context
 * before reading logs/ServerLog.log.
 */
#include <gtest/gtest.h>

#include "TestFiles.h"
#include "Engine/Assert.h"
#include "Engine/Context.h"
#include "Engine/VirtualFileMgr.h"

using namespace Corvane3D;

namespace {

// A context whose file system is a temporary folder, with the log file opened in it.
class ContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pContext = std::make_unique<Context>();
        m_pContext->MakeCurrent();
        m_pContext->GetFileSystem()->Mount(new CMountedPath((m_Folder.Path() + "/").c_str()));
    }

    std::string CloseAndRead()
    {
        // Destroying the context comes before the read, so the whole log has been written out when
        // the file is opened.
        m_pContext.reset();
        return m_Folder.ReadText("logs/ServerLog.log");
    }

    CTemporaryDirectory m_Folder;
    std::unique_ptr<Context> m_pContext;
};

TEST_F(ContextTest, LineFeedsLengthsAndPrefixes)
{
    m_pContext->GetFileLog().SetTimestampFormat("");
    ASSERT_TRUE(m_pContext->GetFileLog().Open("logs"));
    m_pContext->Log("one line feed\n");
    m_pContext->LogWarn("two line feeds\n\n");
    m_pContext->LogError("%s", std::string(5000, 'x').c_str());
    m_pContext->LogMessage(LOGTYPE_CRITICAL, "critical");
    m_pContext->GetFileLog().Print("printed");
    std::string log = CloseAndRead();
    // Each line begins with \r\n and the level tag is padded to ten characters: "[INFO]" plus four
    // blanks, "[ERROR]" plus three, "[CRITICAL]" with none.
    EXPECT_NE(log.find("\r\n[INFO]    one line feed\r\n"), std::string::npos);
    // Only one trailing line feed is dropped; the second stays in the text before the \r\n.
    EXPECT_NE(log.find("\r\n[WARN]    two line feeds\n\r\n"), std::string::npos);
    // A 5000-character message is cut to 4095 characters.
    EXPECT_NE(log.find("\r\n[ERROR]   " + std::string(4095, 'x') + "\r\n"), std::string::npos);
    EXPECT_EQ(log.find(std::string(4096, 'x')), std::string::npos);
    EXPECT_NE(log.find("\r\n[CRITICAL]critical\r\n"), std::string::npos);
    EXPECT_NE(log.find("\r\nprinted\r\n"), std::string::npos);
}

TEST_F(ContextTest, PrintCarriesTheTimestampButNoLevel)
{
    m_pContext->GetFileLog().SetTimestampFormat("T%Y");
    ASSERT_TRUE(m_pContext->GetFileLog().Open("logs"));
    m_pContext->GetFileLog().Print("plain");
    std::string log = CloseAndRead();
    size_t at = log.find("plain\r\n");
    ASSERT_NE(at, std::string::npos);
    std::string line = log.substr(log.rfind('\n', at) + 1, at - log.rfind('\n', at) - 1);
    // With a timestamp format the line opens with "<" and the formatted time, then a blank before
    // the text.
    EXPECT_EQ(line.substr(0, 2), "<T");
    EXPECT_EQ(line.back(), ' ');
    EXPECT_EQ(line.find('['), std::string::npos);
}

TEST_F(ContextTest, AssertionsAreSilentWhileSwitchedOffAndLastErrorIsBounded)
{
    g_bShowAsserts = false;
    m_pContext->GetFileLog().SetTimestampFormat("");
    ASSERT_TRUE(m_pContext->GetFileLog().Open("logs"));
    GASSERT(1 == 2);
    EXPECT_FALSE(SetError("%s", std::string(2000, 'e').c_str()));
    // The 2000-character error text is kept as its first 1023 characters, and SetError returns
    // false.
    EXPECT_EQ(std::string(GetLastErrorText()).size(), 1023u);
    std::string log = CloseAndRead();
    EXPECT_EQ(log.find("Assertion failed"), std::string::npos);
}

TEST(Context, UserAgentIsJoinedWithSingleBlanks)
{
    Context context;
    context.AddUserAgent("Corvane3D/1.2.0");
    context.AddUserAgent(" (Linux x86_64)");
    context.AddUserAgent("TarvicServer/1.5.8");
    // Parts are joined with one blank and not trimmed, so the leading blank of the second part
    // gives two in a row.
    EXPECT_EQ(context.GetUserAgent(), "Corvane3D/1.2.0  (Linux x86_64) TarvicServer/1.5.8");
}

} // namespace
