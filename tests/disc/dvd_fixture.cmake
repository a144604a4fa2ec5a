# The authored DVD of the disc tests (a VIDEO_TS folder and its ISO image),
# made in the build tree by tests/disc/make_dvd_fixture.sh.
if(TARGET tests_disc)
    set(dvd_fixture_dir "${CMAKE_BINARY_DIR}/test_media/dvd_fixture")
    set(dvd_fixture_script "${CMAKE_CURRENT_SOURCE_DIR}/disc/make_dvd_fixture.sh")
    add_custom_command(OUTPUT "${dvd_fixture_dir}/dvd.iso" "${dvd_fixture_dir}/joined.iso"
        COMMAND bash "${dvd_fixture_script}" "${dvd_fixture_dir}"
        DEPENDS "${dvd_fixture_script}"
        COMMENT "Authoring the DVD test disc"
        VERBATIM)
    add_custom_target(stelvano_dvd_fixture DEPENDS "${dvd_fixture_dir}/dvd.iso")
    add_dependencies(tests_disc stelvano_dvd_fixture)
    target_compile_definitions(tests_disc PRIVATE STELVANO_DVD_FIXTURE_DIR="${dvd_fixture_dir}")
endif()
