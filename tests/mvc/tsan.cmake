# The H.264 decoder's tests that run slice workers, over the decoder's own
# sources, all built with ThreadSanitizer in a tree of their own
# (STELVANO_TSAN): nothing else of the program is built, so the tree stays
# small. Every data race between the caller's thread and the workers, or
# between workers, fails the test that meets it.

find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(GTest REQUIRED)
include(GoogleTest)

# GCC's flow analysis sees through the instrumentation less well: it finds
# vectors "maybe uninitialized" that are read only under the condition that
# wrote them (the deblocking filter's left columns).
add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-maybe-uninitialized)
add_link_options(-fsanitize=thread)

# The decoder and the stereo decoder over it (which needs FFmpeg's frames,
# packets and MPEG-TS input, libbluray for the disc's dependent-view clips,
# the playlist parser below it and SDL's log).
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
pkg_check_modules(BLURAY REQUIRED IMPORTED_TARGET libbluray)
find_package(fmt REQUIRED)
if(STELVANO_DEPS)
    list(PREPEND CMAKE_PREFIX_PATH "${STELVANO_DEPS}")
endif()
find_package(SDL3 3.2 CONFIG REQUIRED)
file(GLOB avc_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/mvc/*.cpp")
add_library(stelvano_avc STATIC ${avc_sources} "${CMAKE_SOURCE_DIR}/common/bluray_playlist.cpp"
    "${CMAKE_SOURCE_DIR}/common/bluray_root.cpp")
target_include_directories(stelvano_avc PUBLIC "${CMAKE_SOURCE_DIR}")
target_link_libraries(stelvano_avc PUBLIC Threads::Threads OpenSSL::Crypto PkgConfig::FFMPEG PkgConfig::BLURAY
    fmt::fmt SDL3::SDL3)

# Every decoder test is built (so that none falls out of step with the
# decoder) but those of the h264-framemd5 tool and the generated 3D discs,
# which this tree does not build; the cases below are run.
file(GLOB mvc_tests CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/mvc/*.cpp")
list(FILTER mvc_tests EXCLUDE REGEX "/(avc_x264_streams|avc_mvc_tool|mvc_disc)_test\\.cpp$")
add_executable(tests_mvc_tsan ${mvc_tests})
target_link_libraries(tests_mvc_tsan PRIVATE stelvano_avc GTest::gtest GTest::gtest_main)
target_include_directories(tests_mvc_tsan PRIVATE "${CMAKE_SOURCE_DIR}/tests")
target_compile_definitions(tests_mvc_tsan PRIVATE STELVANO_TEST_MEDIA_DIR="${CMAKE_BINARY_DIR}/test_media"
    STELVANO_BLURAY_SCRIPT="${CMAKE_SOURCE_DIR}/tests/disc/make_bluray.py" STELVANO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

enable_testing()
# The cases that decode with workers; the others would only repeat the plain
# test run, slower.
set(worker_cases "*Workers*:AvcMvcStreams.*:MvcDecoder.*:MvcDependentQueue.*:MvcClipSource.*:AvcSliceWorker.*:AvcLostSlices.*:AvcMissingReferences.*:AvcFixtureStreams.*:AvcRewrittenStreams.*:AvcStreamStart.*")
gtest_discover_tests(tests_mvc_tsan
    TEST_FILTER "${worker_cases}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS tsan TIMEOUT 600)
