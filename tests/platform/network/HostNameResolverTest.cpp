/*
 * Resolves names against a small DNS server that runs on its own thread and answers from a fixed
 * table. A test builds the server, points the resolver at its address and then looks names up,
 * while an atomic counter tells how many queries arrived. The fixture clears the server setting
 * after each test. Broken replies skip the server and go straight to ReadFirstDnsAnswer.
 */
#include "platform/network/HostNameResolver.h"

#include "support/LogCapture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A DNS server on a loopback port with a table of answers: an A record, a
// CNAME, or an error status, per name.
class TestDnsServer
{
public:
    // A nonzero status sends no record at all. Otherwise a non-empty canonical name wins over the
    // address.
    struct Answer
    {
        std::string address;   // A record
        std::string canonical; // CNAME
        int status = 0;        // reply code
    };

    explicit TestDnsServer(std::map<std::string, Answer> table) : m_Table(std::move(table))
    {
        m_Socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The port was left at 0, so the system picked a free one, and it has to be read back from
        // the socket.
        socklen_t length = sizeof address;
        ::getsockname(m_Socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(address.sin_port);
        // Started last, since the thread uses the bound socket at once.
        m_Thread = std::thread([this] { Serve(); });
    }
    ~TestDnsServer()
    {
        // The order matters: the flag ends the loop, the join waits for the thread's last use of
        // the socket, and then the socket can be closed.
        m_Stop = true;
        m_Thread.join();
        ::close(m_Socket);
    }
    // The address is in network byte order, the port in host order.
    NetAddress Address() const { return NetAddress{htonl(INADDR_LOOPBACK), m_Port}; }
    int Queries() const { return m_Queries.load(); }

private:
    // Writes a name as length-prefixed labels with a zero at the end: "two.test" becomes 3 two 4
    // test 0.
    static void PutName(std::vector<uint8_t>& out, const std::string& name)
    {
        size_t start = 0;
        while (start < name.size())
        {
            size_t dot = name.find('.', start);
            if (dot == std::string::npos)
                dot = name.size();
            out.push_back(uint8_t(dot - start));
            out.insert(out.end(), name.begin() + ptrdiff_t(start), name.begin() + ptrdiff_t(dot));
            start = dot + 1;
        }
        out.push_back(0);
    }
    void Serve()
    {
        while (!m_Stop)
        {
            pollfd waiting{m_Socket, POLLIN, 0};
            // The 20 ms limit lets the loop look at the stop flag even when no query comes.
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            uint8_t query[512];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t got = ::recvfrom(m_Socket, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            // A DNS header is 12 bytes, and the question begins right after it.
            if (got < 12)
                continue;
            ++m_Queries;
            std::string name;
            size_t at = 12;
            // Steps from label to label by their length bytes until the zero one. For
            // "direct.test" the position goes 12, 19, 24.
            while (at < size_t(got) && query[at])
            {
                if (!name.empty())
                    name += '.';
                name.append(reinterpret_cast<const char*>(query + at + 1), query[at]);
                at += 1 + query[at];
            }
            // Past the zero byte come 2 bytes of type and 2 of class, so "direct.test" ends at 24
            // + 5 = 29.
            const size_t questionEnd = at + 1 + 4;
            const auto found = m_Table.find(name);
            // Names not in the table get status 3, the DNS code for a name that does not exist.
            const Answer answer = found != m_Table.end() ? found->second : Answer{"", "", 3};
            // Copying the header and question keeps the query's id, by which a resolver matches
            // the reply.
            std::vector<uint8_t> reply(query, query + questionEnd);
            // Marks the message as a response with recursion desired; the next byte adds recursion
            // available and the status in its low four bits.
            reply[2] = 0x81;
            reply[3] = uint8_t(0x80 | answer.status);
            const bool hasRecord = answer.status == 0;
            reply[6] = 0;
            reply[7] = hasRecord ? 1 : 0;
            // Authority and additional counts are cleared because the copy stops after the
            // question, so such records from the query are not in the reply.
            reply[8] = reply[9] = reply[10] = reply[11] = 0;
            if (hasRecord)
            {
                std::vector<uint8_t> data;
                uint16_t type = 1;
                if (!answer.canonical.empty())
                {
                    type = 5;
                    PutName(data, answer.canonical);
                }
                else
                {
                    in_addr address{};
                    inet_pton(AF_INET, answer.address.c_str(), &address);
                    const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
                    data.assign(bytes, bytes + 4);
                }
                // The name is a pointer to offset 12, the question's own name. Then come the type,
                // class 1, a 60-second lifetime and the data length, high byte first.
                const uint8_t head[] = {0xC0, 0x0C, 0, uint8_t(type), 0, 1, 0, 0, 0, 60,
                                        uint8_t(data.size() >> 8), uint8_t(data.size())};
                reply.insert(reply.end(), head, head + sizeof head);
                reply.insert(reply.end(), data.begin(), data.end());
            }
            ::sendto(m_Socket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
    }

    std::map<std::string, Answer> m_Table;
    int m_Socket = -1;
    uint16_t m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Queries{0};
    std::thread m_Thread;
};

class HostNameResolverTest : public ::testing::Test
{
protected:
    // The setting outlives the test, while the server it points to is destroyed with the test
    // body.
    void TearDown() override { SetDnsServerForTesting(NetAddress{}); }
};

TEST_F(HostNameResolverTest, AddressesAndCanonicalNameChains)
{
    TestDnsServer server({
        {"direct.test", {"10.1.2.3", "", 0}},
        {"one.test", {"", "two.test", 0}},
        {"two.test", {"", "three.test", 0}},
        {"three.test", {"", "final.test", 0}},
        {"final.test", {"192.0.2.44", "", 0}},
        {"refused.test", {"", "", 5}},
        {"loop.test", {"", "loop.test", 0}},
    });
    SetDnsServerForTesting(server.Address());
    String dotted;
    ASSERT_TRUE(ResolveHostName("direct.test", dotted));
    EXPECT_EQ(dotted, "10.1.2.3");
    // The server sends one record per reply, so each step needs a query of its own: one, two,
    // three, and then final, which has the address.
    ASSERT_TRUE(ResolveHostName("one.test", dotted)) << "three CNAME steps";
    EXPECT_EQ(dotted, "192.0.2.44");

    LogCapture log;
    // Filled beforehand to show that a failed lookup leaves the caller's text alone.
    String none("kept");
    EXPECT_FALSE(ResolveHostName("refused.test", none));
    EXPECT_FALSE(ResolveHostName("missing.test", none));
    EXPECT_EQ(none, "kept");
    EXPECT_EQ(log.Records().size(), 2u);
    // A name that names itself stops after a bounded number of steps.
    const int before = server.Queries();
    EXPECT_FALSE(ResolveHostName("loop.test", none));
    EXPECT_LE(server.Queries() - before, kMostCanonicalNameSteps + 1);
}

TEST_F(HostNameResolverTest, UnreadableAnswersAreRefused)
{
    String result("kept");
    // The flag bytes look like a good reply, but 4 bytes cannot hold the 12-byte header.
    const uint8_t tooShort[] = {0, 1, 0x81, 0x80};
    EXPECT_EQ(ReadFirstDnsAnswer(tooShort, sizeof tooShort, result), DnsAnswerKind::Unreadable);
    EXPECT_EQ(ReadFirstDnsAnswer(nullptr, 0, result), DnsAnswerKind::Unreadable);
    EXPECT_EQ(result, "kept");
}

} // namespace
