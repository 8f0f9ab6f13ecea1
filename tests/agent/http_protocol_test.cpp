/*
 * Tests the request handler's HTTP layer: finding where a request ends, splitting query tokens,
 * reading numbers, composing the exact 200, 404, 400, 405 and 413 answers, keep-alive handling,
 * and the gate that may refuse work. The Handler fixture wires a RequestHandler to an in-memory
 * log, a fixed clock returning kNow, an optional gate, and a command callback. The callback
 * records each call and answers commandResult for a set of known ids. Run passes one request
 * string through ParseRequest and returns its result code with the answer text. Get and OkAnswer
 * build the request and the exact success answer that the tests compare byte for byte.
 */
#include "agent/server/http_protocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "agent/log.h"
#include "tests/agent/fixed_time.h"

using namespace corvane::http;

namespace {

// 2026-12-08 19:19:00 UTC, a Tuesday.
constexpr std::time_t kNow = 1796757540;
// Every answer's Date header must equal this text for kNow, since the answers are compared byte
// for byte.
constexpr const char* kDate = "Tue, 08 Dec 2026 19:19:00 GMT";

// A log that keeps its lines in memory.
struct MemoryLog {
    std::vector<std::string> lines;
    std::string directory;
    int linesAsked = 0;  // every line asks for the directory
    // The directory callback returns false while directory is empty, so no log file is written
    // unless a test sets one. The clock callback returns kNow so log times are fixed.
    CLog log{[this](std::string& dir) { ++linesAsked; dir = directory; return !dir.empty(); },
             [] { return kNow; }};
};

struct Handler {
    const KoreanTimeZone zone;  // the Date is UTC wherever the agent runs
    MemoryLog log;
    std::vector<std::pair<int, std::string>> calls;
    std::string commandResult = "RESULT";
    std::function<bool()> gate;  // none: every request's work may start
    // The command callback records (id, param) before it checks the id, so calls also lists
    // unknown ids that reached it. A false return makes the handler answer NOFUNC. With no gate
    // set, the gate lambda returns true.
    RequestHandler handler{log.log,
                           [this](int id, const CString& param, CString& result) {
                               calls.emplace_back(id, param.str());
                               // Ids outside these ranges are unknown; for example 30 and 89 fall
                               // between them and are answered NOFUNC.
                               bool known = (id >= 11 && id <= 29) || (id >= 31 && id <= 40) ||
                                            (id >= 50 && id <= 52) || (id >= 61 && id <= 71);
                               if (!known) return false;
                               result = CString(commandResult);
                               return true;
                           },
                           [] { return kNow; },
                           [this] { return !gate || gate(); }};

    // Runs one request; returns {result of ParseRequest, answer}.
    std::pair<int, std::string> Run(const std::string& request, int* keepAlive = nullptr)
    {
        // ParseRequest takes the keep-alive flag by reference. When the caller passes no pointer,
        // the flag lands in this local and is dropped.
        int local = 0;
        CString answer;
        int r = handler.ParseRequest(CString(request), answer, keepAlive ? *keepAlive : local);
        return {r, answer.str()};
    }
};

// The "\r\n" after the headers is the empty line that ends the request, which
// CompleteRequestLength needs before it counts anything as complete.
std::string Get(const std::string& uri, const std::string& headers = "Host: 127.0.0.1:90\r\n")
{
    return "GET " + uri + " HTTP/1.1\r\n" + headers + "\r\n";
}

// The header order is fixed and Content-Length is the body's byte count. Connection: Keep-Alive
// appears in every 200 answer, whether or not the request asked for it.
std::string OkAnswer(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nDate: " + std::string(kDate) +
           "\r\nServer: CorvaneWebServer/2.0\r\nAccept-Ranges: bytes\r\nContent-Length: " +
           std::to_string(body.size()) +
           "\r\nConnection: Keep-Alive\r\nContent-Type: application/json\r\n\r\n" + body;
}

}  // namespace

// CompleteRequestLength returns the length up to and including the first CRLFCRLF, or 0 when there
// is none. For two back-to-back requests it stops at the end of the first, which leaves the second
// for a later call.
TEST(RequestGathering, CompleteOnlyWithEmptyLineAndKeepsWhatFollows)
{
    EXPECT_EQ(CompleteRequestLength(""), 0u);
    EXPECT_EQ(CompleteRequestLength("\r\n\r"), 0u);
    EXPECT_EQ(CompleteRequestLength("\r\n\r\n"), 4u);
    EXPECT_EQ(CompleteRequestLength("GET / HTTP/1.1\r\nHost: x\r\n"), 0u);
    std::string two = Get("/a") + Get("/b");
    EXPECT_EQ(CompleteRequestLength(two), Get("/a").size());
    EXPECT_EQ(CompleteRequestLength("GET / HTTP/1.1\n\n"), 0u) << "bare LF does not end a request";
}

TEST(QuerySplitting, RunsOfSeparatorsCountAsOneAndNoTokenIsEmpty)
{
    using V = std::vector<std::string_view>;
    EXPECT_EQ(SplitTokens("?" "?/a?" "?b?c?" "?", '?'), (V{"/a", "b", "c"}));
    EXPECT_EQ(SplitTokens("", '?'), V{});
    EXPECT_EQ(SplitTokens("???", '?'), V{});
    EXPECT_EQ(SplitTokens("a==b=c", '='), (V{"a", "b", "c"}));
}

// Leading spaces are skipped, then an optional sign and digits are read, stopping at the first
// other character. Input with no digits gives 0, and overflow saturates at the int limits instead
// of wrapping.
TEST(QuerySplitting, NumberIsReadLikeAtoi)
{
    EXPECT_EQ(ReadNumber("88"), 88);
    EXPECT_EQ(ReadNumber("  -12x"), -12);
    EXPECT_EQ(ReadNumber("+35abc"), 35);
    EXPECT_EQ(ReadNumber("abc"), 0);
    EXPECT_EQ(ReadNumber(""), 0);
    EXPECT_EQ(ReadNumber("99999999999999999999"), 2147483647);
    EXPECT_EQ(ReadNumber("-99999999999999999999"), -2147483647 - 1);
}

TEST(AnswerComposer, VersionAnswerIsByteExact)
{
    Handler h;
    auto [r, answer] = h.Run(Get("/Corvane.html?callback=cb&id=88"));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(answer, OkAnswer("cb({\"result\":\"1.7.1.1\"})"));
    EXPECT_NE(answer.find("Content-Length: 24\r\n"), std::string::npos);
    EXPECT_TRUE(h.calls.empty()) << "88 is answered by the handler alone";
}

TEST(AnswerComposer, NotFoundAnswerIsByteExactAndCloses)
{
    Handler h;
    for (std::string uri : {"/", "/corvane.html?id=88", "/Corvane.htm?id=88", "/Corvane.html/x"}) {
        int keepAlive = 1;
        auto [r, answer] = h.Run(Get(uri, "Connection: Keep-Alive\r\n"), &keepAlive);
        EXPECT_EQ(r, 1) << uri;
        EXPECT_EQ(answer, "HTTP/1.0 404 Resource not found\r\nContent-Length: 0\r\nContent-Type: text/html\r\n"
                          "Date: " + std::string(kDate) + "\r\nServer: CorvaneWebServer/2.0\r\n\r\n")
            << uri;
        EXPECT_EQ(keepAlive, 0) << uri;
    }
}

// Without a callback, the body starts with "(". An id that is missing, non-numeric (read as 0),
// negative or unknown gives NOFUNC.
TEST(AnswerComposer, QueryKeysAndNumbers)
{
    Handler h;
    EXPECT_EQ(h.Run(Get("/Corvane.html?id=88")).second, OkAnswer("({\"result\":\"1.7.1.1\"})"));
    for (std::string q : {"callback=f&id=99", "callback=f&id=abc", "callback=f", "callback=f&id=0",
                          "callback=f&id=-35", "callback=f&id=30", "callback=f&id=89"})
        EXPECT_EQ(h.Run(Get("/Corvane.html?" + q)).second, OkAnswer("f({\"result\":\"NOFUNC\"})")) << q;
    EXPECT_EQ(h.Run(Get("/Corvane.html?callback=f&id=11&id=88")).second,
              OkAnswer("f({\"result\":\"1.7.1.1\"})"))
        << "the last id counts";
}

// The query is split on '&' and then on '='. The second token becomes the value, with no
// percent-decoding, so "ab==cd=ef" gives "ab".
TEST(AnswerComposer, ParamReachesTheCommandAsItStands)
{
    Handler h;
    h.Run(Get("/Corvane.html?param=1%2C2%3A3+4&id=35&callback=f&other=x"));
    ASSERT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(h.calls[0], (std::pair<int, std::string>{35, "1%2C2%3A3+4"}));
    h.Run(Get("/Corvane.html?callback=f&id=35&param=ab==cd=ef"));
    EXPECT_EQ(h.calls.back().second, "ab") << "only the text before a second '='";
    h.Run(Get("/Corvane.html?callback=f&id=35&param=&&=&param"));
    EXPECT_EQ(h.calls.back().second, "") << "keys without values leave the item empty";
}

// The gate is asked once per request, after that request's log line, which is why linesAsked reads
// 1 and then 2. A refusal returns 0 with an empty answer, even for id 88, which needs no command.
// Once allowed, id 88 still asks the gate, so it is asked four times in all, but only id 35 calls
// the command.
TEST(AnswerComposer, TheGateIsAskedAfterTheLogLineAndItsRefusalRunsNothing)
{
    Handler h;
    bool mayStart = false;
    std::vector<int> linesBeforeAsking;
    h.gate = [&] {
        linesBeforeAsking.push_back(h.log.linesAsked);
        return mayStart;
    };
    const std::string k = "Connection: Keep-Alive\r\n";
    for (std::string q : {"callback=f&id=88", "callback=f&id=35&param=x"}) {
        auto [r, answer] = h.Run(Get("/Corvane.html?" + q, k));
        EXPECT_EQ(r, 0) << q << ": the connection ends";
        EXPECT_TRUE(answer.empty()) << q;
    }
    EXPECT_TRUE(h.calls.empty()) << "a refused request ran its command";
    EXPECT_EQ(linesBeforeAsking, (std::vector<int>{1, 2})) << "each asked once, after its \"callback in\" line";

    mayStart = true;
    EXPECT_EQ(h.Run(Get("/Corvane.html?callback=f&id=88", k)).second, OkAnswer("f({\"result\":\"1.7.1.1\"})"));
    EXPECT_EQ(h.Run(Get("/Corvane.html?callback=f&id=35&param=x", k)).second, OkAnswer("f({\"result\":\"RESULT\"})"));
    EXPECT_EQ(h.calls.size(), 1u);
    EXPECT_EQ(linesBeforeAsking.size(), 4u);
}

// The flag is set only by the exact bytes "Keep-Alive". A later 200 answer without that header
// leaves the flag as it was.
TEST(AnswerComposer, KeepAliveOnlyOnTheExactHeaderBytes)
{
    Handler h;
    int keepAlive = 0;
    h.Run(Get("/Corvane.html?callback=f&id=88", "Connection: keep-alive\r\n"), &keepAlive);
    EXPECT_EQ(keepAlive, 0);
    h.Run(Get("/Corvane.html?callback=f&id=88", "Connection: Keep-Alive\r\n"), &keepAlive);
    EXPECT_EQ(keepAlive, 1);
    h.Run(Get("/Corvane.html?callback=f&id=88"), &keepAlive);
    EXPECT_EQ(keepAlive, 1) << "a 200 answer never clears the flag";
}

TEST(AnswerComposer, ResultIsEscapedAsAJsonString)
{
    Handler h;
    h.commandResult = "a\"b\\c\x01\n\xB0\xA1";  // quote, backslash, controls, CP949 bytes
    EXPECT_EQ(h.Run(Get("/Corvane.html?callback=f&id=20")).second,
              OkAnswer("f({\"result\":\"a\\\"b\\\\c\\u0001\\u000a\xB0\xA1\"})"));
    h.commandResult = "0:0,1:12345";
    EXPECT_EQ(h.Run(Get("/Corvane.html?callback=f&id=20")).second,
              OkAnswer("f({\"result\":\"0:0,1:12345\"})"))
        << "the system's own texts are unchanged";
}

TEST(AnswerComposer, LargeResultsAreComposedWhole)
{
    Handler h;
    h.commandResult = std::string(5000, '7');
    std::string callback(3000, 'c');
    auto [r, answer] = h.Run(Get("/Corvane.html?callback=" + callback + "&id=20"));
    EXPECT_EQ(r, 1);
    // The answer must hold the 3000-byte callback and the 5000-byte result in full, with
    // Content-Length counting both.
    EXPECT_EQ(answer, OkAnswer(callback + "({\"result\":\"" + h.commandResult + "\"})"));
}

// Callbacks with characters such as '(' or '%', a missing or all-separator query, and an empty URI
// get 400. Any method other than the exact, case-sensitive "GET" gets 405. All of these return 1
// so the answer is sent, and all of them clear keepAlive.
TEST(BadRequests, RefusedWithAClearAnswerAndClosed)
{
    Handler h;
    struct Case {
        std::string request;
        std::string status;
    } cases[] = {
        {Get("/Corvane.html?callback=alert(1)//&id=88"), "HTTP/1.0 400 Bad Request\r\n"},
        {Get("/Corvane.html?callback=a%22b&id=88"), "HTTP/1.0 400 Bad Request\r\n"},
        {Get("/Corvane.html"), "HTTP/1.0 400 Bad Request\r\n"},
        {Get("/Corvane.html???"), "HTTP/1.0 400 Bad Request\r\n"},
        {"GET  HTTP/1.1\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n"},
        {"GET ??? HTTP/1.1\r\n\r\n", "HTTP/1.0 400 Bad Request\r\n"},
        {"POST /Corvane.html?callback=f&id=88 HTTP/1.1\r\n\r\n", "HTTP/1.0 405 Method Not Allowed\r\n"},
        {"get /Corvane.html?callback=f&id=88 HTTP/1.1\r\n\r\n", "HTTP/1.0 405 Method Not Allowed\r\n"},
    };
    for (const Case& c : cases) {
        int keepAlive = 1;
        auto [r, answer] = h.Run(c.request, &keepAlive);
        EXPECT_EQ(r, 1) << c.request;
        EXPECT_EQ(answer.substr(0, c.status.size()), c.status) << c.request;
        EXPECT_EQ(keepAlive, 0) << c.request;
        // The length header tells the body's true length.
        size_t head = answer.find("\r\n\r\n");
        ASSERT_NE(head, std::string::npos);
        EXPECT_NE(answer.find("Content-Length: " + std::to_string(answer.size() - head - 4) + "\r\n"),
                  std::string::npos);
    }
    EXPECT_TRUE(h.calls.empty()) << "no refused request runs a command";
}

// A request line without a space gets no answer; ParseRequest returns 0 and writes one log line
// into the log directory. On POSIX, mkdtemp gives a fresh directory. The file is removed first so
// that the text found comes from this run.
TEST(BadRequests, NoBlankEndsTheConnectionWithALogLine)
{
#ifdef _WIN32
    std::string directory = ".";
#else
    char dir[] = "/tmp/corvane-log-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string directory = dir;
#endif
    Handler h;
    h.log.directory = directory;
    std::string path = directory + "/VURovivu.log";
    std::remove(path.c_str());
    auto [r, answer] = h.Run("GARBAGE\x01\x02\xff\r\n\r\n");
    EXPECT_EQ(r, 0);
    EXPECT_TRUE(answer.empty());
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char line[256] = {};
    // Only the first 255 bytes are read, so the line must sit near the start of the file.
    size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    std::string text(line, n);
    EXPECT_NE(text.find(" - No 'space' found in Request String #2.\t[ParseRequest]\t[0]"), std::string::npos)
        << text;
    std::remove(path.c_str());
}

TEST(BadRequests, TooLargeAnswer)
{
    // Only the status line is checked; the date is passed in as it stands.
    std::string answer = ComposeTooLargeAnswer(kDate);
    EXPECT_EQ(answer.rfind("HTTP/1.0 413 Request Entity Too Large\r\n", 0), 0u);
}
