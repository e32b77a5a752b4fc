#pragma once
// What a thread-sanitized tree's run time has found so far in this process.

namespace ZelTest {

// How many reports the thread sanitizer has printed in this process so far
// (a forked child starts with its parent's); 0 in other builds.
int SanitizerReportCount();

} // namespace ZelTest
