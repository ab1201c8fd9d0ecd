#pragma once
// A telnet client over a loopback socket that answers the server's option requests
// as a terminal client would (the server's filter must swallow them).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace testsupport
{

class TelnetClient
{
public:
    explicit TelnetClient(int port, const char *localAddr = nullptr)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        if (localAddr)
        {
            sockaddr_in l{};
            l.sin_family = AF_INET;
            l.sin_addr.s_addr = inet_addr(localAddr);
            bind(m_fd, reinterpret_cast<sockaddr *>(&l), sizeof l);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~TelnetClient()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    TelnetClient(const TelnetClient &) = delete;
    TelnetClient &operator=(const TelnetClient &) = delete;

    bool connected() const { return m_connected; }

    // Received carriage returns are left out of the text from now on.
    void dropCarriageReturns() { m_dropCr = true; }

    void send(const std::string &s)
    {
        ::send(m_fd, s.data(), s.size(), MSG_NOSIGNAL);
    }

    // Sends a line one key at a time, as typed.
    void type(const std::string &s)
    {
        for (char c : s)
            send(std::string(1, c));
    }

    // Reads until `what` has arrived after the current mark; true when found.
    // The mark moves past it, so each wait looks only at newer output.
    bool waitFor(const std::string &what, int timeoutMs = 5000)
    {
        auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;)
        {
            auto p = m_text.find(what, m_mark);
            if (p != std::string::npos)
            {
                m_lastSpan = m_text.substr(m_mark, p + what.size() - m_mark);
                m_mark = p + what.size();
                return true;
            }
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            if (left <= 0 || m_closed)
                return false;
            pump(left);
        }
    }

    // True when the server closed the connection within the time.
    bool waitClosed(int timeoutMs = 5000)
    {
        auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!m_closed && Clock::now() < end)
            pump(100);
        return m_closed;
    }

    // Text between the previous mark and the end of the last match.
    const std::string &lastSpan() const { return m_lastSpan; }
    const std::string &all() const { return m_text; }

    // Logs in with the two lines and waits for the prompt.
    bool login(const std::string &user, const std::string &password, const std::string &prompt = "->")
    {
        return waitFor("Username:") && (type(user + "\r\n"), waitFor("Password:")) &&
               (type(password + "\r\n"), waitFor(prompt));
    }

private:
    using Clock = std::chrono::steady_clock;

    void pump(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return;
        char buf[4096];
        ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0)
        {
            m_closed = true;
            return;
        }
        for (ssize_t i = 0; i < n; ++i)
        {
            unsigned char c = static_cast<unsigned char>(buf[i]);
            // Answer option requests (IAC DO x -> IAC WILL x, IAC WILL x -> IAC DO x).
            if (m_iac == 1)
            {
                m_cmd = c;
                m_iac = 2;
                continue;
            }
            if (m_iac == 2)
            {
                unsigned char reply[3] = {0xFF, static_cast<unsigned char>(m_cmd == 0xFD ? 0xFB : 0xFD), c};
                ::send(m_fd, reply, 3, MSG_NOSIGNAL);
                m_iac = 0;
                continue;
            }
            if (c == 0xFF)
            {
                m_iac = 1;
                continue;
            }
            if (c == '\r' && m_dropCr)
                continue;
            m_text.push_back(static_cast<char>(c));
        }
    }

    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
    bool m_dropCr = false;
    std::string m_text;
    size_t m_mark = 0;
    std::string m_lastSpan;
    int m_iac = 0;
    unsigned char m_cmd = 0;
};

} // namespace testsupport
