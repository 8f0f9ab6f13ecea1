// The command server on real Winsock sockets, with test clients in this process.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <limits>
#include <new>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent/log.h"
#include "agent/server/http_server_win.h"

namespace {

// Milliseconds since `start`.
ULONGLONG Since(ULONGLONG start)
{
    return GetTickCount64() - start;
}

// The global g_winsock starts Winsock 2.2 before any test runs and cleans it up at exit; every
// socket call in this file depends on it.
struct Winsock {
    Winsock() { WSADATA d; WSAStartup(MAKEWORD(2, 2), &d); }
    ~Winsock() { WSACleanup(); }
};
Winsock g_winsock;

// A blocking test client.
class Client {
public:
    // A receiveBufferBytes above 0 shrinks SO_RCVBUF, so the server's sends fill up sooner when
    // the test does not read. The 5-second receive time-out lets ReadAnswer and SeesClose return
    // instead of blocking. A failed connect is only recorded in m_connected.
    explicit Client(int port, int receiveBufferBytes = 0)
    {
        m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (receiveBufferBytes > 0)
            setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBufferBytes),
                       sizeof receiveBufferBytes);
        DWORD timeout = 5000;
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        DWORD sendTimeout = 15000;  // a server that neither reads nor closes fails the test, not hangs it
        setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeout),
                   sizeof sendTimeout);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<u_short>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = connect(m_socket, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Client() { Close(); }
    void Close()
    {
        if (m_socket != INVALID_SOCKET) closesocket(m_socket);
        m_socket = INVALID_SOCKET;
    }
    bool connected() const { return m_connected; }
    SOCKET Handle() const { return m_socket; }

    // Sends every byte; `progress`, when given, follows the bytes sent (for a
    // test that watches a sender from another thread).
    bool Send(const std::string& bytes, std::atomic<size_t>* progress = nullptr)
    {
        size_t at = 0;
        while (at < bytes.size()) {
            // Each send is at most 16384 bytes, and progress moves after each one, so a watching
            // thread can tell when the server has stopped taking bytes.
            int piece = static_cast<int>(std::min<size_t>(bytes.size() - at, 16384));
            int n = send(m_socket, bytes.data() + at, piece, 0);
            // Zero or SOCKET_ERROR ends the send, and this includes the 15-second send time-out.
            if (n <= 0) return false;
            at += static_cast<size_t>(n);
            if (progress) *progress = at;
        }
        return true;
    }

    // One whole answer (head and Content-Length body); empty when the
    // connection closed or stayed silent first.
    std::string ReadAnswer()
    {
        // An answer is complete once its head and Content-Length body are buffered. For example, a
        // head ending at offset 100 with Content-Length 24 needs 128 bytes. Any surplus stays in
        // m_pending for the next call, which lets pipelined answers be read one at a time.
        for (;;) {
            size_t head = m_pending.find("\r\n\r\n");
            if (head != std::string::npos) {
                size_t length = 0;
                size_t at = m_pending.find("Content-Length: ");
                // Content-Length is read only when it lies inside the head. "Content-Length: " is
                // 16 bytes, and stoul stops at the "\r" after the digits.
                if (at != std::string::npos && at < head) length = std::stoul(m_pending.substr(at + 16));
                if (m_pending.size() >= head + 4 + length) {
                    std::string answer = m_pending.substr(0, head + 4 + length);
                    m_pending.erase(0, answer.size());
                    return answer;
                }
            }
            if (!ReceiveSome()) return std::string();
        }
    }

    // True when the server closes the connection (orderly or reset) with no
    // further byte.
    bool SeesClose()
    {
        char byte;
        int n = recv(m_socket, &byte, 1, 0);
        // A time-out means the connection is still open, so it counts as no close. A received byte
        // also returns false.
        return n == 0 || (n < 0 && WSAGetLastError() != WSAETIMEDOUT);
    }

private:
    bool ReceiveSome()
    {
        char buffer[65536];
        int n = recv(m_socket, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        m_pending.append(buffer, static_cast<size_t>(n));
        return true;
    }

    SOCKET m_socket = INVALID_SOCKET;
    bool m_connected = false;
    std::string m_pending;
};

std::string Get(const std::string& query, const std::string& headers = "")
{
    // No Connection header is sent by default, so the server closes the connection after one
    // answer.
    return "GET /Corvane.html?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

std::string BodyOf(const std::string& answer)
{
    size_t head = answer.find("\r\n\r\n");
    return head == std::string::npos ? std::string() : answer.substr(head + 4);
}

// A server on a free loopback port, answering id 20 with `bigResult` and
// echoing the param for id 35; id 21 asks for more memory than there is, id 22
// throws something else, id 23 holds its thread until `release` (10 s at most).
struct TestServer {
    std::string bigResult = "RESULT";
    std::atomic<int> commandsRun{0};
    // Both events are manual-reset. holding is set when id 23 starts, and release lets id 23
    // finish. The 10-second cap keeps a failing test from hanging.
    HANDLE holding = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CHTTPServer server{[this](int id, const CString& param, CString& result) {
        // commandsRun counts every call, unknown ids included, so tests can compare it with
        // WorkStarted.
        ++commandsRun;
        if (id == 23) {
            SetEvent(holding);
            WaitForSingleObject(release, 10000);
            result = CString("held");
            return true;
        }
        if (id == 20) {
            result = CString(bigResult);
            return true;
        }
        if (id == 21) {
            std::string huge;
            // The reservation asks for almost max_size bytes, which cannot be given, so the
            // command ends by an exception. The log test expects "Out of memory" for it.
            huge.reserve(huge.max_size() - 1);
            result = CString(std::to_string(huge.capacity()));
            return true;
        }
        if (id == 22) throw std::runtime_error("command failed");
        if (id == 35) {
            result = param;
            return true;
        }
        return false;
    }};
    // Port 0 lets the system choose a free port, which BoundPort reports. Run returns 1 when the
    // server is listening. idleMs is how long a silent connection stays open.
    explicit TestServer(int idleMs = 200) { EXPECT_EQ(server.Run(0, idleMs), 1); }
    ~TestServer()
    {
        // release is set before Stop so that a held id 23 command returns and Stop can finish.
        SetEvent(release);
        server.Stop();
        CloseHandle(holding);
        CloseHandle(release);
    }
    int port() const { return server.BoundPort(); }

    // Waits until every client thread has ended and been reaped.
    bool AllReaped(size_t expected, int withinMs = 10000)
    {
        ULONGLONG start = GetTickCount64();
        while (Since(start) < static_cast<ULONGLONG>(withinMs)) {
            if (server.LiveClientCount() == 0 && server.FinishedClientCount() == 0 &&
                server.ReapedClientCount() >= expected)
                return true;
            Sleep(20);
        }
        return false;
    }
};

// The first `length` bytes of a request for id 88 with a callback name that
// starts with `name` and is filled up with letters to make it `length` long.
std::string RequestOfLength(const std::string& name, size_t length, const std::string& headers = "")
{
    std::string request = Get("callback=" + name + "&id=88", headers);
    // Fills the callback with 'x' before "&id=" so that the request is exactly length bytes. For
    // example, a 60-byte base and a length of 100 insert 40 letters. length must be at least the
    // unpadded request's size.
    request.insert(request.find("&id="), length - request.size(), 'x');
    return request;
}

// The body that answers RequestOfLength: the callback called with the version.
std::string VersionBodyOf(const std::string& request)
{
    // 9 is the length of "callback=".
    size_t from = request.find("callback=") + 9;
    return request.substr(from, request.find("&id=") - from) + "({\"result\":\"1.7.1.1\"})";
}

std::string ReadLogFile()
{
    std::string dir;
    // The log file is read from the system Windows directory, in binary so that its "\r\n" endings
    // stay as they are.
    SystemWindowsDirectory(dir);
    std::ifstream in(dir + "\\VURovivu.log", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace

TEST(CommandServer, AnswersARequestArrivingInPieces)
{
    TestServer s;
    Client c(s.port());
    ASSERT_TRUE(c.connected());
    std::string request = Get("callback=cb&id=88");
    // Three-byte pieces with 10 ms gaps make the server gather the request over many reads.
    for (size_t at = 0; at < request.size(); at += 3) {
        ASSERT_TRUE(c.Send(request.substr(at, 3)));
        Sleep(10);
    }
    EXPECT_EQ(BodyOf(c.ReadAnswer()), "cb({\"result\":\"1.7.1.1\"})");
    EXPECT_TRUE(c.SeesClose()) << "no keep-alive asked: closed after the answer";
}

TEST(CommandServer, IdleConnectionsAreClosedAfter200ms)
{
    TestServer s;
    {
        Client c(s.port());
        ULONGLONG start = GetTickCount64();
        EXPECT_TRUE(c.SeesClose());
        ULONGLONG waited = Since(start);
        EXPECT_GE(waited, 150u);
        EXPECT_LT(waited, 2000u);
    }
    {
        Client c(s.port());
        ASSERT_TRUE(c.Send(Get("callback=a&id=88", "Connection: Keep-Alive\r\n")));
        EXPECT_FALSE(c.ReadAnswer().empty());
        Sleep(100);
        ASSERT_TRUE(c.Send(Get("callback=b&id=88", "Connection: Keep-Alive\r\n")));
        EXPECT_EQ(BodyOf(c.ReadAnswer()), "b({\"result\":\"1.7.1.1\"})") << "kept alive within 200 ms";
        ULONGLONG start = GetTickCount64();
        EXPECT_TRUE(c.SeesClose()) << "and closed when silent between two requests";
        EXPECT_GE(Since(start), 150u);
    }
}

TEST(CommandServer, KeepAliveOnlyOnTheExactHeaderBytes)
{
    // The lowercase header is not kept alive, yet the answer still carries Connection: Keep-Alive.
    // The second request in the same write is never answered.
    TestServer s(5000);  // only the end of the answer can close within the test's wait
    Client lower(s.port());
    // Two requests in one write: the first, not kept alive, ends the connection.
    ASSERT_TRUE(lower.Send(Get("callback=a&id=88", "Connection: keep-alive\r\n") + Get("callback=b&id=88")));
    std::string answer = lower.ReadAnswer();
    EXPECT_NE(answer.find("\r\nConnection: Keep-Alive\r\n"), std::string::npos);
    EXPECT_EQ(BodyOf(answer), "a({\"result\":\"1.7.1.1\"})");
    ULONGLONG start = GetTickCount64();
    EXPECT_TRUE(lower.SeesClose()) << "closed after the one answer";
    EXPECT_LT(Since(start), 1000u);
}

TEST(CommandServer, PipelinedRequestsAreAllAnswered)
{
    TestServer s;
    Client c(s.port());
    std::string k = "Connection: Keep-Alive\r\n";
    // Three requests in one send are answered in order; id 1 is unknown and so gives NOFUNC.
    ASSERT_TRUE(c.Send(Get("callback=a&id=88", k) + Get("callback=b&id=35&param=x", k) + Get("callback=c&id=1", k)));
    EXPECT_EQ(BodyOf(c.ReadAnswer()), "a({\"result\":\"1.7.1.1\"})");
    EXPECT_EQ(BodyOf(c.ReadAnswer()), "b({\"result\":\"x\"})");
    EXPECT_EQ(BodyOf(c.ReadAnswer()), "c({\"result\":\"NOFUNC\"})");
}

TEST(CommandServer, StopTakingWorkRunsNothingMoreClosesTheWaitingAndWaitsForNoCommand)
{
    TestServer s(10000);  // only StopTakingWork can close the waiting connection within the test's wait
    const int port = s.port();
    std::string k = "Connection: Keep-Alive\r\n";
    // waiting sits idle on a kept-alive connection. c pipelines the held id 23 behind a second
    // request, and the wait on holding makes sure id 23 is running before the stop.
    Client waiting(port);
    ASSERT_TRUE(waiting.Send(Get("callback=w&id=88", k)));
    EXPECT_EQ(BodyOf(waiting.ReadAnswer()), "w({\"result\":\"1.7.1.1\"})");
    Client c(port);
    ASSERT_TRUE(c.Send(Get("callback=a&id=23", k) + Get("callback=b&id=35&param=x", k)));
    ASSERT_EQ(WaitForSingleObject(s.holding, 5000), WAIT_OBJECT_0);

    ULONGLONG start = GetTickCount64();
    // StopTakingWork must return without waiting for the held command. It must close the idle
    // connection within a second and refuse new connections.
    s.server.StopTakingWork();
    EXPECT_LT(Since(start), 2000u) << "waited for the command that runs";
    start = GetTickCount64();
    EXPECT_TRUE(waiting.SeesClose()) << "a connection waiting for its next request stayed open";
    EXPECT_LT(Since(start), 1000u) << "not closed at once by StopTakingWork";
    EXPECT_FALSE(Client(port).connected()) << "a new connection was taken";

    // Once released, c must be closed with request b never run, so only one command has run.
    // WorkStarted is 2 because the version answer for id 88 also counts.
    SetEvent(s.release);
    std::string bytes;
    char buffer[4096];
    int n;
    while ((n = recv(c.Handle(), buffer, sizeof buffer, 0)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    EXPECT_TRUE(n == 0 || WSAGetLastError() != WSAETIMEDOUT) << "the connection stayed open";
    EXPECT_EQ(bytes.find("b({"), std::string::npos) << bytes;
    EXPECT_EQ(s.commandsRun.load(), 1) << "the request behind the running one was run";
    EXPECT_EQ(s.server.WorkStarted(), 2u) << "the version answer and the held command";
}

// Six clients pipeline kept-alive commands until their connections end, and
// StopTakingWork meets their requests in every stage: waiting, writing the log
// line, starting. What has started by the time it returns is all that ever does.
TEST(CommandServer, NoWorkStartsOnceStopTakingWorkHasReturned)
{
    const int kClients = 6, kPipelined = 8;
    // before grows as 30, 70, 110, 150 and 190 over the rounds, so the stop lands at different
    // moments.
    for (int round = 0; round < 5; ++round) {
        TestServer s(10000);
        const int port = s.port();
        std::vector<std::thread> clients;
        for (int n = 0; n < kClients; ++n) {
            // Each client sends 8 requests, reads 8 answers and repeats, until an empty read shows
            // that the server ended the connection.
            clients.emplace_back([port, n] {
                Client c(port);
                std::string pipeline;
                for (int i = 0; i < kPipelined; ++i)
                    pipeline += Get("callback=c&id=35&param=" + std::to_string(n), "Connection: Keep-Alive\r\n");
                while (c.connected() && c.Send(pipeline)) {
                    for (int i = 0; i < kPipelined; ++i)
                        if (c.ReadAnswer().empty()) return;  // the server ended the connection
                }
            });
        }
        // Commands flow for a while that differs from round to round.
        const int before = 30 + 40 * round;
        ULONGLONG start = GetTickCount64();
        while (s.commandsRun.load() < before && Since(start) < 5000) Sleep(1);
        s.server.StopTakingWork();
        // The count is taken right away; the equality checked after the clients join shows that
        // nothing started later.
        const size_t started = s.server.WorkStarted();

        start = GetTickCount64();
        while (s.server.LiveClientCount() > 0 && Since(start) < 5000) Sleep(5);
        EXPECT_EQ(s.server.LiveClientCount(), 0u) << "round " << round << ": a connection outlived the stop";
        for (std::thread& client : clients) client.join();
        EXPECT_GE(started, static_cast<size_t>(before)) << "round " << round;
        EXPECT_EQ(s.server.WorkStarted(), started) << "round " << round << ": work started after StopTakingWork";
        // Every request is id 35, which calls the command, so each started piece of work must
        // match exactly one command run.
        EXPECT_EQ(static_cast<size_t>(s.commandsRun.load()), s.server.WorkStarted())
            << "round " << round << ": commands run past the gate, or passages that ran nothing";
    }
}

TEST(CommandServer, AnswerLargerThanTheSocketBufferArrivesWhole)
{
    TestServer s;
    s.bigResult.assign(3 * 1024 * 1024, 'x');
    // A letter every 4096 bytes makes a chunk that is lost, repeated or out of order show up as a
    // mismatch. The client's 8192-byte buffer makes the server send the 3 MB over many partial
    // writes.
    for (size_t i = 0; i < s.bigResult.size(); i += 4096) s.bigResult[i] = static_cast<char>('a' + (i / 4096) % 26);
    Client c(s.port(), 8192);
    ASSERT_TRUE(c.Send(Get("callback=big&id=20")));
    EXPECT_EQ(BodyOf(c.ReadAnswer()), "big({\"result\":\"" + s.bigResult + "\"})");
}

TEST(CommandServer, TwoHundredParallelConnectionsAreAnsweredAndReaped)
{
    // The 5000 ms idle time keeps any of the 200 connections from closing while the others are
    // served. All requests are sent before any answer is read.
    TestServer s(5000);
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 200; ++i) {
        clients.push_back(std::make_unique<Client>(s.port()));
        ASSERT_TRUE(clients.back()->connected()) << i;
    }
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(clients[i]->Send(Get("callback=c" + std::to_string(i) + "&id=35&param=" + std::to_string(i))));
    for (int i = 0; i < 200; ++i) {
        std::string n = std::to_string(i);
        EXPECT_EQ(BodyOf(clients[i]->ReadAnswer()), "c" + n + "({\"result\":\"" + n + "\"})");
    }
    // Destroying the clients closes their sockets, after which all 200 must be reaped.
    clients.clear();
    EXPECT_TRUE(s.AllReaped(200)) << "live " << s.server.LiveClientCount() << ", finished "
                                  << s.server.FinishedClientCount() << ", reaped " << s.server.ReapedClientCount();
}

TEST(CommandServer, BadInputNeverHangsOrKillsTheServer)
{
    TestServer s;
    {   // a megabyte without an empty line: refused once past the bound
        Client c(s.port());
        std::string junk(1024 * 1024, 'A');
        // The result is not checked.
        c.Send(junk);  // the server may close before all of it is taken
        std::string answer = c.ReadAnswer();
        EXPECT_EQ(answer.rfind("HTTP/1.0 413 ", 0), 0u) << answer.substr(0, 60);
    }
    {   // binary garbage with no blank: closed with nothing sent
        Client c(s.port());
        c.Send(std::string("\x00\x01\xff\xfe\r\n\r\n", 8));
        EXPECT_TRUE(c.SeesClose());
    }
    {   // non-GET, empty URI
        Client c(s.port());
        c.Send("DELETE /Corvane.html?id=88 HTTP/1.1\r\n\r\n");
        EXPECT_EQ(c.ReadAnswer().rfind("HTTP/1.0 405 ", 0), 0u);
        Client d(s.port());
        d.Send("GET  HTTP/1.1\r\n\r\n");
        EXPECT_EQ(d.ReadAnswer().rfind("HTTP/1.0 400 ", 0), 0u);
    }
    {   // a client that vanishes before its large answer is read
        s.bigResult.assign(2 * 1024 * 1024, 'z');
        for (int i = 0; i < 5; ++i) {
            // Each client shrinks its buffer, asks for 2 MB and closes after 20 ms without
            // reading, so the server's send meets a closed connection.
            Client c(s.port(), 4096);
            c.Send(Get("callback=v&id=20"));
            Sleep(20);
        }
    }
    Client after(s.port());
    after.Send(Get("callback=ok&id=88"));
    EXPECT_EQ(BodyOf(after.ReadAnswer()), "ok({\"result\":\"1.7.1.1\"})") << "still serving";
    after.Close();
    // Ten connections are opened in this test. The check asks for at least nine reaped and none
    // left live or unreaped.
    EXPECT_TRUE(s.AllReaped(9));
}

TEST(CommandServer, RunFailsAtOnceWhenThePortIsTaken)
{
    TestServer first;
    CHTTPServer second([](int, const CString&, CString&) { return false; });
    // Only log text written after this offset is examined, so older lines cannot match.
    const size_t logged = ReadLogFile().size();
    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(second.Run(first.port(), 200), 0);
    EXPECT_LT(Since(start), 5000u);
    // The accept thread's line, then Run's own.
    const std::string lines = ReadLogFile().substr(logged);
    // 10048 is WSAEADDRINUSE; the bind line must come before Run's own line.
    const size_t bind = lines.find("bind(...) failure.\t[AcceptThread]\t[10048]");
    const size_t gaveUp =
        lines.find(" - Unable to get response from Accept Thread withing specified Timeout ->.\t[Run]\t[30000]\r\n");
    EXPECT_NE(bind, std::string::npos) << lines;
    EXPECT_NE(gaveUp, std::string::npos) << lines;
    EXPECT_LT(bind, gaveUp);
}

// Pipelined requests with 60 KB callbacks, kept alive, each answered with a
// 60 KB answer: a client that sends them all before it reads.
std::string PipelinedStream(int count, std::vector<std::string>& bodies)
{
    std::string stream;
    for (int n = 0; n < count; ++n) {
        // Each request is 60000 bytes, so 200 of them make 12 MB, far more than the socket buffers
        // hold.
        std::string request = RequestOfLength("c" + std::to_string(n) + "_", 60000, "Connection: Keep-Alive\r\n");
        bodies.push_back(VersionBodyOf(request));
        stream += request;
    }
    return stream;
}

// Waits until `progress` has not moved for `stillMs` (or `done` is set).
void WaitForStall(const std::atomic<size_t>& progress, const std::atomic<bool>& done, ULONGLONG stillMs)
{
    size_t last = progress.load();
    ULONGLONG since = GetTickCount64();
    // The timer restarts each time progress moves, so the wait ends only after stillMs with no
    // movement, or once done is set.
    while (!done.load() && Since(since) < stillMs) {
        Sleep(10);
        if (progress.load() != last) {
            last = progress.load();
            since = GetTickCount64();
        }
    }
}

TEST(RequestBound, ClientThatDoesNotReadIsHeldAtTheBoundAndAnsweredInOrderLater)
{
    // The client's 16384-byte buffer plus unread answers must make the server stop reading, so the
    // sender stalls. Meanwhile the buffered request bytes stay at or below kMaxRequestBytes.
    // Reading the answers in order then lets the sender finish.
    TestServer s(10000);  // the stall below is not ended by the idle time-out
    Client c(s.port(), 16384);
    ASSERT_TRUE(c.connected());
    std::vector<std::string> bodies;
    const std::string stream = PipelinedStream(200, bodies);
    std::atomic<size_t> progress{0};
    std::atomic<bool> done{false};
    std::thread sender([&] {
        c.Send(stream, &progress);
        done = true;
    });

    WaitForStall(progress, done, 300);
    EXPECT_FALSE(done.load()) << "the server read on while its answers waited";
    EXPECT_GT(s.server.PeakRequestBytes(), 0u);
    EXPECT_LE(s.server.PeakRequestBytes(), corvane::http::kMaxRequestBytes) << "kept past the bound";

    for (int n = 0; n < 200; ++n)
        ASSERT_EQ(BodyOf(c.ReadAnswer()), bodies[n]) << "answer " << n;
    sender.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(progress.load(), stream.size());
    ASSERT_TRUE(c.Send(Get("callback=last&id=88", "Connection: Keep-Alive\r\n")));
    EXPECT_EQ(BodyOf(c.ReadAnswer()), "last({\"result\":\"1.7.1.1\"})") << "still kept alive";
    EXPECT_LE(s.server.PeakRequestBytes(), corvane::http::kMaxRequestBytes);
}

TEST(RequestBound, RequestUpToTheBoundIsAnsweredOneByteMoreIsRefused)
{
    TestServer s;
    const size_t bound = corvane::http::kMaxRequestBytes;
    {
        Client c(s.port());
        // A request of exactly kMaxRequestBytes is answered; one byte more gets 413 and a close.
        std::string request = RequestOfLength("whole", bound);
        ASSERT_TRUE(c.Send(request));
        EXPECT_EQ(BodyOf(c.ReadAnswer()), VersionBodyOf(request));
    }
    {
        Client c(s.port());
        ASSERT_TRUE(c.Send(RequestOfLength("over", bound + 1)));
        EXPECT_EQ(c.ReadAnswer().rfind("HTTP/1.0 413 ", 0), 0u);
        EXPECT_TRUE(c.SeesClose());
    }
    {   // two pipelined requests that fill the buffer exactly: both answered
        Client c(s.port());
        std::string first = RequestOfLength("first", bound / 2, "Connection: Keep-Alive\r\n");
        // The second request's length is chosen so that the two together are exactly the bound.
        std::string second = RequestOfLength("second", bound - first.size());
        ASSERT_TRUE(c.Send(first + second));
        EXPECT_EQ(BodyOf(c.ReadAnswer()), VersionBodyOf(first));
        EXPECT_EQ(BodyOf(c.ReadAnswer()), VersionBodyOf(second));
    }
    EXPECT_LE(s.server.PeakRequestBytes(), bound);
}

TEST(ServerThreads, AConnectionWithoutMemoryEndsAloneWithItsLogLine)
{
    TestServer s;
    size_t logBefore = ReadLogFile().size();
    Client other(s.port());
    ASSERT_TRUE(other.Send(Get("callback=a&id=88", "Connection: Keep-Alive\r\n")));
    EXPECT_EQ(BodyOf(other.ReadAnswer()), "a({\"result\":\"1.7.1.1\"})");

    // Id 21 runs out of memory and id 22 throws; each connection closes with nothing sent and logs
    // its own line. The other connection and new ones go on being served.
    Client starved(s.port());
    ASSERT_TRUE(starved.Send(Get("callback=s&id=21", "Connection: Keep-Alive\r\n")));
    EXPECT_TRUE(starved.SeesClose()) << "ended with nothing sent";
    Client throwing(s.port());
    ASSERT_TRUE(throwing.Send(Get("callback=t&id=22")));
    EXPECT_TRUE(throwing.SeesClose());

    ASSERT_TRUE(other.Send(Get("callback=b&id=88", "Connection: Keep-Alive\r\n")));
    EXPECT_EQ(BodyOf(other.ReadAnswer()), "b({\"result\":\"1.7.1.1\"})") << "the other connection goes on";
    Client next(s.port());
    ASSERT_TRUE(next.Send(Get("callback=n&id=88")));
    EXPECT_EQ(BodyOf(next.ReadAnswer()), "n({\"result\":\"1.7.1.1\"})") << "and new ones are served";

    std::string log = ReadLogFile().substr(logBefore);
    EXPECT_NE(log.find(" - Out of memory, connection ended.\t[ClientThread]\t[0]"), std::string::npos) << log;
    EXPECT_NE(log.find(" - Unexpected exception, connection ended.\t[ClientThread]\t[0]"), std::string::npos);
}

// A server whose first connection cannot get the memory to start.
class StarvedAcceptServer : public CHTTPServer {
public:
    StarvedAcceptServer() : CHTTPServer([](int, const CString&, CString&) { return false; }) {}

protected:
    int OnClientConnected(const char*, unsigned short) override
    {
        // exchange(false) returns true only on the first call, so only the first connection
        // throws.
        if (m_starve.exchange(false)) throw std::bad_alloc();
        return 0;
    }

private:
    std::atomic<bool> m_starve{true};
};

// The first connection is closed with an AddClient log line. The accept thread's failure line must
// follow that line, and a second connection must still be answered.
TEST(ServerThreads, AConnectionThatCannotStartIsClosedAndTheAcceptThreadGoesOn)
{
    StarvedAcceptServer server;
    ASSERT_EQ(server.Run(0, 200), 1);
    size_t logBefore = ReadLogFile().size();
    Client first(server.BoundPort());
    ASSERT_TRUE(first.connected());
    EXPECT_TRUE(first.SeesClose());
    Client second(server.BoundPort());
    ASSERT_TRUE(second.Send(Get("callback=ok&id=88")));
    EXPECT_EQ(BodyOf(second.ReadAnswer()), "ok({\"result\":\"1.7.1.1\"})");
    server.Stop();

    std::string log = ReadLogFile().substr(logBefore);
    size_t memory = log.find(" - Out of memory, connection ended.\t[AddClient]\t[0]");
    EXPECT_NE(memory, std::string::npos) << log;
    EXPECT_NE(log.find(" - AddClient(...) failure.\t[AcceptThread]\t[0]", memory), std::string::npos);
}
