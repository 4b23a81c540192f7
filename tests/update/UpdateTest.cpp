/*
 * Tests the updater's parts and the whole install flow. Helpers build real ZIP packages with
 * minizip, sign their manifests with an Ed25519 key made per test, and snapshot folders so a
 * failed install can be compared file by file. Unit tests cover entry path checks, extraction, the
 * copy with rollback, Update.ini parsing, progress text and key lookup. The UpdateFlow fixture
 * runs CUpdateJob::DownloadThread against the CloudSim simulator, with fake processes and a
 * recording view. It goes through download, package and space checks, unpacking, the locked copy,
 * the version report and the restart.
 */
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "CloudSimHarness.h"
#include "TestSupport.h"
#include "base/Json.h"
#include "update/InstallCopy.h"
#include "update/PackageCheck.h"
#include "update/Unzipper.h"
#include "update/UpdateJob.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using test::CloudSim;
using test::CloudSimFault;
using test::CloudSimOptions;
using test::TempDir;

// One entry for MakeZip. A name ending in a slash, with dir set, makes a folder entry.
struct ZipEntry {
    std::string name;
    std::string content;
    bool dir = false;
    unsigned unixMode = 0;  // 0: made without Unix modes
};

// A real package written with minizip's zip API.
void MakeZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    for (const auto& e : entries) {
        zip_fileinfo info{};
        // The fields are seconds, minutes, hours, day, zero-based month and year. The unzip test
        // expects them back as local time.
        info.tmz_date = {0, 30, 12, 15, 4, 2024};  // 2024-05-15 12:30:00
        // Bit 0x10 is the DOS directory attribute. The Unix mode goes in the upper 16 bits of the
        // external attributes.
        info.external_fa = (e.dir ? 0x10U : 0U) | (static_cast<uLong>(e.unixMode) << 16);
        // In the version-made-by field, host 3 (Unix) in the high byte tells readers to take the
        // mode from those upper bits, and 20 is format version 2.0. Entries without a mode keep
        // host 0.
        const uLong madeBy = e.unixMode != 0 ? (3U << 8) | 20U : 20U;
        // Deflate with negative window bits writes raw deflate data, the form ZIP entries hold.
        ASSERT_EQ(zipOpenNewFileInZip4(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                       Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                       DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0),
                  ZIP_OK);
        // Nothing is written for empty content, but the entry is still opened and closed, so empty
        // files and folders still appear in the archive.
        if (!e.content.empty()) {
            ASSERT_EQ(
                zipWriteInFileInZip(zf, e.content.data(), static_cast<unsigned>(e.content.size())),
                ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

// An Ed25519 key pair made for the test; the private half never leaves memory.
class SigningKey {
  public:
    // EVP_PKEY_Q_keygen makes a new key for each object, so any two SigningKeys differ. Copying is
    // deleted because the destructor frees the key.
    SigningKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~SigningKey() { EVP_PKEY_free(m_key); }
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    // "openssl pkey -pubout" form.
    std::string PublicPem() const {
        // The PEM text is written to a memory BIO and copied out before the BIO is freed, because
        // the data pointer belongs to the BIO.
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, m_key);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<size_t>(n));
        BIO_free(bio);
        return pem;
    }
    // Base64 of the signature of message, one line.
    std::string Sign(const std::string& message) const {
        // Ed25519 signs the whole message in one EVP_DigestSign call with no digest named. The
        // signature is 64 bytes.
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        std::string sig(64, '\0');
        size_t len = sig.size();
        EXPECT_EQ(EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key), 1);
        EXPECT_EQ(
            EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                           reinterpret_cast<const unsigned char*>(message.data()), message.size()),
            1);
        EVP_MD_CTX_free(ctx);
        // Base64 needs 4 characters per 3 bytes, rounded up, so 64 bytes give 88 characters. One
        // more is reserved for the NUL that EVP_EncodeBlock writes, and resizing to its returned
        // length drops it.
        std::string b64(4 * ((len + 2) / 3) + 1, '\0');
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                      reinterpret_cast<const unsigned char*>(sig.data()),
                                      static_cast<int>(len));
        b64.resize(static_cast<size_t>(n));
        return b64 + "\n";
    }

  private:
    EVP_PKEY* m_key;
};

// Lower-case hex of the SHA-256 of data, high nibble first, as the manifest lists it.
std::string Sha256Hex(const std::string& data) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), md.data(), &len, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned i = 0; i < len; ++i) {
        static const char* digits = "0123456789abcdef";
        hex += digits[md[i] >> 4U];
        hex += digits[md[i] & 0xfU];
    }
    return hex;
}

// The manifest of the file entries (folders left out), for version.
std::string ManifestFor(const std::vector<ZipEntry>& entries, int version) {
    // Paths, sizes and hashes come from the entries as given. A manifest built from one entry list
    // but packed with another therefore shows each mismatch.
    Json::Value doc(Json::objectValue);
    doc["version"] = version;
    doc["files"] = Json::Value(Json::arrayValue);
    for (const auto& e : entries) {
        if (e.dir) {
            continue;
        }
        Json::Value f(Json::objectValue);
        f["path"] = e.name;
        f["size"] = Json::UInt64(e.content.size());
        f["sha256"] = Sha256Hex(e.content);
        doc["files"].append(f);
    }
    return CompactJson(doc);
}

// entries with their manifest and its signature by key.
std::vector<ZipEntry> SignedPackage(std::vector<ZipEntry> entries, const SigningKey& key,
                                    int version) {
    // manifest.json and manifest.sig go last, in that order. Later tests rely on this when they
    // drop or replace them by position.
    const std::string manifest = ManifestFor(entries, version);
    entries.push_back({"manifest.json", manifest});
    entries.push_back({"manifest.sig", key.Sign(manifest)});
    return entries;
}

std::string RandomBytes(size_t n) {
    // A fixed seed gives the same bytes on every run, so packages and expected contents repeat
    // exactly.
    std::mt19937 gen(99);
    std::string s(n, '\0');
    for (auto& c : s) {
        c = static_cast<char>(gen() & 0xff);
    }
    return s;
}

// Every file below root with its content, leaving out the paths named.
std::map<std::string, std::string> Snapshot(const fs::path& root,
                                            const std::vector<std::string>& skip = {}) {
    // Folders are recorded as their path with a trailing slash and empty content. A folder
    // replaced by a file, or an extra empty folder, therefore changes the result.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        // A skipped name drops the path itself and everything below it.
        const bool skipped = std::any_of(skip.begin(), skip.end(), [&](const std::string& s) {
            return rel == s || rel.starts_with(s + "/");
        });
        if (!skipped && e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            files[rel] = std::string(std::istreambuf_iterator<char>(in), {});
        } else if (!skipped && e.is_directory()) {
            files[rel + "/"] = "";
        }
    }
    return files;
}

// StopAll reports one process stopped and runs probe. StopFirst and stops by path are recorded
// through it. Start records its arguments, runs probe and returns a fixed pid.
class FakeProcesses final : public IProcessControl {
  public:
    std::vector<pid_t> Find(std::string_view /*name*/, NameMatch /*match*/) override { return {}; }
    int StopFirst(std::string_view name) override { return StopAll(name); }
    int StopAll(std::string_view name) override {
        stopped.emplace_back(name);
        if (probe) {
            probe();
        }
        return 1;
    }
    std::vector<pid_t> FindByPath(const std::string& /*path*/) override { return {}; }
    int StopAllByPath(const std::string& path) override { return StopAll(path); }
    pid_t Start(const std::string& program, const std::vector<std::string>& args,
                const std::string& workDir) override {
        started.push_back({program, args, workDir});
        if (probe) {
            probe();
        }
        return 4242;
    }
    // Called at every stop and start.
    std::function<void()> probe;
    struct Started {
        std::string program;
        std::vector<std::string> args;
        std::string workDir;
    };
    std::vector<std::string> stopped;
    std::vector<Started> started;
};

// The setters take the mutex, so calls from any thread append without racing. Tests read the
// fields after Run has returned.
class RecordingView final : public IUpdateView {
  public:
    void SetStatus(const std::string& text) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        statuses.push_back(text);
    }
    void SetProgress(int percent) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        progress.push_back(percent);
    }
    void ShowFailure() override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++failures;
    }
    void ShowRefused(PackageCheck why) override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        refused.push_back(why);
    }
    std::mutex m_mutex;
    std::vector<std::string> statuses;
    std::vector<int> progress;
    int failures = 0;
    std::vector<PackageCheck> refused;
};

// A short connect timeout, one attempt and a short backoff keep failing downloads quick.
HttpSettings FastSettings() {
    HttpSettings s;
    s.connectTimeout = std::chrono::milliseconds(500);
    s.connectAttempts = 1;
    s.connectBackoff = std::chrono::milliseconds(10);
    s.stallTimeout = std::chrono::milliseconds(2000);
    s.maxBytesPerSecond = 0;
    return s;
}

TEST(Unzipper, EntryNamesMustStayInsideTheFolder) {
    // Backslashes count as separators, and '.' and empty parts drop out. Any '..' part, an
    // absolute path or a name that reduces to nothing is refused with an empty path. Dots inside a
    // part, as in 'a..b', are kept.
    const struct {
        const char* name;
        const char* expected;  // "" = refused
    } cases[] = {
        {"a.png", "a.png"},
        {"res/a.png", "res/a.png"},
        {"res\\a.png", "res/a.png"},
        {"./res//a.png", "res/a.png"},
        {"res/", "res"},
        {"../evil", ""},
        {"res/../../evil", ""},
        {"..\\evil", ""},
        {"/etc/passwd", ""},
        {"\\etc\\passwd", ""},
        {"", ""},
        {"./", ""},
        {"a..b/..c", "a..b/..c"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CUnzipper::SafeEntryPath(c.name).string(), c.expected) << c.name;
    }
}

TEST(Unzipper, ExtractsFoldersFilesModesAndTimes) {
    TempDir dir;
    const std::string big = RandomBytes(5000);  // several 2048-byte chunks
    MakeZip(dir.path() / "p.zip", {{"res/", "", true},
                                   {"res/a.png", "png"},
                                   {"bin/KOVAVIDEO", big, false, 0755},
                                   {"empty.txt", ""}});
    CUnzipper unzipper;
    ASSERT_TRUE(unzipper.OpenZip(dir.path() / "p.zip"));
    ASSERT_TRUE(unzipper.UnzipTo(dir.path() / "out"));
    EXPECT_EQ(dir.Read("out/res/a.png"), "png");
    EXPECT_EQ(dir.Read("out/bin/KOVAVIDEO"), big);
    EXPECT_TRUE(dir.Exists("out/empty.txt"));
    // A mode stored in the entry is applied. An entry made without Unix modes gets 0644.
    EXPECT_EQ(fs::status(dir.path() / "out/bin/KOVAVIDEO").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(dir.path() / "out/res/a.png").permissions(), fs::perms(0644));
    // tm_year counts from 1900 and tm_mon from zero, matching MakeZip's fields. tm_isdst -1 lets
    // mktime decide daylight saving for that local time.
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mon = 4;
    tm.tm_mday = 15;
    tm.tm_hour = 12;
    tm.tm_min = 30;
    tm.tm_isdst = -1;
    const auto expected = fs::file_time_type::clock::from_sys(
        std::chrono::system_clock::from_time_t(std::mktime(&tm)));
    EXPECT_EQ(fs::last_write_time(dir.path() / "out/res/a.png"), expected);

    // Default output folder: the archive's own.
    ASSERT_TRUE(unzipper.OpenZip(dir.path() / "p.zip"));
    // Unzip without a folder writes next to the archive, so res/a.png lands in dir itself.
    ASSERT_TRUE(unzipper.Unzip());
    EXPECT_EQ(dir.Read("res/a.png"), "png");
}

TEST(Unzipper, FailsOnMissingEmptyOrDamagedArchivesAndUncreatableFiles) {
    TempDir dir;
    MakeZip(dir.path() / "empty.zip", {});
    MakeZip(dir.path() / "clash.zip", {{"x/file", "1"}});
    dir.Write("out/x", "a file where a folder must go");
    // The file starts with a local file header signature but holds nothing else that parses.
    dir.Write("junk.zip", "PK\x03\x04 not really");
    CUnzipper unzipper;
    EXPECT_FALSE(unzipper.OpenZip(""));
    EXPECT_FALSE(unzipper.OpenZip(dir.path() / "missing.zip"));
    EXPECT_FALSE(unzipper.UnzipTo(dir.path() / "out"));  // nothing open
    EXPECT_FALSE(unzipper.OpenZip(dir.path() / "junk.zip"));
    // minizip already refuses to open an archive without entries.
    EXPECT_FALSE(unzipper.OpenZip(dir.path() / "empty.zip") &&
                 unzipper.UnzipTo(dir.path() / "out"));
    ASSERT_TRUE(unzipper.OpenZip(dir.path() / "clash.zip"));
    // out/x is already a file, so the folder that x/file needs cannot be made and extraction
    // fails.
    EXPECT_FALSE(unzipper.UnzipTo(dir.path() / "out"));
}

// An archive whose one stored entry holds more bytes than it declares.
void MakeLyingZip(const fs::path& path, const std::string& content, uLong declared) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    zip_fileinfo info{};
    // Method 0 with raw set stores the bytes as written, so the close below can declare any size.
    ASSERT_EQ(zipOpenNewFileInZip2(zf, "big.bin", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1),
              ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zf, content.data(), static_cast<unsigned>(content.size())),
              ZIP_OK);
    // The checksum does not matter: what counts is how much is written.
    ASSERT_EQ(zipCloseFileInZipRaw64(zf, declared, 0), ZIP_OK);
    ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

TEST(Unzipper, DeclaredSizesBoundWhatIsWritten) {
    TempDir dir;
    MakeZip(dir.path() / "p.zip", {{"res/", "", true}, {"a.bin", "12345"}, {"b.bin", "678"}});
    CUnzipper unzipper;
    EXPECT_EQ(unzipper.UnpackedSize(), std::nullopt);  // nothing open
    ASSERT_TRUE(unzipper.OpenZip(dir.path() / "p.zip"));
    // The declared file sizes sum to 5 + 3 = 8; the folder adds nothing. Measuring leaves the
    // archive open for extraction.
    EXPECT_EQ(unzipper.UnpackedSize(), 8U);
    EXPECT_TRUE(unzipper.UnzipTo(dir.path() / "out"));  // measuring keeps the archive usable

    MakeLyingZip(dir.path() / "lying.zip", std::string(100000, 'x'), 1000);
    ASSERT_TRUE(unzipper.OpenZip(dir.path() / "lying.zip"));
    EXPECT_EQ(unzipper.UnpackedSize(), 1000U);
    // The entry declares 1000 bytes but holds 100000. Extraction fails and writes no more than the
    // declared 1000.
    EXPECT_FALSE(unzipper.UnzipTo(dir.path() / "lying"));
    std::error_code ec;
    EXPECT_LE(fs::file_size(dir.path() / "lying/big.bin", ec), 1000U);
}

TEST(InstallCopy, FailedCopyPutsEveryReplacedFileBack) {
    TempDir dir;
    dir.Write("app/KOVAVIDEO", "old");
    fs::permissions(dir.path() / "app/KOVAVIDEO", fs::perms::owner_all);
    dir.Write("app/res/old.png", "old png");
    dir.Write("app/zdir/keep.txt", "keep");
    dir.Write("new/KOVAVIDEO", "new");
    dir.Write("new/res/a.png", "a");
    dir.Write("new/added/deep/b.txt", "b");
    // This puts a file where app has a folder, so the copy cannot finish. Comparing with the
    // snapshot shows every file as it was before.
    dir.Write("new/zdir", "a file where the program has a folder");
    const auto before = Snapshot(dir.path() / "app");

    EXPECT_FALSE(
        CopyDirectoryAtomically(dir.path() / "new", dir.path() / "app", dir.path() / "app/.bak"));
    EXPECT_EQ(Snapshot(dir.path() / "app"), before);

    fs::remove(dir.path() / "new/zdir");
    ASSERT_TRUE(
        CopyDirectoryAtomically(dir.path() / "new", dir.path() / "app", dir.path() / "app/.bak"));
    EXPECT_EQ(dir.Read("app/KOVAVIDEO"), "new");
    // The replaced program keeps its execute bit.
    EXPECT_NE(fs::status(dir.path() / "app/KOVAVIDEO").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    // Files absent from the source stay, new folders are made at any depth, and the backup folder
    // is removed after success.
    EXPECT_EQ(dir.Read("app/res/old.png"), "old png");
    EXPECT_EQ(dir.Read("app/added/deep/b.txt"), "b");
    EXPECT_FALSE(dir.Exists("app/.bak"));
    EXPECT_FALSE(CopyDirectoryAtomically(dir.path() / "missing", dir.path() / "app",
                                         dir.path() / "app/.bak"));
}

TEST(UpdateIni, ReadsTheTerminalsHandOffAndSurvivesGarbage) {
    TempDir dir;
    EXPECT_FALSE(ReadUpdateIni(dir.path() / "Update.ini").has_value());
    // terminalId exceeds 32 bits, so it needs a 64-bit field. Fields of the wrong type read as
    // zero or empty. The 2 MiB file gives all defaults even though it holds a versionNum.
    const struct {
        std::string text;
        int64_t terminalId;
        int versionNum;
        std::string url;
    } cases[] = {
        {R"({"terminalId":123456789012,"versionNum":57,"url":"http://h:81/p/KOVA_Update.zip"})",
         123456789012, 57, "http://h:81/p/KOVA_Update.zip"},
        {"garbage", 0, 0, ""},
        {R"({"terminalId":"12","versionNum":1.5,"url":7})", 0, 0, ""},
        {R"({"versionNum":3})", 0, 3, ""},
        // A long package address is read whole.
        {R"({"versionNum":3,"url":"http://h/)" + std::string(3000, 'x') + "\"}", 0, 3,
         "http://h/" + std::string(3000, 'x')},
        {R"({"versionNum":3,"pad":")" + std::string(2 * 1024 * 1024, 'x') + "\"}", 0, 0, ""},
    };
    // A missing file gives no request at all. Any file that exists gives one, with zero or empty
    // fields for whatever cannot be read.
    for (const auto& c : cases) {
        dir.Write("Update.ini", c.text);
        const auto request = ReadUpdateIni(dir.path() / "Update.ini");
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->terminalId, c.terminalId) << c.text;
        EXPECT_EQ(request->versionNum, c.versionNum) << c.text;
        EXPECT_EQ(request->url, c.url) << c.text;
    }
}

TEST(UpdateProgress, PercentIsTruncatedAndNeedsATotal) {
    // ProgressPercent(total, done) truncates: 199 of 200 is 99.5, shown as 99, and 1 of 3 is 33. A
    // total of zero or below gives no percent.
    EXPECT_EQ(ProgressPercent(200, 199), 99);
    EXPECT_EQ(ProgressPercent(200, 200), 100);
    EXPECT_EQ(ProgressPercent(3, 1), 33);
    EXPECT_EQ(ProgressPercent(0, 100), std::nullopt);
    EXPECT_EQ(ProgressPercent(-1, 100), std::nullopt);
    // ProgressText puts the percent and a percent sign after a fixed text.
    EXPECT_EQ(ProgressText(42), "更新中，请稍等......42%");
}

// The whole install against the simulator in a program folder of its own.
class UpdateFlow : public ::testing::Test {
  protected:
    // The program folder starts at version 56 with a terminal, an old picture and a folder zdir.
    // Server.ini points at the simulator. The request asks for 57 from the simulator's media URL
    // and is written to Update.ini in the terminal's hand-off form.
    void SetUp() override {
        CloudSimOptions o;
        o.mediaDir = m_media.str();
        m_sim = std::make_unique<CloudSim>(o);
        ASSERT_TRUE(m_sim->running());
        m_app.Write("KOVAVIDEO", "old terminal");
        fs::permissions(m_app.path() / "KOVAVIDEO", fs::perms::owner_all);
        m_app.Write("res/old.png", "old png");
        m_app.Write("zdir/keep.txt", "keep");
        m_app.Write("Ver.ini", "56");
        m_app.Write("Server.ini",
                    R"({"ip":"127.0.0.1","port":)" + std::to_string(m_sim->port()) + "}");
        m_request.terminalId = 9001;
        m_request.versionNum = 57;
        m_request.url = m_sim->MediaUrl("KOVA_Update.zip");
        m_app.Write("Update.ini",
                    R"({"terminalId":9001,"versionNum":57,"url":")" + m_request.url + "\"}");
    }

    // Replaces the package the simulator serves to the next Run.
    void Package(const std::vector<ZipEntry>& entries) {
        MakeZip(m_media.path() / "KOVA_Update.zip", entries);
    }

    static std::vector<ZipEntry> GoodPackage() {
        return {{"KOVAVIDEO", "new terminal", false, 0755},
                {"res/", "", true},
                {"res/a.png", "a png"},
                {"video.bin", RandomBytes(300000)}};
    }

    // Each Run builds a new CUpdateJob on the fixture's shared processes and view, so their
    // records add up unless a test clears them.
    UpdateResult Run() {
        UpdateOptions options;
        options.appDir = m_app.str();
        options.http = FastSettings();
        options.sleep = [](std::chrono::milliseconds) {};
        options.freeBytes = m_freeBytes;
        // Root's keys of this machine play no part in the tests.
        options.keyDirs = {m_app.path() / "update-keys"};
        CUpdateJob job(options, m_procs, m_view);
        return job.DownloadThread(m_request);
    }

    // The package and partial downloads still in the program folder.
    std::vector<std::string> PackageFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_app.path())) {
            // This is a prefix match, so partial downloads named after the package count too.
            if (e.path().filename().string().starts_with("KOVA_Update.zip")) {
                names.push_back(e.path().filename().string());
            }
        }
        return names;
    }

    // Files the failed install must leave as they were.
    std::map<std::string, std::string> OldFiles() const {
        // The package and the scratch folder are left out; separate checks cover them.
        return Snapshot(m_app.path(), {"KOVA_Update.zip", "UpdateFiles"});
    }

    TempDir m_media;
    TempDir m_app;
    std::unique_ptr<CloudSim> m_sim;
    FakeProcesses m_procs;
    RecordingView m_view;
    UpdateRequest m_request;
    std::function<uint64_t(const fs::path&)> m_freeBytes;  // empty: the real disk
};

TEST_F(UpdateFlow, InstallsProgramsAs0755AndEverythingElseAs0644) {
    // The package's mode bits never bring setuid, setgid, sticky or
    // writable-by-others files into the folder.
    const struct {
        const char* name;
        unsigned mode;
        unsigned installed;
    } cases[] = {
        {"KOVAVIDEO", 04777, 0755}, {"setgid", 02755, 0755}, {"sticky", 01700, 0755},
        {"open", 0666, 0644},       {"private", 0600, 0644}, {"plain", 0, 0644},
    };
    // Traced through the cases: any execute bit, even the owner's alone in 01700, gives 0755. No
    // execute bit gives 0644, whatever the other bits are.
    std::vector<ZipEntry> entries;
    for (const auto& c : cases) {
        entries.push_back({c.name, "x", false, c.mode});
    }
    Package(entries);
    ASSERT_EQ(Run(), UpdateResult::Installed);
    for (const auto& c : cases) {
        EXPECT_EQ(fs::status(m_app.path() / c.name).permissions(), fs::perms(c.installed))
            << c.name << " packed as " << std::oct << c.mode;
    }
}

TEST_F(UpdateFlow, InstallsReportsWritesVersionAndRestarts) {
    Package(GoodPackage());
    ASSERT_EQ(Run(), UpdateResult::Installed);

    // Ver.ini now holds the new version, and res/old.png, which is absent from the package, is
    // kept.
    EXPECT_EQ(m_app.Read("Ver.ini"), "57");
    EXPECT_EQ(m_app.Read("res/a.png"), "a png");
    EXPECT_EQ(m_app.Read("res/old.png"), "old png");
    EXPECT_EQ(m_app.Read("KOVAVIDEO"), "new terminal");
    EXPECT_NE(fs::status(m_app.path() / "KOVAVIDEO").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    for (const char* gone : {"KOVA_Update.zip", "UpdateFiles", "UpdateBackup", "Update.ini"}) {
        EXPECT_FALSE(m_app.Exists(gone)) << gone;
    }

    EXPECT_EQ(m_procs.stopped, std::vector<std::string>{m_app.str() + "KOVAVIDEO"})
        << "this folder's terminal, by path";
    ASSERT_EQ(m_procs.started.size(), 1U);
    EXPECT_EQ(m_procs.started[0].program, m_app.str() + "KOVAVIDEO");
    EXPECT_TRUE(m_procs.started[0].args.empty());
    EXPECT_EQ(m_procs.started[0].workDir, m_app.str());

    const auto reports = m_sim->Requests("/api/terminal/update");
    ASSERT_EQ(reports.size(), 1U);
    // One report goes to the simulator's update path as a form body carrying the terminal id and
    // the new version.
    EXPECT_EQ(reports[0].body,
              "id=9001&softCode=TesvanoVideoPC&softVersion=57&hardVersion=1.0.0.0");

    EXPECT_EQ(m_view.failures, 0);
    ASSERT_FALSE(m_view.progress.empty());
    // Progress never goes back and ends at 100. The last status is the configuring text.
    EXPECT_TRUE(std::is_sorted(m_view.progress.begin(), m_view.progress.end()));
    EXPECT_EQ(m_view.progress.back(), 100);
    EXPECT_EQ(m_view.statuses.back(), kTextConfiguring);
}

TEST_F(UpdateFlow, BadPackagesEndInFailureWithOldFilesIntact) {
    const struct {
        const char* what;
        std::vector<ZipEntry> entries;
    } cases[] = {
        {"empty archive", {}},
        {"entry climbing out", {{"res/a.png", "a"}, {"../evil", "evil"}}},
        {"absolute entry", {{"/tmp/kova-update-evil", "evil"}}},
        {"copy fails half-way", {{"KOVAVIDEO", "new"}, {"res/a.png", "a"}, {"zdir", "clash"}}},
    };
    // Each case fails with one failure shown and the folder as it was. The old terminal is started
    // again once, and nothing is written outside the folder.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Package(c.entries);
        const auto before = OldFiles();
        // Counters are reset for each case because the fixture's view and processes carry over
        // between runs.
        m_view.failures = 0;
        m_procs.started.clear();
        EXPECT_EQ(Run(), UpdateResult::Failed);
        EXPECT_EQ(m_view.failures, 1);
        EXPECT_EQ(OldFiles(), before);
        ASSERT_EQ(m_procs.started.size(), 1U) << "the old terminal plays again";
        EXPECT_EQ(m_procs.started[0].program, m_app.str() + "KOVAVIDEO");
        // An entry climbing out through .. or an absolute name would have written these files.
        EXPECT_FALSE(fs::exists(m_app.path().parent_path() / "evil"));
        EXPECT_FALSE(fs::exists("/tmp/kova-update-evil"));
        EXPECT_TRUE(PackageFiles().empty()) << "the refused package goes";
    }
    // No case reaches the version report.
    EXPECT_TRUE(m_sim->Requests("/api/terminal/update").empty());
}

// With a trusted key, a package that is not signed by it, or that differs
// from its signed manifest, is refused before anything is stopped or copied.
TEST_F(UpdateFlow, PackagesFailingTheirSignatureCheckAreRefusedBeforeTheTerminalStops) {
    const SigningKey trusted;
    const SigningKey stranger;
    m_app.Write("update-keys/release.pem", trusted.PublicPem());
    const auto good = GoodPackage();
    // Every signed variant starts from the good package, with manifest and signature appended
    // last.
    const auto signedBy = [&](const SigningKey& key, int version) {
        return SignedPackage(good, key, version);
    };
    // The signed package with one entry's contents replaced.
    const auto replaced = [&](const std::string& name, const std::string& content) {
        auto entries = signedBy(trusted, 57);
        for (auto& e : entries) {
            if (e.name == name) {
                e.content = content;
            }
        }
        return entries;
    };
    auto extra = signedBy(trusted, 57);
    extra.push_back({"evil.so", "planted"});
    auto twice = signedBy(trusted, 57);
    // ./res/a.png normalises to the listed res/a.png, so the second copy is an entry the manifest
    // does not account for.
    twice.push_back({"./res/a.png", "a png"});  // listed once, packed twice
    auto missing = signedBy(trusted, 57);
    std::erase_if(missing, [](const ZipEntry& e) { return e.name == "res/a.png"; });
    auto noSig = signedBy(trusted, 57);
    // Drops manifest.sig, the last entry.
    noSig.pop_back();
    // A manifest changed after signing: its signature no longer matches.
    auto forged = signedBy(trusted, 57);
    // The entry before last, manifest.json, becomes a manifest that lists evil.so, and evil.so is
    // packed. Contents and manifest agree, but the signature was made for the old manifest.
    forged[forged.size() - 2].content = ManifestFor(extra, 57);
    forged.push_back({"evil.so", "planted"});

    // 'a PNG' has the length of 'a png', so only the hash differs. 'evil terminal' is one byte
    // longer than 'new terminal', so the size check fires instead.
    const struct {
        const char* what;
        std::vector<ZipEntry> entries;
        PackageCheck why;
    } cases[] = {
        {"unsigned", good, PackageCheck::Unsigned},
        {"manifest without signature", noSig, PackageCheck::Unsigned},
        {"signed by an untrusted key", signedBy(stranger, 57), PackageCheck::BadSignature},
        {"garbage signature", replaced("manifest.sig", "bm90IGEgc2lnbmF0dXJl\n"),
         PackageCheck::BadSignature},
        {"manifest changed after signing", forged, PackageCheck::BadSignature},
        {"tampered entry, same size", replaced("res/a.png", "a PNG"), PackageCheck::HashMismatch},
        {"tampered entry, other size", replaced("KOVAVIDEO", "evil terminal"),
         PackageCheck::SizeMismatch},
        {"extra entry", extra, PackageCheck::UnlistedEntry},
        {"entry packed twice", twice, PackageCheck::UnlistedEntry},
        {"missing entry", missing, PackageCheck::MissingEntry},
        {"other version", signedBy(trusted, 58), PackageCheck::VersionMismatch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Package(c.entries);
        // UpdateRefused.ini is left out because the refusal itself writes it, holding the version,
        // the reason text and the time.
        const auto before = Snapshot(m_app.path(), {"UpdateRefused.ini"});
        m_view.refused.clear();
        m_procs.stopped.clear();
        m_procs.started.clear();
        EXPECT_EQ(Run(), UpdateResult::Failed);
        EXPECT_EQ(m_view.refused, std::vector<PackageCheck>{c.why});
        EXPECT_EQ(Snapshot(m_app.path(), {"UpdateRefused.ini"}), before) << "nothing installed";
        EXPECT_TRUE(m_procs.stopped.empty()) << "the old terminal keeps playing";
        EXPECT_TRUE(m_procs.started.empty());
        EXPECT_TRUE(PackageFiles().empty()) << "the refused package goes";
        Json::Value refused;
        ASSERT_TRUE(ParseJson(m_app.Read("UpdateRefused.ini"), refused));
        EXPECT_EQ(refused["versionNum"].asInt(), 57);
        EXPECT_EQ(refused["reason"].asString(), Describe(c.why));
        EXPECT_NEAR(static_cast<double>(refused["time"].asInt64()),
                    static_cast<double>(std::time(nullptr)), 60.0);
    }
    EXPECT_TRUE(m_sim->Requests("/api/terminal/update").empty());
    EXPECT_EQ(m_app.Read("Ver.ini"), "56");
}

TEST_F(UpdateFlow, PackageSignedByAnyTrustedKeyInstallsWithoutItsManifest) {
    // Rotating a key: the old and the new one are trusted side by side, and a
    // key file that cannot be read turns nothing off.
    const SigningKey oldKey;
    const SigningKey newKey;
    m_app.Write("update-keys/a-old.pem", oldKey.PublicPem());
    m_app.Write("update-keys/b-new.pem", newKey.PublicPem());
    m_app.Write("update-keys/c-damaged.pem", "-----BEGIN PUBLIC KEY-----\nxx\n");
    for (const SigningKey* key : {&oldKey, &newKey}) {
        Package(SignedPackage(GoodPackage(), *key, 57));
        m_view.refused.clear();
        ASSERT_EQ(Run(), UpdateResult::Installed);
        EXPECT_TRUE(m_view.refused.empty());
        EXPECT_EQ(m_app.Read("KOVAVIDEO"), "new terminal");
        EXPECT_EQ(m_app.Read("res/a.png"), "a png");
        // The manifest and its signature are checked but never copied into the program folder.
        EXPECT_FALSE(m_app.Exists("manifest.json"));
        EXPECT_FALSE(m_app.Exists("manifest.sig"));
        EXPECT_FALSE(m_app.Exists("UpdateRefused.ini"));
    }
    // A key folder holding only a damaged key still checks, and refuses.
    fs::remove(m_app.path() / "update-keys/a-old.pem");
    fs::remove(m_app.path() / "update-keys/b-new.pem");
    Package(SignedPackage(GoodPackage(), newKey, 57));
    EXPECT_EQ(Run(), UpdateResult::Failed);
    EXPECT_EQ(m_view.refused, std::vector<PackageCheck>{PackageCheck::BadSignature});
}

// The simulator's packages signed by scripts/sign-update.sh with the key made
// at build time: the path a release takes.
TEST_F(UpdateFlow, PackageSignedByTheScriptInstallsOnlyForItsVersion) {
    fs::create_directories(m_app.path() / "update-keys");
    fs::copy_file(CloudSim::UpdateTestPublicKey(), m_app.path() / "update-keys/test.pem");
    Package(GoodPackage());
    // The simulator signs the packed file for version 58, while the request still asks for 57.
    ASSERT_TRUE(m_sim->PublishSignedVersion(58, "KOVA_Update.zip"));
    EXPECT_EQ(Run(), UpdateResult::Failed) << "signed for 58, offered 57";
    EXPECT_EQ(m_view.refused, std::vector<PackageCheck>{PackageCheck::VersionMismatch});

    Package(GoodPackage());
    ASSERT_TRUE(m_sim->PublishSignedVersion(57, "KOVA_Update.zip"));
    ASSERT_EQ(Run(), UpdateResult::Installed);
    EXPECT_EQ(m_app.Read("KOVAVIDEO"), "new terminal");
    EXPECT_EQ(fs::status(m_app.path() / "KOVAVIDEO").permissions(), fs::perms(0755));
    EXPECT_EQ(m_app.Read("Ver.ini"), "57");
}

TEST(PackageCheck, KeysComeFromEveryFolderAndNoKeyMeansNotChecked) {
    TempDir dir;
    const SigningKey key;
    dir.Write("app/update-keys/z.pem", key.PublicPem());
    dir.Write("app/update-keys/readme.txt", "not a key");
    dir.Write("root/a.pem", key.PublicPem());
    // Key files are returned folder by folder in the order the folders are given, so z.pem comes
    // before a.pem. readme.txt and the missing folder are skipped.
    const auto files = TrustedKeyFiles(
        {dir.path() / "app/update-keys", dir.path() / "missing", dir.path() / "root"});
    ASSERT_EQ(files.size(), 2U);
    EXPECT_EQ(files[0].filename(), "z.pem");
    EXPECT_EQ(files[1].filename(), "a.pem");

    MakeZip(dir.path() / "p.zip", {{"KOVAVIDEO", "unsigned"}});
    // With no key files the package is not checked at all. With keys, a package without a manifest
    // is Unsigned, and an archive that cannot be opened is Unreadable.
    EXPECT_EQ(CheckPackage(dir.path() / "p.zip", {}, 57).check, PackageCheck::NotChecked);
    EXPECT_EQ(CheckPackage(dir.path() / "p.zip", files, 57).check, PackageCheck::Unsigned);
    EXPECT_EQ(CheckPackage(dir.path() / "none.zip", files, 57).check, PackageCheck::Unreadable);
}

TEST(UpdateRefusal, FailureWindowSaysWhyInTheSkinsWords) {
    TempDir dir;
    // Without ui.ini the generic failure text is used.
    EXPECT_EQ(RefusalText(dir.path(), PackageCheck::Unsigned), kTextFailed) << "no skin";
    // Both shipped skins name every reason.
    for (const char* skin : {"skin/ui.ini", "skin/en/ui.ini"}) {
        SCOPED_TRACE(skin);
        fs::copy_file(fs::path(KOVA_SOURCE_DIR) / skin, dir.path() / "ui.ini",
                      fs::copy_options::overwrite_existing);
        std::set<std::string> texts;
        for (const PackageCheck why :
             {PackageCheck::Unsigned, PackageCheck::BadSignature, PackageCheck::BadManifest,
              PackageCheck::VersionMismatch, PackageCheck::UnlistedEntry,
              PackageCheck::MissingEntry, PackageCheck::SizeMismatch, PackageCheck::HashMismatch,
              PackageCheck::Unreadable}) {
            const std::string text = RefusalText(dir.path(), why);
            EXPECT_NE(text, kTextFailed) << SkinKey(why);
            texts.insert(text);
        }
        // In each skin the nine reasons map onto five distinct texts.
        EXPECT_EQ(texts.size(), 5U) << "one text per kind of reason";
    }
}

// A package unpacks once to the scratch folder and once more over the program
// folder; one that would not leave the spare space is refused while the old
// version still plays. 16 MiB of zeros packs into a few KB.
TEST_F(UpdateFlow, PackageThatWouldNotFitTheDiskIsRefusedBeforeTheTerminalStops) {
    const std::string zeros(size_t{16} * 1024 * 1024, '\0');
    // Traced: 16777216 + 12 = 16777228 bytes unpacked. needed is twice that plus
    // kInstallSpareBytes.
    const uint64_t unpacked = zeros.size() + std::string("new terminal").size();
    const uint64_t needed = 2 * unpacked + kInstallSpareBytes;
    // Zero, the unpacked size alone and one byte short of needed are all refused. Exactly needed
    // installs, so free bytes must be at least needed.
    for (const uint64_t free : {uint64_t{0}, unpacked, needed - 1}) {
        SCOPED_TRACE(free);
        Package({{"KOVAVIDEO", "new terminal", false, 0755}, {"video.bin", zeros}});
        // The hook also checks that free space is asked for the program folder.
        m_freeBytes = [free, this](const fs::path& folder) {
            EXPECT_EQ(folder, fs::path(m_app.str()));
            return free;
        };
        const auto before = OldFiles();
        m_view.failures = 0;
        EXPECT_EQ(Run(), UpdateResult::Failed);
        EXPECT_EQ(m_view.failures, 1);
        // No scratch folder, no package left (compared whole: a failure would
        // print 16 MiB).
        EXPECT_TRUE(Snapshot(m_app.path()) == before);
        EXPECT_TRUE(m_procs.stopped.empty());
        EXPECT_TRUE(m_procs.started.empty());
    }
    EXPECT_TRUE(m_sim->Requests("/api/terminal/update").empty());

    m_freeBytes = [needed](const fs::path&) { return needed; };
    EXPECT_EQ(Run(), UpdateResult::Installed);
    EXPECT_EQ(m_app.Read("KOVAVIDEO"), "new terminal");
}

// The terminal must not stop an updater that is installing: the install
// holds the updating lock from the stop of the terminal to its restart, and
// no install begins while another holds it.
TEST_F(UpdateFlow, InstallHoldsTheUpdatingLock) {
    Package(GoodPackage());
    const std::string lockName = UpdatingLockName(m_app.str());
    std::vector<bool> held;
    // probe runs at each stop and start. If a new NamedLock's TryLock fails, the install holds the
    // lock at that moment.
    m_procs.probe = [&] { held.push_back(!NamedLock(lockName).TryLock()); };
    ASSERT_EQ(Run(), UpdateResult::Installed);
    EXPECT_EQ(held, (std::vector<bool>{true, true})) << "at the stop and at the restart";
    m_procs.probe = nullptr;

    // other keeps the lock until the test ends, so the second Run finds it taken and fails without
    // stopping the terminal.
    NamedLock other(lockName);
    ASSERT_TRUE(other.TryLock()) << "released once the install ended";
    m_procs.stopped.clear();
    m_procs.started.clear();
    const auto before = OldFiles();
    EXPECT_EQ(Run(), UpdateResult::Failed);
    EXPECT_TRUE(m_procs.stopped.empty()) << "the terminal keeps playing";
    EXPECT_TRUE(m_procs.started.empty());
    EXPECT_EQ(OldFiles(), before);
}

// Killed (or the power cut) while the copy over the program folder runs: the
// folder is part old, part new. The next start in the folder completes it
// from the unpacked files; a cut before the copy began only loses them.
TEST_F(UpdateFlow, InstallCutShortIsCompletedAtTheNextStart) {
    Package(GoodPackage());
    struct Cut {};
    UpdateOptions options;
    options.appDir = m_app.str();
    options.http = FastSettings();
    options.keyDirs = {m_app.path() / "update-keys"};
    // The first short pause comes after unpacking, before the copy.
    options.sleep = [](std::chrono::milliseconds ms) {
        if (ms.count() == 100) {
            throw Cut{};
        }
    };
    {
        CUpdateJob job(options, m_procs, m_view);
        EXPECT_THROW(job.DownloadThread(m_request), Cut);
        // The ready mark exists, showing that unpacking finished before the cut.
        EXPECT_TRUE(fs::exists(job.ReadyMark()));
    }
    // What a copy cut half-way leaves: one file new, the others not yet.
    m_app.Write("KOVAVIDEO", "new terminal");
    m_app.Write(".video.bin.update-new", "half");

    options.sleep = [](std::chrono::milliseconds) {};
    {
        // An updater holding the lock is still copying: nothing is left over.
        NamedLock installing(UpdatingLockName(m_app.str()));
        ASSERT_TRUE(installing.TryLock());
        // While the lock is taken, neither FinishInterruptedInstall nor a new job's constructor
        // touches the half-done folder.
        EXPECT_FALSE(FinishInterruptedInstall(m_app.path()));
        { CUpdateJob job(options, m_procs, m_view); }
        EXPECT_EQ(m_app.Read(".video.bin.update-new"), "half");
        EXPECT_TRUE(m_app.Exists("UpdateFiles"));
    }
    // With the lock free, the copy is completed from UpdateFiles. The scratch folder, ready mark,
    // backup and temporary file are then removed.
    EXPECT_TRUE(FinishInterruptedInstall(m_app.path()));
    EXPECT_EQ(m_app.Read("KOVAVIDEO"), "new terminal");
    EXPECT_EQ(m_app.Read("res/a.png"), "a png");
    EXPECT_EQ(m_app.Read("video.bin").size(), 300000U);
    for (const char* gone :
         {"UpdateFiles", "UpdateFiles.ready", "UpdateBackup", ".video.bin.update-new"}) {
        EXPECT_FALSE(m_app.Exists(gone)) << gone;
    }

    // Cut while unpacking: no mark, the folder is the old version and stays so.
    m_app.Write("UpdateFiles/KOVAVIDEO", "newer terminal");
    // before leaves UpdateFiles out but the later snapshot does not. So constructing a job removes
    // the unmarked scratch folder and changes nothing else.
    const auto before = Snapshot(m_app.path(), {"UpdateFiles"});
    { CUpdateJob job(options, m_procs, m_view); }
    EXPECT_EQ(Snapshot(m_app.path()), before);
    EXPECT_FALSE(FinishInterruptedInstall(m_app.path()));
}

TEST_F(UpdateFlow, FailedDownloadLeavesTheTerminalAlone) {
    // The stale package from an earlier run must also be gone after each failed download.
    m_app.Write("KOVA_Update.zip", "stale package of an earlier run");
    for (const int status : {404, 500}) {
        CloudSimFault fault;
        fault.status = status;
        m_sim->SetFault("*", fault);
        Package(GoodPackage());
        const auto before = OldFiles();
        EXPECT_EQ(Run(), UpdateResult::Failed) << status;
        EXPECT_EQ(OldFiles(), before);
        EXPECT_TRUE(m_procs.stopped.empty());
        EXPECT_TRUE(PackageFiles().empty());
    }
    // An address that cannot be used starts nothing and shows no failure.
    m_sim->ClearFaults();
    const int failures = m_view.failures;
    // Empty, unparsable and non-HTTP addresses give NotStarted. Nothing is downloaded and no
    // failure is shown.
    for (const char* url : {"", "not a url", "ftp://127.0.0.1/KOVA_Update.zip"}) {
        m_request.url = url;
        EXPECT_EQ(Run(), UpdateResult::NotStarted) << url;
    }
    EXPECT_EQ(m_view.failures, failures);
    EXPECT_TRUE(m_procs.stopped.empty());
}

// A package served over TLS by a service whose certificate its own CA
// signed: the updater trusts the CA named in Config.ini, as the terminal does.
TEST_F(UpdateFlow, PackageFromAServiceWithItsOwnCaNeedsTheConfiguredCa) {
    CloudSimOptions o;
    o.mediaDir = m_media.str();
    o.tls = true;
    m_sim = std::make_unique<CloudSim>(o);
    ASSERT_TRUE(m_sim->running());
    Package(GoodPackage());
    m_request.url = m_sim->MediaUrl("KOVA_Update.zip");
    ASSERT_EQ(m_request.url.rfind("https://", 0), 0U) << m_request.url;

    const auto before = OldFiles();
    EXPECT_EQ(Run(), UpdateResult::Failed) << "the CA is not trusted";
    EXPECT_TRUE(m_procs.stopped.empty());
    EXPECT_EQ(OldFiles(), before);

    // The CA file goes into the program folder, and Config.ini names it relative to that folder.
    fs::copy_file(m_sim->caFile(), m_app.path() / "shop-ca.pem");
    m_app.Write("Config.ini", R"({"extracafile":"shop-ca.pem"})");
    EXPECT_EQ(Run(), UpdateResult::Installed);
    EXPECT_EQ(m_app.Read("KOVAVIDEO"), "new terminal");
}

TEST_F(UpdateFlow, ALongServerIniIsReadWhole) {
    // A long speech token put the address past the first kilobyte: the
    // report never went out and the terminal installed the package again.
    m_app.Write("Server.ini", R"({"transformtoken":")" + std::string(3000, 't') +
                                  R"(","ip":"127.0.0.1","port":)" + std::to_string(m_sim->port()) +
                                  "}");
    Package(GoodPackage());
    ASSERT_EQ(Run(), UpdateResult::Installed);
    // The report reaches the simulator only if the address after the long token was read.
    EXPECT_EQ(m_sim->Requests("/api/terminal/update").size(), 1U);
    EXPECT_EQ(m_app.Read("Ver.ini"), "57");
}

TEST_F(UpdateFlow, UnacceptedReportKeepsVersionButStillRestarts) {
    const struct {
        const char* what;
        bool refuse;
        // A server of "-" removes Server.ini, and an empty one leaves the file as it is. The cases
        // run in order on the same folder, so each starts from what the last left.
        std::string server;
    } cases[] = {
        {"report refused", true, ""},
        {"no Server.ini", false, "-"},
        {"nobody listening", false, R"({"ip":"127.0.0.1","port":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.refuse) {
            CloudSimFault fault;
            fault.refuse = true;
            m_sim->SetFault("/api/terminal/update", fault);
        }
        if (c.server == "-") {
            fs::remove(m_app.path() / "Server.ini");
        } else if (!c.server.empty()) {
            m_app.Write("Server.ini", c.server);
        }
        Package(GoodPackage());
        m_procs.started.clear();
        EXPECT_EQ(Run(), UpdateResult::Installed);
        // The version file keeps 56 when the report is not accepted, yet the new files are in
        // place and the terminal restarts.
        EXPECT_EQ(m_app.Read("Ver.ini"), "56");
        EXPECT_EQ(m_app.Read("res/a.png"), "a png");
        EXPECT_EQ(m_procs.started.size(), 1U);
        m_sim->ClearFaults();
    }
}

// The terminal stopped its watchdog for the install: on any other result the
// terminal still runs, and its watchdog must run again.
TEST_F(UpdateFlow, AnUpdateThatInstallsNothingStartsTheWatchdogAgain) {
    const std::string watchdog = m_app.str() + "Wakewatch";
    // A nonzero status sets a fault on the package path only. "open":1 counts as on, like true.
    // The watchdog is started from the program folder unless it is off or the install succeeded.
    const struct {
        const char* what;
        const char* config;
        int status;  // of the package download; 0: served
        std::vector<ZipEntry> package;
        const char* url;  // nullptr: the package's
        UpdateResult result;
        bool watchdogStarted;
    } cases[] = {
        {"download refused", R"({"DaemonProcess":{"open":true}})", 404, GoodPackage(), nullptr,
         UpdateResult::Failed, true},
        {"package that does not unpack",
         R"({"DaemonProcess":{"open":1}})",
         0,
         {},
         nullptr,
         UpdateResult::Failed,
         true},
        {"address that cannot be used", R"({"DaemonProcess":{"open":true}})", 0, GoodPackage(),
         "not a url", UpdateResult::NotStarted, true},
        {"watchdog off", R"({"DaemonProcess":{"open":false}})", 404, GoodPackage(), nullptr,
         UpdateResult::Failed, false},
        {"installed", R"({"DaemonProcess":{"open":true}})", 0, GoodPackage(), nullptr,
         UpdateResult::Installed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_app.Write("Config.ini", c.config);
        m_sim->ClearFaults();
        if (c.status != 0) {
            CloudSimFault fault;
            fault.status = c.status;
            m_sim->SetFault("/media/KOVA_Update.zip", fault);
        }
        Package(c.package);
        m_request.url = c.url != nullptr ? c.url : m_sim->MediaUrl("KOVA_Update.zip");
        m_procs.started.clear();
        EXPECT_EQ(Run(), c.result);
        // Only a start of Wakewatch from the program folder counts; the terminal's own restart
        // does not.
        const bool started = std::any_of(
            m_procs.started.begin(), m_procs.started.end(),
            [&](const auto& s) { return s.program == watchdog && s.workDir == m_app.str(); });
        EXPECT_EQ(started, c.watchdogStarted);
    }
}

// Two updaters at once (the terminal asked twice, an operator started one):
// each downloads into a file of its own, and the installs take turns.
TEST_F(UpdateFlow, TwoUpdatersAtOnceDoNotShareTheirDownload) {
    Package(GoodPackage());
    CloudSimFault slow;
    // At 400000 bytes per second the package of about 300 KB of random data takes most of a
    // second, so the two downloads overlap.
    slow.bytesPerSecond = 400000;  // both downloads overlap
    m_sim->SetFault("/media/KOVA_Update.zip", slow);
    const auto runOne = [this](UpdateResult& result) {
        FakeProcesses procs;
        RecordingView view;
        UpdateOptions options;
        options.appDir = m_app.str();
        options.http = FastSettings();
        options.freeBytes = m_freeBytes;
        options.keyDirs = {m_app.path() / "update-keys"};
        // Unlike the fixture's Run, sleeps take real time, capped at 200 ms, so pauses between
        // steps let the other job's install end.
        options.sleep = [](std::chrono::milliseconds ms) {
            std::this_thread::sleep_for(std::min(ms, std::chrono::milliseconds(200)));
        };
        CUpdateJob job(options, procs, view);
        result = job.DownloadThread(m_request);
    };
    UpdateResult first = UpdateResult::NotStarted;
    UpdateResult second = UpdateResult::NotStarted;
    std::thread a([&] { runOne(first); });
    std::thread b([&] { runOne(second); });
    a.join();
    b.join();
    EXPECT_EQ(first, UpdateResult::Installed);
    EXPECT_EQ(second, UpdateResult::Installed);
    EXPECT_EQ(m_app.Read("KOVAVIDEO"), "new terminal");
    EXPECT_EQ(m_app.Read("res/a.png"), "a png");
    EXPECT_TRUE(PackageFiles().empty());
    // Each job downloaded on its own, so there are two requests for the package, and each removed
    // its own download file.
    EXPECT_EQ(m_sim->Requests("/media/KOVA_Update.zip").size(), 2U);
}

TEST(ManualDownload, OpensOnlyAWebAddressAfterStoppingTheTerminal) {
    TempDir app;
    // No Config.ini, a file: URL and a string that looks like an option all fall back to the
    // built-in https address. Only a web address in InstallerUrl is used.
    const struct {
        const char* config;  // nullptr: no Config.ini
        std::string expected;
    } cases[] = {
        {nullptr, ""},
        {R"({"InstallerUrl":"https://dl.example.test/resources/qxpcsetup.exe"})",
         "https://dl.example.test/resources/qxpcsetup.exe"},
        {R"({"InstallerUrl":"file:///etc/passwd"})", ""},
        {R"({"InstallerUrl":"--help"})", ""},
    };
    for (const auto& c : cases) {
        fs::remove(app.path() / "Config.ini");
        if (c.config != nullptr) {
            app.Write("Config.ini", c.config);
        }
        FakeProcesses procs;
        RecordingView view;
        UpdateOptions options;
        options.appDir = app.str();
        CUpdateJob job(options, procs, view);
        // Every case stops this folder's terminal by path and starts xdg-open with the address as
        // its one argument.
        EXPECT_TRUE(job.OpenManualDownload());
        EXPECT_EQ(procs.stopped, std::vector<std::string>{app.str() + "KOVAVIDEO"});
        ASSERT_EQ(procs.started.size(), 1U);
        EXPECT_TRUE(procs.started[0].program.ends_with("/xdg-open")) << procs.started[0].program;
        ASSERT_EQ(procs.started[0].args.size(), 1U);
        const std::string& url = procs.started[0].args[0];
        if (c.expected.empty()) {
            EXPECT_TRUE(url.starts_with("https://") && url.ends_with("/resources/qxpcsetup.exe"))
                << url;
        } else {
            EXPECT_EQ(url, c.expected);
        }
    }
}

}  // namespace
}  // namespace kova
