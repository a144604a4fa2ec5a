# The Blu-ray discs of the disc tests and the Blu-ray fuzz seeds, written at
# build time by make_bluray.py (python3 and the ffmpeg command line) into
# STELVANO_BLURAY_FIXTURE_DIR:
#   disc/ and disc.iso     the disc folder and its UDF image
#   restart/, restart.iso  the same disc with every clip starting its own
#                          timestamps (the main feature's second clip too)
#   aacs/, bdplus/         the same disc marked as AACS or BD+ protected
#   aacs.iso               the image of the AACS one
#   mvc_<kind>/            the main title with an MVC dependent-view subpath
#                          of each kind the generator knows
#   stereo/, stereo.iso    a 3D disc: one title of two clips, both views
#                          composed by mvc-compose (tests/mvc/compose)
#   stereo_right/          the same with the base view as the right eye
# The libFuzzer tree builds no composer: its stereo/ and stereo_right/ hold
# the 3D discs' navigation files only, the seeds of the playlist target.
# The clips are encoded once (clips/) and shared by every disc.
set(STELVANO_BLURAY_FIXTURE_DIR "${CMAKE_BINARY_DIR}/test_media/bluray")
if(TARGET stelvano_bluray_fixtures)
    return()
endif()
find_program(STELVANO_FIXTURE_PYTHON NAMES python3 REQUIRED)
set(bluray_script "${CMAKE_SOURCE_DIR}/tests/disc/make_bluray.py")
set(bluray_stamp "${STELVANO_BLURAY_FIXTURE_DIR}/written")
set(bluray_make "${STELVANO_FIXTURE_PYTHON}" "${bluray_script}")
set(bluray_clips --clips "${STELVANO_BLURAY_FIXTURE_DIR}/clips")
# The composer of the 3D disc's MVC stream (the GCC trees; the libFuzzer
# tree writes the 3D discs' navigation alone).
set(bluray_depends "${bluray_script}")
if(NOT STELVANO_FUZZ)
    add_executable(mvc-compose "${CMAKE_SOURCE_DIR}/tests/mvc/compose/mvc_compose_main.cpp"
        "${CMAKE_SOURCE_DIR}/tests/mvc/avc_mvc_composer.cpp" "${CMAKE_SOURCE_DIR}/tests/mvc/avc_stream_rewriter.cpp")
    target_include_directories(mvc-compose PRIVATE "${CMAKE_SOURCE_DIR}" "${CMAKE_SOURCE_DIR}/tests")
    target_compile_definitions(mvc-compose PRIVATE STELVANO_TEST_MEDIA_DIR="${CMAKE_BINARY_DIR}/test_media")
    target_link_libraries(mvc-compose PRIVATE stelvano_lib GTest::gtest)
    list(APPEND bluray_depends mvc-compose)
endif()
set(bluray_commands
    COMMAND ${bluray_make} "${STELVANO_BLURAY_FIXTURE_DIR}/disc" ${bluray_clips}
        --iso "${STELVANO_BLURAY_FIXTURE_DIR}/disc.iso"
    COMMAND ${bluray_make} "${STELVANO_BLURAY_FIXTURE_DIR}/restart" ${bluray_clips} --restarting-clocks
        --iso "${STELVANO_BLURAY_FIXTURE_DIR}/restart.iso"
    COMMAND ${bluray_make} "${STELVANO_BLURAY_FIXTURE_DIR}/aacs" ${bluray_clips} --encrypted
        --iso "${STELVANO_BLURAY_FIXTURE_DIR}/aacs.iso"
    COMMAND ${bluray_make} "${STELVANO_BLURAY_FIXTURE_DIR}/bdplus" ${bluray_clips} --bdplus)
foreach(kind good empty multi letters codec unmatched)
    list(APPEND bluray_commands
        COMMAND ${bluray_make} "${STELVANO_BLURAY_FIXTURE_DIR}/mvc_${kind}" ${bluray_clips} --mvc ${kind})
endforeach()
if(TARGET mvc-compose)
    list(APPEND bluray_commands
        COMMAND ${bluray_make} "${STELVANO_BLURAY_FIXTURE_DIR}/stereo" ${bluray_clips}
            --stereo "$<TARGET_FILE:mvc-compose>" --iso "${STELVANO_BLURAY_FIXTURE_DIR}/stereo.iso"
        COMMAND ${bluray_make} "${STELVANO_BLURAY_FIXTURE_DIR}/stereo_right" ${bluray_clips}
            --stereo "$<TARGET_FILE:mvc-compose>" --base-view-right)
else()
    list(APPEND bluray_commands
        COMMAND ${bluray_make} "${STELVANO_BLURAY_FIXTURE_DIR}/stereo" ${bluray_clips} --stereo-navigation
        COMMAND ${bluray_make} "${STELVANO_BLURAY_FIXTURE_DIR}/stereo_right" ${bluray_clips} --stereo-navigation
            --base-view-right)
endif()
add_custom_command(OUTPUT "${bluray_stamp}"
    ${bluray_commands}
    COMMAND "${CMAKE_COMMAND}" -E touch "${bluray_stamp}"
    DEPENDS ${bluray_depends}
    COMMENT "Writing the Blu-ray test discs"
    VERBATIM)
add_custom_target(stelvano_bluray_fixtures DEPENDS "${bluray_stamp}")
