// The translation unit that compiles the test frameworks' precompiled header
// (tests/CMakeLists.txt); the gtest programs reuse it.
