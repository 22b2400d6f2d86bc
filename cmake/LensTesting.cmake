# lens_add_qtest(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT <s>] [LABELS <labels...>])
#
# One Qt Test program, run by CTest on the offscreen platform. Programs that
# need the embedded pictures or translations link lens_res directly (it is an
# object library, so its objects only reach the targets that name it).
function(lens_add_qtest name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt5::Test ${T_LIBS})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    # Logs and update records of the programs under test stay in the build
    # tree, apart from those of the person running the suite.
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QPA_FONTDIR=/usr/share/fonts;LANG=C.UTF-8;XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state/${name};${T_ENVIRONMENT}")
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()

# lens_add_a11y_run(<test name> <test program target> [arguments...]): the
# program once more with a screen reader's bridge on (cmake/with-a11y-bridge.sh),
# where Xvfb, D-Bus and the AT-SPI bus launcher are installed.
find_program(LENS_XVFB_RUN xvfb-run)
find_program(LENS_DBUS_RUN_SESSION dbus-run-session)
find_program(LENS_GDBUS gdbus)
mark_as_advanced(LENS_XVFB_RUN LENS_DBUS_RUN_SESSION LENS_GDBUS)
function(lens_add_a11y_run name program)
    if(NOT LENS_XVFB_RUN OR NOT LENS_DBUS_RUN_SESSION OR NOT LENS_GDBUS
            OR NOT EXISTS /usr/libexec/at-spi-bus-launcher)
        return()
    endif()
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/cmake/with-a11y-bridge.sh $<TARGET_FILE:${program}> ${ARGN})
    set_tests_properties(${name} PROPERTIES
        TIMEOUT 300
        LABELS "system;threaded"
        RESOURCE_LOCK lens_udisk_volumes
        ENVIRONMENT "QT_QPA_FONTDIR=/usr/share/fonts;LANG=C.UTF-8;XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-state/${name}")
endfunction()
