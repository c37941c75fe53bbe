// The HTTPS transport and the download against a loopback HTTPS server with a certificate made in
// the test, and the installer check through one open descriptor.
#include "core/update/installer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "core/testing/https_test_server.h"
#include "core/testing/tempdir.h"
#include "core/update/crypto.h"

namespace lumeto {
namespace {

using testing::LoopbackHttpsServer;
using testing::sha256_hex;
using testing::TempDir;
using K = UpdateErrorKind;

// Member order matters: the server writes its certificate into `dir`, and the transport is given
// that file's path. Destruction runs in reverse, so the folder outlives both.
struct Fixture {
  TempDir dir;
  LoopbackHttpsServer server{dir.path()};
  HttpsTransport transport{HttpsSettings{"RWLumeto/0.1.0", server.ca_file(), 600, 15}};
  // Several levels that do not exist yet, so download_update has to create the parents too.
  std::string folder = dir / "data/updates/installers";
};

// Digest and size come from `body`, which need not be what the URL serves; the failure cases
// depend on that difference. Channel, product and platform stay unset because download_update does
// not look at them. The default version has a "+" so that file names go through sanitize_version.
Manifest manifest_for(const std::string& url, const std::string& body, std::string version = "1.2.3+build") {
  Manifest m;
  m.v = 1;
  m.version = std::move(version);
  m.url = url;
  m.sha256 = sha256_hex(body);
  m.size = body.size();
  return m;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error code a missing folder gives an empty list instead of an exception. Directory
  // order is unspecified, hence the sort.
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(HttpsTransport, GetTextStatusLimitsAndRedirects) {
  Fixture f;
  f.server.route("/feed", {200, "{\"ok\":1}"});
  f.server.route("/missing", {404, "no"});
  f.server.route("/broken", {500, "no"});
  // The relative Location has to be resolved against the request's own URL.
  f.server.route("/moved", {302, "", {{"Location", "/feed"}}});
  f.server.route("/to-http", {302, "", {{"Location", f.server.http_url("/feed")}}});
  f.server.route("/loop", {302, "", {{"Location", "/loop"}}});
  // One byte over the 65536 limit that the calls pass; "/exact" is right at it and must succeed.
  f.server.route("/big", {200, std::string(65537, 'x')});
  f.server.route("/exact", {200, std::string(65536, 'x')});
  // A lone E9 starts a three-byte UTF-8 sequence that never continues, so the body is not valid
  // text.
  f.server.route("/latin1", {200, "caf\xe9"});

  EXPECT_EQ(*f.transport.get_text(f.server.url("/feed"), 65536), "{\"ok\":1}");
  EXPECT_EQ(*f.transport.get_text(f.server.url("/moved"), 65536), "{\"ok\":1}");
  EXPECT_EQ(f.transport.get_text(f.server.url("/exact"), 65536)->size(), 65536u);
  // Status, redirect, size and encoding failures all give the caller the same kind.
  for (const char* path : {"/missing", "/broken", "/to-http", "/loop", "/big", "/latin1"}) {
    auto r = f.transport.get_text(f.server.url(path), 65536);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), K::unavailable) << path;
  }
  EXPECT_EQ(f.transport.get_text(f.server.http_url("/feed"), 65536).error(), K::notConfigured);
  // An upper-case scheme is expected to be refused just as plain http is.
  EXPECT_EQ(f.transport.get_text("HTTPS://127.0.0.1/feed", 65536).error(), K::notConfigured);
  const auto requests = f.server.requests();
  ASSERT_FALSE(requests.empty());
  for (const auto& r : requests) EXPECT_EQ(r.header("user-agent"), "RWLumeto/0.1.0");
  // The redirect loop stopped after its tenth redirect; the http one was never followed.
  size_t loops = 0;
  for (const auto& r : requests) loops += r.method == "GET" && r.path == "/loop";
  EXPECT_EQ(loops, 11u);
}

TEST(HttpsTransport, RefusesAServerItDoesNotTrust) {
  Fixture f;
  f.server.route("/feed", {200, "{}"});
  // This transport is not given the server's certificate. The route would answer 200, so only the
  // trust check can make the call fail.
  HttpsTransport system_store{HttpsSettings{"RWLumeto/0.1.0", "", 600, 15}};
  EXPECT_EQ(system_store.get_text(f.server.url("/feed"), 65536).error(), K::unavailable);
}

TEST(HttpsTransport, TheWholeCallIsBounded) {
  Fixture f;
  // The head arrives at once and the body 2.5 seconds later, so a limit on connecting alone would
  // not end the call.
  f.server.route("/slow", {200, "late", {}, 2500});
  HttpsTransport quick{HttpsSettings{"RWLumeto/0.1.0", f.server.ca_file(), 1, 15}};
  EXPECT_EQ(quick.get_text(f.server.url("/slow"), 65536).error(), K::unavailable);
  // The same stall is reported by kind of call: unavailable for text, downloadFailed for a file.
  // The four-byte body is well under the limit of 100, so size is not the cause.
  EXPECT_EQ(quick.download_to_file(f.server.url("/slow"), f.dir / "slow.part", 100).error(), K::downloadFailed);
}

TEST(DownloadUpdate, StoresAVerifiedExecutableInAPrivateFolder) {
  Fixture f;
  // Larger than three 64 KiB pieces (196608 bytes), so hashing has to join several reads.
  const std::string body(200000, 'b');
  f.server.route("/i", {200, body});
  auto path = download_update(f.transport, manifest_for(f.server.url("/i"), body), f.folder);
  ASSERT_TRUE(path) << update_error_text(path.error());
  EXPECT_EQ(*path, f.folder + "/RW-Lumeto-1.2.3build-setup");
  // The only entry: the ".part" name is gone after the rename.
  EXPECT_EQ(names_in(f.folder), std::vector<std::string>{"RW-Lumeto-1.2.3build-setup"});
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  // The mask includes the set-id and sticky bits, so those must be clear as well.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(static_cast<size_t>(st.st_size), body.size());
  ASSERT_EQ(::stat(f.folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(*file_sha256_hex(*path), sha256_hex(body));
}

TEST(DownloadUpdate, FailuresLeaveNoPartAndNoFinalFile) {
  Fixture f;
  // Fifteen bytes, and each manifest below describes exactly these.
  const std::string body = "installer bytes";
  f.server.route("/right", {200, body});
  f.server.route("/longer", {200, body + "!"});
  f.server.route("/shorter", {200, body.substr(1)});
  // The right length with other content, so it passes both length checks and only the digest can
  // refuse it.
  f.server.route("/wrong", {200, std::string(body.size(), 'z')});
  f.server.route("/missing", {404, "nothing"});
  f.server.route("/to-http", {301, "", {{"Location", f.server.http_url("/right")}}});
  struct Case {
    const char* path;
    K expect;
  } cases[] = {{"/longer", K::downloadFailed},
               {"/shorter", K::downloadFailed},
               {"/wrong", K::integrityFailed},
               {"/missing", K::downloadFailed},
               {"/to-http", K::downloadFailed}};
  // The cases share one folder, so a file left behind by one would also show in the next.
  for (const Case& c : cases) {
    auto r = download_update(f.transport, manifest_for(f.server.url(c.path), body), f.folder);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.expect) << c.path;
    EXPECT_EQ(names_in(f.folder), std::vector<std::string>{}) << c.path;
  }
  Manifest plain = manifest_for(f.server.http_url("/right"), body);
  // The transport refuses a plain http URL, and download_update passes its error on unchanged.
  EXPECT_EQ(download_update(f.transport, plain, f.folder).error(), K::badManifest);
  // A file in the way of the private folder.
  const std::string blocked = f.dir.put("blocked", "x");
  // mkdir reports that the name exists, then lstat finds a regular file, so the call ends before
  // any request is made.
  EXPECT_EQ(download_update(f.transport, manifest_for(f.server.url("/right"), body), blocked).error(), K::ioError);
}

TEST(VerifiedInstaller, ChecksAndHoldsTheFileItChecked) {
  TempDir t;
  const std::string body = "#!ELF pretend";
  const std::string path = t.put("setup", body);
  // The URL is never fetched here; only size and digest count.
  Manifest m = manifest_for("https://x/", body);
  auto v = open_verified_installer(path, m);
  ASSERT_TRUE(v);
  // The name swapped for another file after the check: the descriptor still reads what was checked.
  ::unlink(path.c_str());
  // The old name was unlinked first, so this makes a new file and leaves the one behind the
  // descriptor untouched.
  t.put("setup", "something else entirely");
  char buf[64] = {};
  // Asks for 64 bytes and must get the original 13; the zeroed rest of the buffer ends the string
  // compared next.
  ASSERT_EQ(::pread(v->fd(), buf, sizeof buf, 0), static_cast<ssize_t>(body.size()));
  EXPECT_EQ(std::string(buf), body);

  // The new file has 23 bytes against 13 in the manifest.
  EXPECT_EQ(open_verified_installer(path, m).error(), K::integrityFailed);  // size differs
  t.put("setup", std::string(body.size(), 'q'));
  EXPECT_EQ(open_verified_installer(path, m).error(), K::integrityFailed);  // digest differs
  EXPECT_EQ(open_verified_installer(t / "gone", m).error(), K::ioError);
  std::filesystem::create_symlink(path, t / "link");
  // The link's target holds the wrong bytes at this point, so following it would give
  // integrityFailed; ioError shows that the open itself was refused.
  EXPECT_EQ(open_verified_installer(t / "link", m).error(), K::ioError);
}

TEST(InstallerName, KeepsOnlySafeCharacters) {
  EXPECT_EQ(sanitize_version("1.2.3+build"), "1.2.3build");
  // The slashes, the space and both bytes of "ä" go, while dots and the hyphen stay.
  EXPECT_EQ(sanitize_version("../1 2/ä-rc"), "..12-rc");
  EXPECT_EQ(installer_file_name("../x"), "RW-Lumeto-..x-setup");
}

}  // namespace
}  // namespace lumeto
