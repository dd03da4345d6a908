// Web fetches against a server of the test's own on 127.0.0.1, local
// fetches on disk, and the address helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "tests/test_files.h"
#include "tests/update/loopback_server.h"
#include "update/fetch.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kTextLimit = 4194304;

// Replies by path (without its query); an unknown path gets 404.
loopback::Server::Handler byPath(std::map<std::string, loopback::Reply> replies)
{
    return [replies](const loopback::Request& r) {
        const auto it = replies.find(r.path.substr(0, r.path.find('?')));
        return it != replies.end() ? it->second : loopback::status(404, "not here");
    };
}

std::string filler(uint64_t n)
{
    std::string s(size_t(n), '\0');
    for (uint64_t i = 0; i < n; ++i)
        s[size_t(i)] = loopback::fillByte(i);
    return s;
}

struct Fetch : ::testing::Test
{
    testfiles::TempDir dir{"daskolin_fetch_"};
    // Loopback requests never go through a proxy of the environment.
    void SetUp() override { setenv("no_proxy", "127.0.0.1", 1); }
};

}  // namespace

TEST(FetchAddress, LocalPathSortsAddresses)
{
    struct Case { const char* address; bool local; const char* path; };
    for (Case c : {Case{"/tmp/a b/latest.yml", true, "/tmp/a b/latest.yml"}, Case{"file:///tmp/x.zip", true, "/tmp/x.zip"},
                   Case{"file://rel/x.zip", true, "rel/x.zip"}, Case{"C:\\up\\x.zip", true, "C:\\up\\x.zip"},
                   Case{"FILE:///tmp/x", false, ""}, Case{"https://h/x", false, ""}, Case{"ftp://h/x", false, ""},
                   Case{"dir/x://y", false, ""}, Case{"", true, ""}})
    {
        std::string path = "untouched";
        EXPECT_EQ(upd::localPath(c.address, path), c.local) << c.address;
        EXPECT_EQ(path, c.local ? c.path : "untouched") << c.address;
    }
}

TEST(FetchAddress, Beside)
{
    struct Case { const char *base, *name, *out; };
    for (Case c : {Case{"https://h.example/daskolin/latest/latest.yml", "Setup.exe",
                        "https://h.example/daskolin/latest/Setup.exe"},
                   Case{"https://h/a/latest.yml", "https://other/b.exe", "https://other/b.exe"},
                   Case{"latest.yml", "Setup.exe", "Setup.exe"},
                   Case{"C:\\updates\\latest.yml", "Setup.exe", "C:\\updates\\Setup.exe"},
                   Case{"/srv/feed/latest.yml", "sub/Setup.exe", "/srv/feed/sub/Setup.exe"},
                   Case{"C:\\mixed/dir\\latest.yml", "x", "C:\\mixed/dir\\x"}, Case{"/a/", "x", "/a/x"}})
        EXPECT_EQ(upd::beside(c.base, c.name), c.out) << c.base << " + " << c.name;
}

TEST(FetchAddress, RedirectTargets)
{
    struct Case { const char *from, *location, *to; };
    for (Case c : {Case{"http://a.test/d/x", "y", "http://a.test/d/y"},
                   Case{"http://a.test/d/x", "/y?q=1", "http://a.test/y?q=1"},
                   Case{"http://a.test/x", "https://b.test/y", "https://b.test/y"},
                   Case{"https://a.test/x", "https://b.test:8443/y", "https://b.test:8443/y"},
                   Case{"https://a.test/x", "//b.test/y", "https://b.test/y"},
                   Case{"https://a.test/x", "http://b.test/y", ""}, Case{"https://a.test/x", "HTTP://a.test/y", ""},
                   Case{"http://a.test/x", "file:///etc/hostname", ""}, Case{"http://a.test/x", "ftp://a.test/y", ""},
                   Case{"http://a.test/x", "", ""}, Case{"http://a.test/x", "http://b.test/\x01", ""}})
        EXPECT_EQ(upd::detail::redirectTarget(c.from, c.location), c.to) << c.from << " -> " << c.location;
}

// The Part's replies as a table: each path is fetched as text and as a file.
TEST_F(Fetch, RepliesAsTextAndFile)
{
    const std::string exact = filler(kTextLimit), over = filler(kTextLimit + 1);
    loopback::Server server(byPath({
        {"/hello", loopback::ok("hello")},
        {"/empty", loopback::ok("")},
        {"/exact", loopback::okFilled(kTextLimit)},
        {"/over", loopback::okFilled(kTextLimit + 1)},
        {"/gone", loopback::status(404, "a page that says not found")},
        {"/fail", loopback::status(500)},
        {"/chunked", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nchunk\r\n3\r\ned!\r\n0\r\n\r\n"}},
        {"/to-close", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end"}},
        {"/cut", {"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'c')}},
        {"/silent", {""}},
        {"/headers-only", {"HTTP/1.1 200 OK\r\nContent-Len"}},
    }));
    struct Case { std::string path; bool ok; std::string body, error; };
    const std::vector<Case> cases = {
        {"/hello", true, "hello", ""},
        {"/empty", true, "", ""},
        {"/exact", true, exact, ""},
        {"/over", false, "", "could not write the download"},  // text only; a file has no limit
        {"/gone", false, "", "the server answered 404 for " + server.url("/gone")},
        {"/fail", false, "", "the server answered 500 for " + server.url("/fail")},
        {"/chunked", true, "chunked!", ""},
        {"/to-close", true, "until the end", ""},
        {"/cut", false, "", "the download broke off"},
        {"/silent", false, "", "could not reach " + server.url("/silent") + " (no connection?)"},
        {"/headers-only", false, "", "could not reach " + server.url("/headers-only") + " (no connection?)"},
    };
    for (const Case& c : cases)
    {
        std::string text = "stale", error = "untouched";
        EXPECT_EQ(upd::fetchText(server.url(c.path), text, error), c.ok) << c.path << ": " << error;
        EXPECT_EQ(error, c.ok ? "untouched" : c.error) << c.path;
        if (c.ok)
        {
            EXPECT_TRUE(text == c.body) << c.path << ": " << text.size() << " bytes";
        }
        else
        {
            EXPECT_LE(text.size(), kTextLimit) << c.path;  // what arrived, if anything
        }

        // A file of that name beforehand is replaced on success and gone on failure.
        const std::string dest = dir / "download.bin";
        testfiles::writeBytes(dest, "older file");
        error = "untouched";
        const bool fileOk = c.path == "/over" || c.ok;
        EXPECT_EQ(upd::fetchFile(server.url(c.path), dest, error), fileOk) << c.path;
        if (fileOk)
        {
            EXPECT_EQ(error, "untouched");
            EXPECT_TRUE(testfiles::readBytes(dest) == (c.path == "/over" ? over : c.body)) << c.path;
        }
        else
        {
            EXPECT_EQ(error, c.error) << c.path;
            EXPECT_FALSE(fs::exists(dest)) << c.path;
        }
    }
    // The cut-off text holds at most what arrived, and no byte of a refused body.
    std::string text, error;
    upd::fetchText(server.url("/cut"), text, error);
    EXPECT_EQ(text, std::string(text.size(), 'c'));
    upd::fetchText(server.url("/gone"), text, error);
    EXPECT_EQ(text, "");
}

TEST_F(Fetch, RequestCarriesTheAgentAndNoAcceptHeader)
{
    loopback::Server server(byPath({{"/x", loopback::ok("x")}}));
    std::string text, error;
    ASSERT_TRUE(upd::fetchText(server.url("/x?v=1"), text, error)) << error;
    ASSERT_EQ(server.requests().size(), 1u);
    const loopback::Request r = server.requests()[0];
    EXPECT_EQ(r.head.rfind("GET /x?v=1 HTTP/1.1\r\n", 0), 0u) << r.head;
    EXPECT_EQ(r.header("User-Agent"), "Daskolin");
    EXPECT_EQ(r.header("Accept"), "(none)") << r.head;
    EXPECT_EQ(r.header("Authorization"), "(none)");
    // A user name and password in the address are not sent.
    const std::string withUser = "http://me:secret@127.0.0.1:" + std::to_string(server.port()) + "/x";
    ASSERT_TRUE(upd::fetchText(withUser, text, error)) << error;
    EXPECT_EQ(server.requests().back().header("Authorization"), "(none)");
}

TEST_F(Fetch, RedirectsStayOnTheWeb)
{
    loopback::Server target(byPath({{"/final", loopback::ok("arrived")}}));
    std::map<std::string, loopback::Reply> replies = {
        {"/other-server", loopback::redirect(302, target.url("/final"))},
        {"/relative", loopback::redirect(301, "/here")},
        {"/here", loopback::ok("here")},
        {"/see-other", loopback::redirect(303, "/here")},
        {"/keep", loopback::redirect(307, "here")},
        {"/to-file", loopback::redirect(302, "file:///etc/hostname")},
        {"/to-ftp", loopback::redirect(302, "ftp://127.0.0.1/x")},
        {"/loop", loopback::redirect(302, "/loop")},
        {"/chain0", loopback::ok("end of chain")},
    };
    for (int i = 1; i <= 11; ++i)
        replies["/chain" + std::to_string(i)] = loopback::redirect(302, "/chain" + std::to_string(i - 1));
    loopback::Server server(byPath(replies));

    struct Case { std::string path; bool ok; std::string result; };
    for (const Case& c : {Case{"/other-server", true, "arrived"}, Case{"/relative", true, "here"},
                          Case{"/see-other", true, "here"}, Case{"/keep", true, "here"},
                          Case{"/chain10", true, "end of chain"}, Case{"/chain11", false, "302"},
                          Case{"/to-file", false, "302"}, Case{"/to-ftp", false, "302"}, Case{"/loop", false, "302"}})
    {
        std::string text, error;
        EXPECT_EQ(upd::fetchText(server.url(c.path), text, error), c.ok) << c.path << ": " << error;
        if (c.ok)
        {
            EXPECT_EQ(text, c.result) << c.path;
        }
        else
        {
            EXPECT_EQ(error, "the server answered " + c.result + " for " + server.url(c.path)) << c.path;
            EXPECT_EQ(text, "") << c.path;
        }
    }
    // Ten redirects are followed, the eleventh is not.
    size_t loops = 0;
    for (const loopback::Request& r : server.requests())
        loops += r.path == "/loop";
    EXPECT_EQ(loops, 11u);
}

TEST_F(Fetch, SelfSignedHttpsIsRefused)
{
    loopback::Server server(byPath({{"/x", loopback::ok("secret")}}), loopback::selfSignedTls());
    std::string text, error;
    EXPECT_FALSE(upd::fetchText(server.url("/x"), text, error));
    EXPECT_EQ(error, "could not reach " + server.url("/x") + " (no connection?)");
    EXPECT_TRUE(server.requests().empty());  // refused in the handshake
}

TEST_F(Fetch, AddressesThatCannotBeRead)
{
    loopback::Server server(byPath({}));
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    for (const std::string& a : {std::string("ftp://127.0.0.1/x"), std::string("FILE:///tmp/x"),
                                 std::string("http://") + std::string(256, 'h') + "/x", base + "/" + std::string(2047, 'p'),
                                 std::string("http://exa mple.com/"),
                                 std::string("https://[::1/x")})
    {
        std::string text = "stale", error;
        EXPECT_FALSE(upd::fetchText(a, text, error)) << a;
        EXPECT_EQ(error, "the address cannot be read: " + a);
        EXPECT_EQ(text, "");
        const std::string dest = dir / "out";
        EXPECT_FALSE(upd::fetchFile(a, dest, error));
        EXPECT_FALSE(fs::exists(dest));
    }
    EXPECT_TRUE(server.requests().empty());
    // A path of 2047 bytes still goes out.
    std::string text, error;
    const std::string longest = base + "/" + std::string(2046, 'p');
    EXPECT_FALSE(upd::fetchText(longest, text, error));
    EXPECT_EQ(error, "the server answered 404 for " + longest);
}

TEST_F(Fetch, NoServerAndUnwritableDestinations)
{
    int port = 0;
    {
        loopback::Server closed(byPath({}));
        port = closed.port();
    }
    const std::string nobody = "http://127.0.0.1:" + std::to_string(port) + "/x";
    std::string text, error;
    EXPECT_FALSE(upd::fetchText(nobody, text, error));
    EXPECT_EQ(error, "could not reach " + nobody + " (no connection?)");

    // A destination that cannot be opened stops the fetch before any request.
    loopback::Server server(byPath({{"/big", loopback::okFilled(1 << 20)}}));
    const std::string missing = dir / "no such folder/out.bin";
    EXPECT_FALSE(upd::fetchFile(server.url("/big"), missing, error));
    EXPECT_EQ(error, "could not write " + missing);
    EXPECT_TRUE(server.requests().empty());

    // A write that fails mid-way (a full disk) leaves nothing behind.
    const std::string dest = dir / "out.bin";
    {
        testfiles::FileSizeLimit limit(100000);
        EXPECT_FALSE(upd::fetchFile(server.url("/big"), dest, error));
    }
    EXPECT_EQ(error, "could not write the download");
    EXPECT_FALSE(fs::exists(dest));
}

TEST_F(Fetch, LocalFilesAndFileAddresses)
{
    const std::string src = dir / "feed dir/latest.yml", empty = dir / "empty.txt";
    fs::create_directories(dir.dir / "feed dir");
    testfiles::writeBytes(src, std::string("version: 1\r\n\0binary", 18));
    testfiles::writeBytes(empty, "");
    for (const std::string& address : {src, "file://" + src})
    {
        std::string text, error = "untouched";
        EXPECT_TRUE(upd::fetchText(address, text, error)) << address;
        EXPECT_EQ(text, std::string("version: 1\r\n\0binary", 18));
        const std::string dest = dir / "copy.yml";
        testfiles::writeBytes(dest, "older and longer than the source file");
        EXPECT_TRUE(upd::fetchFile(address, dest, error)) << address;
        EXPECT_EQ(testfiles::readBytes(dest), text);
        EXPECT_EQ(error, "untouched");
    }
    std::string text = "stale", error;
    EXPECT_TRUE(upd::fetchText(empty, text, error));
    EXPECT_EQ(text, "");

    const std::string gone = dir / "missing.yml";
    struct Case { std::string address, path; };
    for (const Case& c : {Case{gone, gone}, Case{"file://" + gone, gone}, Case{dir.dir.string(), dir.dir.string()}})
    {
        text = "stale";
        EXPECT_FALSE(upd::fetchText(c.address, text, error)) << c.address;
        EXPECT_EQ(error, "could not read " + c.path);
        EXPECT_EQ(text, "");
        EXPECT_FALSE(upd::fetchFile(c.address, dir / "copy2", error));
        EXPECT_EQ(error, "could not copy " + c.path);
    }
}

TEST_F(Fetch, EightFetchesAtOnce)
{
    std::map<std::string, loopback::Reply> replies;
    std::vector<std::string> bodies;
    for (int i = 0; i < 8; ++i)
    {
        bodies.push_back(std::string(size_t(300000 + 1000 * i), char('A' + i)));
        replies["/part" + std::to_string(i)] = loopback::ok(bodies.back());
    }
    loopback::Server server(byPath(replies));
    std::vector<std::string> texts(8), errors(8);
    std::vector<int> ok(8, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            const std::string address = server.url("/part" + std::to_string(i));
            if (i % 2)
                ok[i] = upd::fetchText(address, texts[i], errors[i]);
            else
            {
                const std::string dest = dir / ("part" + std::to_string(i));
                ok[i] = upd::fetchFile(address, dest, errors[i]);
                texts[i] = testfiles::readBytes(dest);
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_TRUE(ok[i]) << i << ": " << errors[i];
        EXPECT_TRUE(texts[i] == bodies[i]) << i;
    }
}
