// A small web server on 127.0.0.1 for the fetch tests and benchmarks: each
// connection gets the reply that the handler makes from its request (raw
// bytes, then an optional run of filler body bytes), then is closed. With a
// TLS context it speaks https.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

struct Request
{
    std::string head;  // request line and headers
    std::string path;
    // The value of the first header of that name (any letter case), or
    // "(none)" when there is none.
    std::string header(const std::string& name) const
    {
        auto lower = [](std::string s) {
            std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            return s;
        };
        const std::string h = lower(head), key = "\r\n" + lower(name) + ":";
        const size_t at = h.find(key);
        if (at == std::string::npos)
            return "(none)";
        size_t b = at + key.size();
        const size_t e = head.find("\r\n", b);
        while (b < e && head[b] == ' ')
            ++b;
        return head.substr(b, e - b);
    }
};

struct Reply
{
    std::string bytes;  // status line, headers and the start of the body
    uint64_t fill = 0;  // body bytes of the filler pattern sent after them
};

// The filler's byte at an offset into the body, so the tests can check it.
inline char fillByte(uint64_t i) { return char('a' + i % 23); }

inline Reply ok(const std::string& body)
{
    return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
            body};
}

inline Reply okFilled(uint64_t bytes)
{
    return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bytes) + "\r\nConnection: close\r\n\r\n", bytes};
}

inline Reply status(int code, const std::string& body = "")
{
    return {"HTTP/1.1 " + std::to_string(code) + " Status\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body};
}

inline Reply redirect(int code, const std::string& location)
{
    return {"HTTP/1.1 " + std::to_string(code) + " Moved\r\nLocation: " + location +
            "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved"};
}

// A context with a freshly made self-signed certificate for 127.0.0.1.
inline SSL_CTX* selfSignedTls()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    return ctx;
}

class Server
{
public:
    using Handler = std::function<Reply(const Request&)>;

    explicit Server(Handler handler, SSL_CTX* tls = nullptr) : handler_(std::move(handler)), tls_(tls)
    {
        std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up early must not end the test
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listen_, 64);
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~Server()
    {
        stop_ = true;
        acceptor_.join();
        for (std::thread& t : workers_)
            t.join();
        close(listen_);
        if (tls_)
            SSL_CTX_free(tls_);
    }

    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::string url(const std::string& path) const
    {
        return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    int port() const { return port_; }
    std::vector<Request> requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void acceptLoop()
    {
        while (!stop_)
        {
            pollfd p{listen_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const int fd = accept(listen_, nullptr, nullptr);
            if (fd >= 0)
                workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Waits up to five seconds for the socket to be readable.
    bool readable(int fd)
    {
        for (int waited = 0; waited < 5000 && !stop_; waited += 20)
        {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }

    void serve(int fd)
    {
        SSL* ssl = nullptr;
        if (tls_)
        {
            ssl = SSL_new(tls_);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) <= 0)
            {
                SSL_free(ssl);
                close(fd);
                return;
            }
        }
        auto recvSome = [&](char* b, int n) { return ssl ? SSL_read(ssl, b, n) : int(recv(fd, b, size_t(n), 0)); };
        auto sendAll = [&](const char* b, size_t n) {
            while (n)
            {
                const int k = ssl ? SSL_write(ssl, b, int(n)) : int(send(fd, b, n, MSG_NOSIGNAL));
                if (k <= 0)
                    return false;
                b += k, n -= size_t(k);
            }
            return true;
        };
        Request r;
        char buf[4096];
        while (r.head.find("\r\n\r\n") == std::string::npos && r.head.size() < 65536)
        {
            if (!ssl && !readable(fd))
                break;
            const int n = recvSome(buf, sizeof buf);
            if (n <= 0)
                break;
            r.head.append(buf, size_t(n));
        }
        if (r.head.find("\r\n\r\n") != std::string::npos)
        {
            const size_t a = r.head.find(' '), b = r.head.find(' ', a + 1);
            r.path = r.head.substr(a + 1, b - a - 1);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(r);
            }
            const Reply reply = handler_(r);
            bool sent = sendAll(reply.bytes.data(), reply.bytes.size());
            // The pattern repeats every 23 bytes: each piece starts in a
            // longer run of it at the right offset.
            const size_t piece = 65536;
            std::string pattern(piece + 23, 0);
            for (size_t i = 0; i < pattern.size(); ++i)
                pattern[i] = fillByte(i);
            for (uint64_t at = 0; sent && at < reply.fill; at += piece)
                sent = sendAll(pattern.data() + at % 23, size_t(std::min<uint64_t>(piece, reply.fill - at)));
        }
        if (ssl)
        {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        shutdown(fd, SHUT_WR);
        close(fd);
    }

    Handler handler_;
    SSL_CTX* tls_ = nullptr;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> workers_;  // touched by the acceptor only until it is joined
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

}  // namespace loopback
