// The file-backed input stream: pieces of lines, the end, and a borrowed file that stays open.
#include "phonetic/input_stream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "support/support.h"

namespace {
// Holds one temporary file and the stream that borrows it. Closing the stream leaves the file
// open, so TearDown closes both, the stream first and the file after it.
class InputStreamTest : public ::testing::Test {
protected:
    void open(const std::string& bytes) {
        file_ = std::fopen(dir_.write("input.pho", bytes).c_str(), "r");
        ASSERT_NE(file_, nullptr);
        stream_ = input_stream_new(file_);
    }
    void TearDown() override {
        if (stream_ != nullptr) stream_->close(stream_);
        if (file_ != nullptr) std::fclose(file_);
    }
    // The size must not exceed the 1024 bytes of buffer_. One byte goes to the terminating NUL, so
    // a read brings at most 1023 characters.
    const char* read(int size = 1024) { return stream_->read_line(stream_, buffer_, size); }

    TempDir dir_;
    std::FILE* file_ = nullptr;
    InputStream* stream_ = nullptr;
    char buffer_[1024] = {};
};
}  // namespace

TEST_F(InputStreamTest, EmptyFileGivesNothing) {
    open("");
    EXPECT_EQ(read(), nullptr);
}

TEST_F(InputStreamTest, LinesKeepTheirNewlineAndTheLastMayLackIt) {
    open("a 100\nb");
    ASSERT_EQ(read(), buffer_);
    EXPECT_STREQ(buffer_, "a 100\n");
    ASSERT_EQ(read(), buffer_);
    EXPECT_STREQ(buffer_, "b");
    EXPECT_EQ(read(), nullptr);
}

TEST_F(InputStreamTest, ALineOf1023CharactersLeavesItsNewlineForTheNextRead) {
    // 1023 characters and the NUL fill the buffer exactly. The newline no longer fits and comes
    // back alone as the second piece, before "z\n".
    const std::string line(1023, 'x');
    open(line + "\nz\n");
    ASSERT_NE(read(), nullptr);
    EXPECT_EQ(std::string(buffer_), line);
    ASSERT_NE(read(), nullptr);
    EXPECT_STREQ(buffer_, "\n");
    ASSERT_NE(read(), nullptr);
    EXPECT_STREQ(buffer_, "z\n");
}

TEST_F(InputStreamTest, ResetAndCloseLeaveTheFileAsItIs) {
    open("one\ntwo\nthree\n");
    ASSERT_NE(read(), nullptr);
    // Reset does not rewind: the next read continues with "two", not with "one".
    stream_->reset(stream_);
    ASSERT_NE(read(), nullptr);
    EXPECT_STREQ(buffer_, "two\n");
    stream_->close(stream_);
    // Cleared so that TearDown does not close the stream a second time.
    stream_ = nullptr;
    char rest[16];
    ASSERT_NE(std::fgets(rest, sizeof rest, file_), nullptr);  // still open and positioned
    EXPECT_STREQ(rest, "three\n");
}

TEST(InputStream, ClosingAStreamOverStandardInputLeavesItOpen) {
    // F_GETFD fails with -1 on a closed descriptor. If standard input is already closed, the check
    // after the close could prove nothing.
    if (fcntl(fileno(stdin), F_GETFD) == -1) GTEST_SKIP() << "standard input is not open here";
    InputStream* stream = input_stream_new(stdin);
    stream->close(stream);
    EXPECT_NE(fcntl(fileno(stdin), F_GETFD), -1);
    EXPECT_EQ(std::ferror(stdin), 0);
}
