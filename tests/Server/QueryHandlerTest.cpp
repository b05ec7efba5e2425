#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QueryHandler.h"
#include "Network/NetSystem.h"

namespace {

std::vector<uint8_t> Request(std::initializer_list<uint8_t> tail)
{
    std::vector<uint8_t> bytes{0xFF, 0xFF, 'O', 'G', 'P', 0, 1};
    bytes.insert(bytes.end(), tail);
    return bytes;
}

tQuerySnapshot SampleSnapshot()
{
    tQuerySnapshot snapshot;
    snapshot.m_ucGame = 3;
    snapshot.m_bPassword = true;
    snapshot.m_ServerName = "Srv";
    snapshot.m_GameMode = "DM";
    snapshot.m_ucPlayerCount = 1;
    snapshot.m_ucPlayerLimit = 32;
    snapshot.m_Players = {{4, "Bob"}};
    snapshot.m_Rules = {{"Version", "1.5.8"}};
    return snapshot;
}

TEST(QueryHandler, FullAnswerIsByteExact)
{
    COstrelGameProtocolHandler handler;
    handler.UpdateSnapshot(SampleSnapshot());
    std::vector<uint8_t> answer;
    auto request = Request({1, 0x0F, 0x7F, 0x00, 0x03});
    ASSERT_TRUE(handler.BuildAnswer(request.data(), request.size(), answer));
    std::vector<uint8_t> expected{0xFF, 0xFF, 'O', 'G', 'P', 0, 1, 0x81, 3, 0x0F, 0x7F};
    auto text = [&](const std::string& s) {
        expected.push_back(static_cast<uint8_t>(s.size() + 1));
        expected.insert(expected.end(), s.begin(), s.end());
        expected.push_back(0);
    };
    text("Tarvic");
    expected.push_back(5);
    text("Srv");
    text("DM");
    text("");
    expected.push_back(1);
    expected.push_back(32);
    expected.push_back(0);                      // reserved section
    expected.insert(expected.end(), {1, 0x03, 4}); // one player: mask, index
    text("Bob");
    expected.push_back(1);
    text("Version");
    text("1.5.8");
    EXPECT_EQ(answer, expected);
}

TEST(QueryHandler, ShapesOfRequests)
{
    COstrelGameProtocolHandler handler;
    handler.UpdateSnapshot(SampleSnapshot());
    struct tCase
    {
        std::vector<uint8_t> m_Request;
        bool m_bAnswered;
        size_t m_AnswerSize;
    };
    const tCase cases[] = {
        {Request({1, 0x00}), true, 10},
        {Request({2}), true, 8},
        {{0xFF, 0xFF, 'O', 'G', 'P', 0, 2, 1, 0}, false, 0},  // version 2
        {{0xFF, 0xFF, 'O', 'G', 'X', 0, 1, 1, 0}, false, 0},  // wrong magic
        {Request({1, 0x01}), false, 0},                        // cut off before the info mask
        {Request({1, 0x02, 0x40}), false, 0},                  // player mask announces a byte that is missing
        {Request({1}), false, 0},
        {{0xFF, 0xFF}, false, 0},
    };
    for (const tCase& test : cases)
    {
        std::vector<uint8_t> answer;
        EXPECT_EQ(handler.BuildAnswer(test.m_Request.data(), test.m_Request.size(), answer), test.m_bAnswered);
        if (test.m_bAnswered)
        {
            EXPECT_EQ(answer.size(), test.m_AnswerSize);
        }
    }
}

// Long lists are cut so the answer always fits one datagram, with consistent counts.
TEST(QueryHandler, ManyLongRulesAndPlayersStayWithinOneDatagram)
{
    tQuerySnapshot snapshot = SampleSnapshot();
    snapshot.m_Players.clear();
    for (int i = 0; i < 300; ++i)
    {
        snapshot.m_Rules.emplace_back("rule" + std::to_string(i), std::string(300, 'v'));
        snapshot.m_Players.emplace_back(static_cast<uint8_t>(i), std::string(300, 'n'));
    }
    COstrelGameProtocolHandler handler;
    handler.UpdateSnapshot(snapshot);
    for (uint8_t sections : {0x02, 0x08, 0x0A})
    {
        std::vector<uint8_t> answer;
        auto request = Request({1, sections, 0x03});
        if (sections == 0x08)
            request = Request({1, sections});
        ASSERT_TRUE(handler.BuildAnswer(request.data(), request.size(), answer));
        EXPECT_LE(answer.size(), COstrelGameProtocolHandler::MAX_ANSWER_SIZE);
        EXPECT_GT(answer.size(), 10u);
    }
    // A 300-character name goes out as 254 characters.
    std::vector<uint8_t> answer;
    auto request = Request({1, 0x02, 0x02});
    handler.BuildAnswer(request.data(), request.size(), answer);
    ASSERT_GT(answer.size(), 13u);
    EXPECT_EQ(answer[10], 5); // five names of 256 bytes each fit in 1400
    EXPECT_EQ(answer[11], 0x02);
    EXPECT_EQ(answer[12], 255); // length byte: 254 characters + 1
}

class CFakeSocket : public Corvane3D::CNetSocket
{
public:
    explicit CFakeSocket(std::vector<uint8_t> data) : m_Data(std::move(data)) { m_Sender.m_rgucAddress[0] = 10; }
    const uint8_t* GetData(size_t& length) override
    {
        length = m_Data.size();
        return m_Data.data();
    }
    const Corvane3D::CIPAddress& GetSender() override { return m_Sender; }
    bool Send(const uint8_t*, size_t) override
    {
        ++m_iSent;
        return true;
    }
    std::vector<uint8_t> m_Data;
    Corvane3D::CIPAddress m_Sender;
    int m_iSent = 0;
};

TEST(QueryHandler, AnswersPerSourceAreRateLimited)
{
    COstrelGameProtocolHandler handler;
    handler.UpdateSnapshot(SampleSnapshot());
    CFakeSocket socket(Request({1, 0x0F, 0x7F, 0x00, 0x03}));
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(handler.ReceiveDatagram(&socket, 1000));
    EXPECT_EQ(socket.m_iSent, static_cast<int>(COstrelGameProtocolHandler::BURST_ANSWERS));
    // One second later the bucket has refilled by the steady rate.
    for (int i = 0; i < 100; ++i)
        handler.ReceiveDatagram(&socket, 2000);
    EXPECT_EQ(socket.m_iSent, static_cast<int>(COstrelGameProtocolHandler::BURST_ANSWERS
                                  + COstrelGameProtocolHandler::ANSWERS_PER_SECOND));
    // Another address has its own bucket; non-query datagrams are not consumed.
    CFakeSocket other(Request({2}));
    other.m_Sender.m_rgucAddress[0] = 11;
    EXPECT_TRUE(handler.ReceiveDatagram(&other, 2000));
    EXPECT_EQ(other.m_iSent, 1);
    CFakeSocket game({0x02, 0x34, 0x52, 0x54});
    EXPECT_FALSE(handler.ReceiveDatagram(&game, 2000));
}

} // namespace
