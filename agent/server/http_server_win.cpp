/*
 * Plugs RequestHandler into the generic Windows server. The handler logs through this server and
 * treats StartWork as its gate, so requests stop once the server takes no more work.
 */
#include "agent/server/http_server_win.h"

#include "agent/time_text.h"

CHTTPServer::CHTTPServer(corvane::http::CommandRunner commands)
    : m_handler(*this, std::move(commands), corvane::http::SystemTime, [this] { return StartWork(); })
{
}

int CHTTPServer::ParseRequest(const CString& request, CString& answer, int& keepAlive)
{
    return m_handler.ParseRequest(request, answer, keepAlive);
}

int CHTTPServer::OnClientConnected(const char*, unsigned short)
{
    // These connect and send hooks do nothing here.
    return 0;
}

int CHTTPServer::OnResponseSent(unsigned int)
{
    return 0;
}

size_t CHTTPServer::CompleteRequestLength(const std::string& buffer)
{
    return corvane::http::CompleteRequestLength(buffer);
}

CString CHTTPServer::RequestTooLargeAnswer()
{
    // The Date header uses the current system time, not the handler's clock.
    return CString(corvane::http::ComposeTooLargeAnswer(corvane::FormatHttpDate(std::time(nullptr))));
}
