// Tests of the whole-or-nothing output file: the target replaced only by a
// complete file, objects at the temporary name never written through, and
// failures that name their reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "system/output_file.h"

namespace orbit {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory under the system temporary directory, named after the test, so
// that Listing() sees only what that test and the code under test left behind.
class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    directory_ = fs::temp_directory_path() / (std::string("orbit565-output-") + info->name());
    // A directory left over from an earlier interrupted run is cleared first, so every test starts
    // from an empty directory.
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override {
    // The name source is reset here as well as inside the tests, so that a test stopped early by
    // an ASSERT does not leave its counting source in place for the next test.
    SetTemporaryNameSourceForTesting(nullptr);
    std::error_code ignored;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(directory_, ignored);
  }

  // A path in the test's directory, as UTF-8.
  std::string PathOf(const std::string& name) const {
    // The cast compiles whether u8string() yields std::string or std::u8string, and it keeps
    // non-ASCII names as raw UTF-8 bytes.
    return reinterpret_cast<const char*>((directory_ / fs::u8path(name)).u8string().c_str());
  }
  // Only file names are collected, so comparing whole sets shows any temporary file left beside
  // the target.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) {
      names.insert(reinterpret_cast<const char*>(entry.path().filename().u8string().c_str()));
    }
    return names;
  }
  // A missing file gives an empty string, because the stream fails and the iterator range is
  // empty.
  static std::string Contents(const std::string& path) {
    std::ifstream in(fs::u8path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void Put(const std::string& path, const std::string& text) {
    std::ofstream(fs::u8path(path), std::ios::binary) << text;
  }

  fs::path directory_;
};

// The && chain stops at the first failing step, which leaves its reason in why. The OutputFile is
// destroyed on return, so after a failure it is dropped without Commit.
bool WriteWhole(const std::string& path, const std::string& text, std::string* why) {
  OutputFile file;
  return file.Open(path, why) && file.Write(text.data(), text.size(), why) && file.Commit(why);
}

TEST(TemporaryNameTest, BesideTheTargetWithTheValueInHex) {
  // The value is printed as 16 zero-padded lowercase hex digits between the target name and
  // ".partial".
  EXPECT_EQ(TemporaryNameFor("out/f.png", 0x1234), "out/f.png.0000000000001234.partial");
  EXPECT_EQ(TemporaryNameFor("f.png", ~std::uint64_t{0}), "f.png.ffffffffffffffff.partial");
  // A long name is shortened so that the whole stays within 255 bytes, and
  // not inside a character: "é" is two bytes and would straddle byte 230.
  const std::string longName = std::string(229, 'a') + "\xC3\xA9" + std::string(40, 'b');
  // The last component is 229 + 2 + 40 = 271 bytes. The suffix ".0000000000000001.partial" is 25
  // bytes, which leaves 230 for the name. Byte 230 is the first byte of "é", so the name is cut
  // back to 229 bytes, and 229 + 25 = 254.
  const std::string name = TemporaryNameFor("d/" + longName, 1);
  EXPECT_EQ(name, "d/" + std::string(229, 'a') + ".0000000000000001.partial");
  // The 2 subtracted is the "d/" prefix, because the limit applies to the last component only.
  EXPECT_LE(name.size() - 2, 255u);
}

TEST_F(OutputFileTest, ReplacesTheTargetOnlyWhenCommitted) {
  // A non-ASCII target name checks that UTF-8 paths survive the round trip through OutputFile.
  const std::string target = PathOf("caf\xC3\xA9.png");
  Put(target, "before");
  {
    OutputFile file;
    std::string why;
    ASSERT_TRUE(file.Open(target, &why)) << why;
    ASSERT_TRUE(file.Write("after", 5, &why)) << why;
    EXPECT_EQ(Contents(target), "before");  // not until committed
    // While the file is open, its temporary file sits beside the target in the same directory.
    EXPECT_EQ(Listing().size(), 2u);        // the target and the temporary file
  }
  // Destruction without Commit must remove the temporary file; the listing below expects only the
  // target.
  EXPECT_EQ(Contents(target), "before");  // dropped without Commit: nothing changed
  EXPECT_EQ(Listing(), std::set<std::string>{"caf\xC3\xA9.png"});

  std::string why;
  ASSERT_TRUE(WriteWhole(target, "after", &why)) << why;
  EXPECT_EQ(Contents(target), "after");
  EXPECT_EQ(Listing(), std::set<std::string>{"caf\xC3\xA9.png"});
}

// 0, 1, 2, ...: the first name tried is the one planted on, the next is free.
std::uint64_t NextValue = 0;
// Resetting NextValue to 0 before each use makes the first name tried TemporaryNameFor(target, 0),
// which is the planted name. The second name, value 1, is free.
std::uint64_t CountingValues() { return NextValue++; }

TEST_F(OutputFileTest, AnObjectAtTheTemporaryNameIsPassedOver) {
  const std::string target = PathOf("f.png");
  // This is the first name the writer will try, because the counting source is restarted at 0 just
  // before each write.
  const std::string taken = TemporaryNameFor(target, 0);
  const std::string victim = PathOf("victim");
  Put(victim, "victim");
  enum class Kind { kFile, kDirectory, kLink, kPipe };
  // Each pass plants one kind of object at the taken name. It then removes that object and the
  // target at the end, so the next pass starts with only the victim present.
  for (const Kind kind : {Kind::kFile, Kind::kDirectory
#if !defined(_WIN32)
                          , Kind::kLink, Kind::kPipe
#endif
       }) {
    switch (kind) {
      case Kind::kFile: Put(taken, "someone else's"); break;
      case Kind::kDirectory: fs::create_directory(fs::u8path(taken)); break;
#if !defined(_WIN32)
      // Writing through this link would change the victim, and the victim's contents are checked
      // afterwards.
      case Kind::kLink: ASSERT_EQ(symlink(victim.c_str(), taken.c_str()), 0); break;
      // A FIFO with no reader at the temporary name must be passed over rather than opened and
      // waited on.
      case Kind::kPipe: ASSERT_EQ(mkfifo(taken.c_str(), 0600), 0); break;
#else
      default: break;
#endif
    }
    NextValue = 0;
    // The source is installed only after planting, so TemporaryNameFor above and the writer's
    // first attempt both use value 0.
    SetTemporaryNameSourceForTesting(CountingValues);
    std::string why;
    ASSERT_TRUE(WriteWhole(target, "frame", &why)) << why;
    SetTemporaryNameSourceForTesting(nullptr);
    EXPECT_EQ(Contents(target), "frame");
    EXPECT_EQ(Contents(victim), "victim");
    if (kind == Kind::kFile) {
      EXPECT_EQ(Contents(taken), "someone else's");
    }
    // Three entries show that the writer's own temporary file was renamed away and the planted
    // object was neither removed nor replaced.
    EXPECT_EQ(Listing().size(), 3u);  // target, victim, the object left as it was
    fs::remove_all(fs::u8path(taken));
    fs::remove(fs::u8path(target));
  }
}

TEST_F(OutputFileTest, FailuresSayWhyAndLeaveNothing) {
  fs::create_directory(directory_ / "sub");
  std::string why;
  EXPECT_FALSE(WriteWhole(PathOf("sub"), "x", &why));
  // The expected reason is the system's message text for the error, not a code.
  EXPECT_EQ(why, "Is a directory");
  why.clear();
  // A missing parent directory is checked only for some reason, since the wording of that error
  // can differ.
  EXPECT_FALSE(WriteWhole(PathOf("missing/f.png"), "x", &why));
  EXPECT_FALSE(why.empty());
  // Neither the test directory nor "sub" may hold a temporary file after these failures.
  EXPECT_EQ(Listing(), std::set<std::string>{"sub"});
  EXPECT_TRUE(fs::is_empty(directory_ / "sub"));
}

#if !defined(_WIN32)
TEST_F(OutputFileTest, DevicesAndPipesAreWrittenInPlace) {
  std::string why;
  // /dev/full is written in place, so its write error comes back as the reason. A temporary file
  // and rename would have hidden it.
  EXPECT_FALSE(WriteWhole("/dev/full", "x", &why));
  EXPECT_EQ(why, "No space left on device");
  EXPECT_TRUE(WriteWhole("/dev/null", "x", &why)) << why;
  // A pipe with nobody reading it fails at once instead of waiting.
  const std::string pipe = PathOf("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // The test expects an immediate failure with this reason, instead of blocking in open until a
  // reader appears.
  EXPECT_FALSE(WriteWhole(pipe, "x", &why));
  EXPECT_EQ(why, "it is a pipe with no reader");
  // The pipe itself survives, and no temporary file is left beside it.
  EXPECT_EQ(Listing(), std::set<std::string>{"pipe"});
}

TEST_F(OutputFileTest, ALinkAtTheTargetIsReplacedNotFollowed) {
  const std::string victim = PathOf("victim");
  const std::string target = PathOf("f.png");
  Put(victim, "victim");
  ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
  std::string why;
  ASSERT_TRUE(WriteWhole(target, "frame", &why)) << why;
  // The rename replaces the link itself, so the target becomes a regular file and the victim it
  // pointed to is untouched.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(target)));
  EXPECT_EQ(Contents(target), "frame");
  EXPECT_EQ(Contents(victim), "victim");
}

TEST_F(OutputFileTest, ALinkToAPipeOrADeviceIsReplacedToo) {
  const std::string pipe = PathOf("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // A link to a pipe or device is replaced by a regular file. For that reason even the /dev/full
  // pointee succeeds here, unlike /dev/full named directly.
  for (const std::string& pointee : {pipe, std::string("/dev/null"), std::string("/dev/full")}) {
    const std::string target = PathOf("f.png");
    // symlink() fails if the name exists, so the previous pass's file is removed first.
    fs::remove(target);
    ASSERT_EQ(symlink(pointee.c_str(), target.c_str()), 0);
    std::string why;
    ASSERT_TRUE(WriteWhole(target, "frame", &why)) << pointee << ": " << why;
    EXPECT_EQ(Contents(target), "frame") << pointee;
  }
  EXPECT_EQ(Listing(), (std::set<std::string>{"f.png", "pipe"}));
}

TEST_F(OutputFileTest, AReplacedFileKeepsItsPermissions) {
  const std::string target = PathOf("f.png");
  // Each pass overwrites the same target after setting its mode. This checks that the replacing
  // file takes the old file's permission bits, execute bits included.
  for (const mode_t mode : {0600, 0640, 0755}) {
    Put(target, "old");
    ASSERT_EQ(chmod(target.c_str(), mode), 0);
    std::string why;
    ASSERT_TRUE(WriteWhole(target, "new", &why)) << why;
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // The 07777 mask drops the file-type bits from st_mode and keeps the permission, setuid,
    // setgid and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(Contents(target), "new");
  }
}

TEST(HeldDescriptorTest, NamesOfDescriptorsAndNothingElse) {
  // Only /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N name a descriptor. /dev/stdin,
  // trailing characters, an empty or negative number, 1234567890, a relative path and another
  // process's /proc entry all give -1.
  const std::pair<const char*, int> cases[] = {
      {"/dev/stdout", 1},      {"/dev/stderr", 2},        {"/dev/fd/3", 3},     {"/dev/fd/0", 0},
      {"/proc/self/fd/12", 12}, {"/dev/fd/", -1},          {"/dev/fd/3x", -1},   {"/dev/fd/-1", -1},
      {"/dev/fd/1234567890", -1}, {"/dev/stdout/", -1},     {"dev/stdout", -1},   {"/dev/null", -1},
      {"/proc/1/fd/1", -1},    {"/dev/stdin", -1},        {"f.png", -1},
  };
  for (const auto& [path, fd] : cases) EXPECT_EQ(HeldDescriptorNamed(path), fd) << path;
}

TEST_F(OutputFileTest, AHeldDescriptorIsWrittenThroughFromItsPosition) {
  const std::string file = PathOf("held");
  Put(file, "head:");
  // O_APPEND keeps "head:" and makes every write land at the end, which is why Seekable() is
  // expected to be false.
  const int fd = open(file.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  std::string why;
  OutputFile out;
  // A /dev/fd name is written through the held descriptor from its current position, instead of
  // being replaced by a new file.
  ASSERT_TRUE(out.Open("/dev/fd/" + std::to_string(fd), &why)) << why;
  EXPECT_FALSE(out.Seekable());  // appending: in order only
  ASSERT_TRUE(out.Write("frame", 5, &why) && out.Commit(&why)) << why;
  // The test closes the descriptor itself, and the second Open below then reports it as not open.
  close(fd);
  EXPECT_EQ(Contents(file), "head:frame");
  // No temporary file is made for a held descriptor.
  EXPECT_EQ(Listing(), std::set<std::string>{"held"});

  // The same OutputFile is opened again after Commit; the failure must name the descriptor number.
  EXPECT_FALSE(out.Open("/dev/fd/" + std::to_string(fd), &why));  // closed now
  EXPECT_EQ(why, "descriptor " + std::to_string(fd) + " is not open");
}
#endif

}  // namespace
}  // namespace orbit
