/*
 * Runs MakePrivateFolder on one path per case, each prepared beforehand, and expects either the
 * path followed by the case's exact problem text, or a real directory with mode 0700 owned by the
 * calling user.
 */
#include "platform/posix/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "unit/temp_folder.h"

namespace vo {
namespace {

// Another user's id: only root can give a folder away.
constexpr uid_t kOtherUser = 4321;

// ASSERT in a void helper only returns from the helper, so the test checks HasFatalFailure after
// preparing.
void MakeFolder(const std::string& path, mode_t mode) {
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);  // past the umask
}

struct FolderCase {
  const char* name;
  void (*prepare)(const std::string& path);
  const char* problem;  // null: the folder is fit for use afterwards
};

void PrintTo(const FolderCase& c, std::ostream* os) {
  *os << c.name;
}

const FolderCase kFolderCases[] = {
    {"MissingIsMade", [](const std::string&) {}, nullptr},
    {"OwnClosedFolderIsKept", [](const std::string& path) { MakeFolder(path, 0700); }, nullptr},
    {"OpenToEveryone", [](const std::string& path) { MakeFolder(path, 0777); },
     "is open to other users (mode 0777)"},
    {"ReadableByTheGroup", [](const std::string& path) { MakeFolder(path, 0750); },
     "is open to other users (mode 0750)"},
    {"OwnedByAnotherUser",
     [](const std::string& path) {
       MakeFolder(path, 0700);
       ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
     },
     "belongs to another user (uid 4321)"},
    {"LinkToAnOwnFolder",
     [](const std::string& path) {
       MakeFolder(path + "-target", 0700);
       ASSERT_EQ(::symlink((path + "-target").c_str(), path.c_str()), 0);
     },
     "is a symbolic link"},
    {"PlainFile", [](const std::string& path) { std::ofstream(path) << "x"; }, "is not a folder"},
    {"InAFolderThatIsMissing", nullptr, "cannot be made: No such file or directory"},
};

class PrivateFolderTest : public testing::TestWithParam<FolderCase> {};

TEST_P(PrivateFolderTest, IsMadeClosedOrRefusedWithTheReason) {
  const FolderCase& c = GetParam();
  // Giving a folder to another user needs root, so that case is skipped otherwise.
  if (std::string(c.name) == "OwnedByAnotherUser" && ::geteuid() != 0) {
    GTEST_SKIP() << "only root can give a folder to another user";
  }
  test::TempFolder temp;
  // The case with no prepare step uses a path whose parent folder does not exist, so the folder
  // cannot be made.
  std::string path = c.prepare ? temp.File("vuvarer-ovozed-1000") : temp.File("missing/folder");
  if (c.prepare) c.prepare(path);
  ASSERT_FALSE(HasFatalFailure());

  auto problem = MakePrivateFolder(path);
  if (c.problem) {
    ASSERT_TRUE(problem);
    EXPECT_EQ(*problem, path + " " + c.problem);
    return;
  }
  ASSERT_FALSE(problem) << *problem;
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The 07777 mask keeps the setuid, setgid and sticky bits, so those must be clear as well.
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(info.st_uid, ::getuid());
}

INSTANTIATE_TEST_SUITE_P(Cases, PrivateFolderTest, testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vo
