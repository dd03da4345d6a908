// Web and local fetches. A web request is one GET through libcurl, with
// redirects followed here (http and https only, at most ten, never from
// https back to http) and certificates checked.
#include "update/fetch.h"

#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

namespace fs = std::filesystem;

namespace upd {

namespace {

constexpr size_t kTextLimit = 4194304;
constexpr long kPiece = 65536;
constexpr int kMaxRedirects = 10;
constexpr size_t kMaxHost = 255;
constexpr size_t kMaxPath = 2047;

// libcurl's global set-up, once at start on the main thread, before any
// update thread exists. It is never torn down: a detached update thread may
// still be inside a request when the program ends.
const CURLcode kCurlReady = curl_global_init(CURL_GLOBAL_DEFAULT);

using Sink = std::function<bool(const char*, size_t)>;

struct UrlFree
{
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

struct CurlFree
{
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

std::string part(CURLU* u, CURLUPart which)
{
    char* text = nullptr;
    if (curl_url_get(u, which, &text, 0) != CURLUE_OK || !text)
        return {};
    std::string out(text);
    curl_free(text);
    return out;
}

// A web address as the request takes it: http or https, a host of at most
// 255 bytes and a path (with its query) of at most 2047. A user name and
// password in the address are not sent.
bool usable(CURLU* u, bool& https)
{
    const std::string scheme = part(u, CURLUPART_SCHEME);
    const std::string host = part(u, CURLUPART_HOST);
    const std::string path = part(u, CURLUPART_PATH) + part(u, CURLUPART_QUERY);
    if ((scheme != "http" && scheme != "https") || host.empty() || host.size() > kMaxHost || path.size() > kMaxPath)
        return false;
    curl_url_set(u, CURLUPART_USER, nullptr, 0);
    curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0);
    https = scheme == "https";
    return true;
}

Url readAddress(const std::string& address, bool& https)
{
    Url u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK || !usable(u.get(), https))
        return nullptr;
    return u;
}

// A redirect's target, resolved against the address that answered with it;
// none when it leaves http and https or goes from https down to http.
Url follow(CURLU* from, bool fromHttps, const std::string& location, bool& https)
{
    Url u(curl_url_dup(from));
    if (!u || location.empty() || curl_url_set(u.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK ||
        !usable(u.get(), https) || (fromHttps && !https))
        return nullptr;
    return u;
}

// What one response did, as the callbacks saw it.
struct Response
{
    const Sink* sink = nullptr;
    long status = 0;
    std::string location;        // of the last response
    bool headersDone = false;    // the blank line after the last status line
    bool refusedStatus = false;  // a body byte arrived under a status other than 200
    bool sinkFailed = false;
};

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    Response& r = *static_cast<Response*>(user);
    const size_t n = size * count;
    const std::string line(data, n);
    if (line.compare(0, 5, "HTTP/") == 0)
    {
        // "HTTP/1.1 200 OK" or "HTTP/2 200"; an interim or proxy status line
        // is replaced by the next one.
        r.status = 0;
        r.location.clear();
        r.headersDone = false;
        size_t i = line.find(' ');
        while (i != std::string::npos && ++i < line.size() && line[i] >= '0' && line[i] <= '9' && r.status < 1000)
            r.status = r.status * 10 + (line[i] - '0');
    }
    else if (line == "\r\n" || line == "\n")
        r.headersDone = true;
    else if (line.size() > 9 && curl_strnequal(line.c_str(), "location:", 9))
    {
        size_t b = 9, e = line.size();
        while (b < e && (line[b] == ' ' || line[b] == '\t'))
            ++b;
        while (e > b && (line[e - 1] == '\r' || line[e - 1] == '\n' || line[e - 1] == ' ' || line[e - 1] == '\t'))
            --e;
        r.location = line.substr(b, e - b);
    }
    return n;
}

// The status is known before the first body byte: no byte of a refused
// answer reaches the sink.
size_t onBody(char* data, size_t size, size_t count, void* user)
{
    Response& r = *static_cast<Response*>(user);
    const size_t n = size * count;
    if (r.status != 200)
    {
        r.refusedStatus = true;
        return 0;
    }
    if (n && !(*r.sink)(data, n))
    {
        r.sinkFailed = true;
        return 0;
    }
    return n;
}

bool isRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string unreachable(const std::string& address) { return "could not reach " + address + " (no connection?)"; }

std::string answered(long status, const std::string& address)
{
    return "the server answered " + std::to_string(status) + " for " + address;
}

// One GET of `address`, each body piece handed to `sink`; the first failure
// writes its message.
bool webRequest(const std::string& address, const Sink& sink, std::string& error)
{
    bool https = false;
    Url url = readAddress(address, https);
    if (!url)
    {
        error = "the address cannot be read: " + address;
        return false;
    }
    std::unique_ptr<CURL, CurlFree> curl(kCurlReady == CURLE_OK ? curl_easy_init() : nullptr);
    if (!curl)
    {
        error = "could not start a connection";
        return false;
    }
    // An empty "Accept:" removes libcurl's default header.
    std::unique_ptr<curl_slist, CurlFree> headers(curl_slist_append(nullptr, "Accept:"));
    CURL* c = curl.get();
    Response r;
    r.sink = &sink;
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Daskolin");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's answer is not the server's
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kPiece);
    // Resolving and connecting together; a receive that stalls below 1 byte
    // per second for 30 seconds ends the transfer.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 16000L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &r);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);

    for (int redirects = 0;; ++redirects)
    {
        curl_easy_setopt(c, CURLOPT_CURLU, url.get());
        r.status = 0;
        r.headersDone = r.refusedStatus = r.sinkFailed = false;
        const CURLcode rc = curl_easy_perform(c);
        if (r.sinkFailed)
        {
            error = "could not write the download";
            return false;
        }
        if (rc != CURLE_OK && !r.refusedStatus && (!r.headersDone || r.status == 200))
        {
            error = r.headersDone ? "the download broke off" : unreachable(address);
            return false;
        }
        if (!r.headersDone)
        {
            // The connection closed inside the headers.
            error = unreachable(address);
            return false;
        }
        if (r.status == 200)
            return true;
        // A redirect is followed at most ten times; one not followed is the
        // answer.
        bool nextHttps = false;
        Url nextUrl;
        if (isRedirect(r.status) && redirects < kMaxRedirects)
            nextUrl = follow(url.get(), https, r.location, nextHttps);
        if (!nextUrl)
        {
            error = answered(r.status, address);
            return false;
        }
        url = std::move(nextUrl);
        https = nextHttps;
    }
}

bool readLocal(const std::string& path, std::string& text)
{
    std::FILE* f = std::fopen(fs::u8path(path).c_str(), "rb");
    if (!f)
        return false;
    char piece[65536];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0)
        text.append(piece, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace

namespace detail {

std::string redirectTarget(const std::string& from, const std::string& location)
{
    bool fromHttps = false, https = false;
    const Url base = readAddress(from, fromHttps);
    const Url to = base ? follow(base.get(), fromHttps, location, https) : nullptr;
    return to ? part(to.get(), CURLUPART_URL) : std::string();
}

}  // namespace detail

bool localPath(const std::string& address, std::string& path)
{
    // "file:///srv/x" names /srv/x: the third slash is the path's root.
    if (address.compare(0, 7, "file://") == 0)
        path = address.substr(7);
    else if (address.find("://") != std::string::npos)
        return false;
    else
        path = address;
    return true;
}

bool fetchText(const std::string& address, std::string& text, std::string& error)
{
    text.clear();
    std::string path;
    if (localPath(address, path))
    {
        // A folder opens but cannot be read: that is a failure too.
        if (readLocal(path, text))
            return true;
        text.clear();
        error = "could not read " + path;
        return false;
    }
    const Sink toText = [&text](const char* data, size_t n) {
        if (text.size() + n > kTextLimit)
            return false;
        text.append(data, n);
        return true;
    };
    return webRequest(address, toText, error);
}

bool fetchFile(const std::string& address, const std::string& destination, std::string& error)
{
    std::string source;
    if (localPath(address, source))
    {
        std::error_code ec;
        fs::copy_file(fs::u8path(source), fs::u8path(destination), fs::copy_options::overwrite_existing, ec);
        if (ec)
        {
            error = "could not copy " + source;
            return false;
        }
        return true;
    }
    std::FILE* out = std::fopen(fs::u8path(destination).c_str(), "wb");
    if (!out)
    {
        error = "could not write " + destination;
        return false;
    }
    const Sink toFile = [out](const char* data, size_t n) { return std::fwrite(data, 1, n, out) == n; };
    bool ok = webRequest(address, toFile, error);
    if (std::fclose(out) != 0 && ok)
    {
        error = "could not write the download";
        ok = false;
    }
    if (!ok)
    {
        std::error_code ec;
        fs::remove(fs::u8path(destination), ec);
    }
    return ok;
}

std::string beside(const std::string& base, const std::string& name)
{
    if (name.find("://") != std::string::npos)
        return name;
    const size_t slash = base.find_last_of("/\\");
    if (slash == std::string::npos)
        return name;
    return base.substr(0, slash + 1) + name;
}

}  // namespace upd
