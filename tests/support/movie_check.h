#pragma once
// Whether a movie the tests wrote is a valid file for a real reader: ffprobe, at level error,
// reads it, exits with 0 and prints nothing. A movie of the same bytes as one already read is not
// read again, so a test that writes the same movie many times (fix the movie clock) pays once.
//
//     EXPECT_TRUE(movieReadsCleanly(path));
#include <gtest/gtest.h>

#include <string>

testing::AssertionResult movieReadsCleanly(const std::string& path);
